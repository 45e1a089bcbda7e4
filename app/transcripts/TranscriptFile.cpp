#include "app/transcripts/TranscriptFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
/// A JSON value as compact text: the one-element array's text without its brackets. QJsonObject sorts its keys,
/// so the object is written member by member to keep the file's key order.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray member(const char *key, const QJsonValue &value)
{
    return valueText(QString::fromLatin1(key)) + ':' + valueText(value);
}

bool hasWholeSecondUtcForm(const QJsonValue &value)
{
    static const QRegularExpression form(QStringLiteral(R"(\A\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z\z)"));
    return value.isString() && form.match(value.toString()).hasMatch();
}
} // namespace

QByteArray transcriptFileText(const TranscriptData &transcript)
{
    // The model's own JSON form holds the same values; only the order of the keys is this file's.
    const QJsonObject values = transcript.toJson();
    QByteArrayList members;
    for (const char *key : {"id", "text", "recordedAt", "duration", "isProcessed", "processingOptions"}) {
        const QJsonValue value = values.value(QString::fromLatin1(key));
        if (!value.isUndefined())
            members.append(member(key, value));
    }
    return '{' + members.join(',') + '}';
}

std::optional<TranscriptData> parseTranscriptFile(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!hasWholeSecondUtcForm(object.value(QStringLiteral("recordedAt"))))
        return std::nullopt;
    return TranscriptData::fromJson(object);
}

/*
 * Turns typed text and its references into one plain-text message, and reads a transcript from a
 * JSON file. withoutTranscriptMarker() reports whether the transcript was asked for and strips the
 * marker; compose() then puts the blocks in front of the text it is given. The functions keep no
 * state between calls, apart from the marker expression, which is built once.
 */
#include "app/sidebar/ComposedMessage.h"

#include "platform/DateText.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {
// The word boundary lets "@transcript," match but not "@transcripts"; with Unicode properties an
// accented letter directly after the marker also prevents a match.
const QRegularExpression &transcriptMarker()
{
    static const QRegularExpression expression(QStringLiteral("@transcript\\b"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

/// Larger files are no transcript the sidebar reads.
constexpr qint64 largestTranscriptFile = 64 * 1024 * 1024;
} // namespace

namespace ComposedMessage {
// Removes every marker but trims only the two ends: "@transcript sum up" gives "sum up", while
// "sum @transcript up" keeps both inner spaces. Text without a marker comes back untouched, outer
// spaces included.
Typed withoutTranscriptMarker(const QString &typed)
{
    if (!typed.contains(transcriptMarker()))
        return {typed, false};
    return {trimmedOfSpacesAndTabs(QString(typed).remove(transcriptMarker())), true};
}

QString documentsBlock(const QList<MentionedDocument> &documents)
{
    QString block = QStringLiteral("---\nReferenced Documents:\n");
    for (const MentionedDocument &document : documents) {
        block += QStringLiteral("- id: ") + Uuid::text(document.id) + u'\n';
        block += QStringLiteral("  title: \"") + document.title + QStringLiteral("\"\n");
        block += QStringLiteral("  hint: Use read_document(id) to view, apply_edit(id, ...) to modify\n");
    }
    return block + QStringLiteral("---\n");
}

QString wholeSeconds(double duration)
{
    if (!std::isfinite(duration))
        return QStringLiteral("0");
    // Casting a double outside the 64-bit range is undefined, so values from 9.2e18 on, just under
    // 2^63 (about 9.22e18), already give the bound. Below that, 75.9 gives 75.
    if (duration >= 9.2e18)
        return QString::number(std::numeric_limits<qint64>::max());
    if (duration <= -9.2e18)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(qint64(std::trunc(duration)));
}

QString transcriptBlock(const TranscriptData &transcript)
{
    return QStringLiteral("---\nReferenced Transcript (recorded ")
           + DateText::standard(transcript.recordedAt) + QStringLiteral(", duration: ")
           + wholeSeconds(transcript.duration) + QStringLiteral("s):\n") + transcript.text
           + QStringLiteral("\n---\n");
}

QString compose(const QString &text, const QList<MentionedDocument> &documents,
                const std::optional<TranscriptData> &transcript)
{
    QString message = text;
    // Each block is prepended, so the one added last, the documents, ends up on top.
    if (transcript)
        message.prepend(transcriptBlock(*transcript));
    if (!documents.isEmpty())
        message.prepend(documentsBlock(documents));
    return message;
}

std::optional<TranscriptData> readTranscript(const QString &path)
{
    QFile file(path);
    // The size is checked before readAll(), so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestTranscriptFile)
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isObject())
        return std::nullopt;
    return TranscriptData::fromJson(json.object());
}
} // namespace ComposedMessage

/*
 * Turns a free-form model reply into suggestions: cleanReply cuts out the JSON array, readRecords
 * checks it strictly, and suggestionsFrom looks up the types and adds ids and times. A helper that
 * meets a wrong JSON type throws Unreadable, which readRecords catches, so the caller gets an
 * empty optional instead. The fact-check parser also reads confidence and sources and falls back
 * to the plain parser.
 */
#include "app/suggestions/SuggestionParsing.h"

#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
/// One element of an answer as read, before its type is looked up.
struct SuggestionRecord
{
    QString type;
    QString content;
    std::optional<QString> originalText;
    std::optional<QString> replacementText;
    std::optional<double> confidence = {};
    std::optional<QStringList> sources = {};
};

/// Thrown inside the reading of one answer: the array is not of the expected records.
struct Unreadable
{
};

// An absent key reads as undefined, which is no string, so a missing key and an explicit null both
// throw here.
QString requiredString(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw Unreadable{};
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw Unreadable{};
    return value.toString();
}

std::optional<double> optionalNumber(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw Unreadable{};
    return value.toDouble();
}

// One element that is no string rejects the whole list; an empty array gives an empty list, not
// nullopt.
std::optional<QStringList> optionalStrings(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw Unreadable{};
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            throw Unreadable{};
        texts.append(element.toString());
    }
    return texts;
}

/// The records of a JSON array; none when the text is no array of such records.
std::optional<QList<SuggestionRecord>> readRecords(const QString &text, bool factCheck)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Invalid JSON gives a null document, so a syntax error leaves here just as a top-level object
    // does.
    if (!document.isArray())
        return std::nullopt;
    QList<SuggestionRecord> records;
    try {
        for (const QJsonValue &element : document.array()) {
            if (!element.isObject())
                throw Unreadable{};
            const QJsonObject object = element.toObject();
            SuggestionRecord record{requiredString(object, u"type"), requiredString(object, u"content"),
                                    optionalString(object, u"originalText"),
                                    optionalString(object, u"replacementText")};
            // A plain reading does not look at these keys: a confidence of "high" is ignored there
            // but makes a fact-check reading fail.
            if (factCheck) {
                record.confidence = optionalNumber(object, u"confidence");
                record.sources = optionalStrings(object, u"sources");
            }
            records.append(std::move(record));
        }
    } catch (const Unreadable &) {
        return std::nullopt;
    }
    return records;
}

QList<Suggestion> suggestionsFrom(const QList<SuggestionRecord> &records)
{
    QList<Suggestion> suggestions;
    for (const SuggestionRecord &record : records) {
        // An unknown type costs just this element, so the list can be shorter than the records,
        // even empty.
        const std::optional<SuggestionType> type = SuggestionTypes::fromRawValue(record.type);
        if (!type)
            continue;
        Suggestion suggestion;
        suggestion.id = Uuid::random();
        suggestion.type = *type;
        suggestion.content = record.content;
        suggestion.originalText = record.originalText;
        suggestion.replacementText = record.replacementText;
        suggestion.createdAt = Clock::current().now();
        suggestion.confidence = record.confidence;
        suggestion.sources = record.sources;
        suggestions.append(std::move(suggestion));
    }
    return suggestions;
}
} // namespace

QString SuggestionParsing::cleanReply(const QString &reply)
{
    QString text = reply.trimmed();
    // The longer marker has to go first: removing the bare fence beforehand would leave the word
    // json behind.
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    text = text.trimmed();
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = text.lastIndexOf(u']');
    // In "Here: [1] ok" the brackets stand at 6 and 8, so 3 units are kept: "[1]". A missing
    // bracket gives -1 and fails the test, and the text stays uncut.
    if (open >= 0 && close >= open)
        text = text.sliced(open, close - open + 1);
    return text;
}

std::optional<QList<Suggestion>> SuggestionParsing::parseSuggestionsResponse(const QString &reply)
{
    const std::optional<QList<SuggestionRecord>> records = readRecords(cleanReply(reply), false);
    if (!records)
        return std::nullopt;
    return suggestionsFrom(*records);
}

std::optional<QList<Suggestion>> SuggestionParsing::parseFactCheckResponse(const QString &reply)
{
    const std::optional<QList<SuggestionRecord>> records = readRecords(cleanReply(reply), true);
    // The second reading rescues answers that failed over confidence or sources alone, giving
    // suggestions without either; a wrong type in the other keys fails both times.
    if (!records)
        return parseSuggestionsResponse(reply);
    return suggestionsFrom(*records);
}

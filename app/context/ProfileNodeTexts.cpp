/*
 * Builds the markdown notes that describe a writer, and the prompt that asks a model to refine
 * them, from a finished style analysis. The model's reply comes back through a tolerant reader
 * that finds the JSON object in it and reduces it to bounded, cleaned fields. Those fields can
 * then be rendered by the same bullet-list helper as the heuristic topics, or appended to an
 * existing profile. Everything here maps input to text or data; storing the notes is left to the
 * caller.
 */
#include "app/context/ProfileNodeTexts.h"

#include "app/context/MemoryExtraction.h"
#include "platform/Graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace ProfileNodeTexts {

namespace {

const QString styleNotesHeading = QStringLiteral("## Style Notes");

QString formality(double score)
{
    // The boundary belongs to the casual side: a score of exactly 0.5 reads "Casual".
    return score > 0.5 ? QStringLiteral("Formal") : QStringLiteral("Casual");
}

QString bulleted(const QString &heading, const QStringList &entries)
{
    // The empty second element puts a blank line between heading and list; with no entries the
    // result is the heading and a line break.
    QStringList lines{heading, QString()};
    for (const QString &entry : entries)
        lines.append(QStringLiteral("- ") + entry);
    return lines.join(u'\n');
}

/// A list of texts with at most 50 cleaned, non-empty entries; none for another JSON type.
QStringList textList(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    QStringList entries;
    // The loop runs on after the list is full, so a non-string entry anywhere, even past the
    // fiftieth, discards the whole list. Blank entries are skipped without using up a place.
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString())
            return {};
        const QString clean = MemoryExtraction::cleanModelText(entry.toString(), maxEntryLength).trimmed();
        if (!clean.isEmpty() && entries.size() < maxListEntries)
            entries.append(clean);
    }
    return entries;
}

} // namespace

QString styleProfile(const StyleAnalysis &analysis, const QDateTime &now)
{
    // The date is shown in local time and in the default locale's short format, so the same
    // analysis can give different text on another machine.
    const QStringList lines{
        QStringLiteral("## Writing Style Analysis"),
        QString(),
        QStringLiteral("**Tone:** ") + analysis.tone,
        QStringLiteral("**Average Sentence Length:** ") + QString::asprintf("%.1f", analysis.averageSentenceLength)
            + QStringLiteral(" words"),
        QStringLiteral("**Vocabulary Richness:** ") + QString::asprintf("%.2f", analysis.vocabularyRichness),
        QStringLiteral("**Formality Score:** ") + QString::asprintf("%.2f", analysis.formalityScore),
        QString(),
        QStringLiteral("Last updated: ") + QLocale().toString(now.toLocalTime(), QLocale::ShortFormat),
    };
    return lines.join(u'\n');
}

QString toneNote(const StyleAnalysis &analysis)
{
    return QStringLiteral("Primary tone: ") + analysis.tone + QStringLiteral("\nFormality: ")
           + formality(analysis.formalityScore);
}

QString recentTopics(const QStringList &topics)
{
    return bulleted(QStringLiteral("## Recent Topics"), topics);
}

QString analystInstructions()
{
    return QStringLiteral(
        "You are a writing analyst. Extract patterns and preferences from documents. Return only valid JSON.");
}

QString analystPrompt(const QString &title, const QString &text, const StyleAnalysis &analysis)
{
    // Title, excerpt and topics are joined in as they are, without placeholders, so percent signs
    // in them have no effect. The excerpt is cut at a position from Graphemes, not at a raw UTF-16
    // index.
    const QStringList lines{
        QStringLiteral("Analyze this document and extract key information about the writer's style and interests."),
        QString(),
        QStringLiteral("Document Title: ") + title,
        QString(),
        QStringLiteral("Heuristic Analysis:"),
        QStringLiteral("- Tone: ") + analysis.tone,
        QStringLiteral("- Avg Sentence Length: ") + QString::asprintf("%.1f", analysis.averageSentenceLength),
        QStringLiteral("- Formality: ") + formality(analysis.formalityScore),
        QStringLiteral("- Topics: ") + analysis.topics.join(QStringLiteral(", ")),
        QString(),
        QStringLiteral("Document Content (first 2000 chars):"),
        text.left(Graphemes::advance(text, 0, promptExcerptLength)),
        QString(),
        QStringLiteral("Extract and return a JSON object with:"),
        QStringLiteral("{"),
        QStringLiteral("    \"writingPatterns\": [\"pattern1\", \"pattern2\"],"),
        QStringLiteral("    \"vocabularyPreferences\": [\"word1\", \"word2\"],"),
        QStringLiteral("    \"topicInterests\": [\"topic1\", \"topic2\"],"),
        QStringLiteral("    \"styleNotes\": \"Brief description of unique style characteristics\""),
        QStringLiteral("}"),
    };
    return lines.join(u'\n');
}

std::optional<ProfileInsights> insightsFromReply(const QString &reply)
{
    // Models often put prose or code fences around their JSON: from 'Here: {"styleNotes":"dry"}
    // Done' the slice is the part in braces. Without a usable pair of braces the whole reply is
    // tried, and the parser then rejects it.
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    const QString slice = open >= 0 && close >= 0 && open < close ? reply.mid(open, close - open + 1) : reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(slice.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ProfileInsights insights;
    // Each field is read on its own, so a missing or mistyped one stays empty and the others
    // survive. An object with none of these keys still gives a result, with all fields empty.
    insights.vocabularyPreferences = textList(object.value(QStringLiteral("vocabularyPreferences")));
    insights.topicInterests = textList(object.value(QStringLiteral("topicInterests")));
    const QJsonValue notes = object.value(QStringLiteral("styleNotes"));
    // Cleaning turns line breaks into spaces, so the notes stay one paragraph and cannot start a
    // markdown heading on a line further down.
    if (notes.isString())
        insights.styleNotes = MemoryExtraction::cleanModelText(notes.toString(), maxStyleNotesLength).trimmed();
    return insights;
}

QString vocabulary(const QStringList &entries)
{
    return bulleted(QStringLiteral("## Preferred Words & Phrases"), entries);
}

QString withStyleNotes(const QString &profile, const QString &notes)
{
    // Each pass adds its section; the next heuristic pass replaces the whole note and so bounds it.
    return profile + QStringLiteral("\n\n") + styleNotesHeading + u'\n' + notes;
}

QString extractedTopics(const QStringList &topics)
{
    // Uses a different heading from recentTopics, so the text shows which of the two produced the
    // list.
    return bulleted(QStringLiteral("## Extracted Topics"), topics);
}

} // namespace ProfileNodeTexts

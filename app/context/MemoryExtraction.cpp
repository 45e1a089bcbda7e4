/*
 * Prepares document text for a memory-extracting model, reads the model's answer and filters
 * near-repeats; a rule-based extractor produces memories from the text without a model. Text is
 * cut into chunks, each of which can be put into a prompt, and the answer's entries are checked
 * and cleaned before they become memories. Both extraction routes give the same Memory type, so
 * the two filters apply to either result. The functions keep no state between calls apart from
 * compiled regular expressions.
 */
#include "app/context/MemoryExtraction.h"

#include "platform/Graphemes.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace MemoryExtraction {

namespace {

// Size limits are measured through Graphemes rather than QString::size, which counts UTF-16 units.
qsizetype length(const QString &text)
{
    return Graphemes::count(text);
}

/// Joins pieces with a separator into pieces of at most maxChunkSize characters; a longer piece stands alone.
/// Full pieces go to `chunks`; the piece still open is returned.
QString gather(const QStringList &pieces, const QString &separator, QString current, QStringList &chunks,
               const std::function<QString(const QString &, QStringList &)> &oversized)
{
    // Greedy filling: with a two-character separator, pieces of 3000, 2900 and 500 first join to
    // 5902; adding the third would make 6404, so 5902 is closed as a chunk and 500 opens the next.
    // The separator at a cut is dropped.
    for (const QString &piece : pieces) {
        const QString candidate = current.isEmpty() ? piece : current + separator + piece;
        if (length(candidate) <= maxChunkSize) {
            current = candidate;
            continue;
        }
        if (!current.isEmpty())
            chunks.append(current);
        // The open piece was flushed just before, which keeps the chunks in text order. The
        // splitter adds its own full chunks and returns its unfinished tail, so the next paragraph
        // can still join that tail.
        current = length(piece) <= maxChunkSize || !oversized ? piece : oversized(piece, chunks);
    }
    return current;
}

QSet<QString> wordSet(const QString &text)
{
    // Punctuation stays attached to its word, so "drafts," and "drafts" count as different words.
    const QStringList words = text.toLower().split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

bool repeats(const Memory &memory, const QList<Memory> &others, double threshold)
{
    for (const Memory &other : others) {
        // The comparison is strict: an overlap exactly at the threshold is not a repeat. Memories
        // of different types do not repeat each other, however alike their texts.
        if (other.type == memory.type && wordOverlap(other.content, memory.content) > threshold)
            return true;
    }
    return false;
}

Memory made(MemoryType type, QString content, double confidence, const QString &documentId, const QDateTime &now)
{
    return Memory{QUuid::createUuid(), type, std::move(content), documentId, confidence, now};
}

const QRegularExpression &lineBreaks()
{
    // The pair \r\n comes first in the alternation so that it matches as one break; otherwise it
    // would leave an empty line between its two characters.
    static const QRegularExpression expression(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    return expression;
}

QString trimmedOf(QStringView text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text.at(begin)))
        ++begin;
    // Testing against begin stops the scan when the whole text consists of trimmed characters,
    // giving an empty result.
    while (end > begin && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

} // namespace

QStringList splitIntoChunks(const QString &text)
{
    // A text that fits is returned as it is, so an empty text yields one empty chunk rather than
    // none.
    if (length(text) <= maxChunkSize)
        return {text};
    QStringList chunks;
    // The empty function passed as the last argument ends the splitting at sentences: one sentence
    // longer than 6000 characters becomes a chunk above the limit.
    const auto sentences = [](const QString &paragraph, QStringList &into) {
        return gather(paragraph.split(QStringLiteral(". ")), QStringLiteral(". "), QString(), into, {});
    };
    const QString last =
        gather(text.split(QStringLiteral("\n\n")), QStringLiteral("\n\n"), QString(), chunks, sentences);
    // The open piece is empty when, for instance, the text ends in a separator that no longer
    // fitted the chunk before it.
    if (!last.isEmpty())
        chunks.append(last);
    return chunks;
}

QString chunkInstructions(bool incremental)
{
    QStringList lines{
        QStringLiteral("You are a memory extraction system for a writing application called Folivo."),
        QStringLiteral("Extract discrete, actionable memories about the user's writing from recently written content."),
        QString(),
        incremental
            ? QStringLiteral("This is NEW content the user just wrote - focus on what they're currently working on.")
            : QStringLiteral("This is the beginning of a new document."),
        QString(),
        QStringLiteral("Memory Types:"),
        QStringLiteral("- style: Writing style patterns (tone, voice, structure)"),
        QStringLiteral("- topic: Subject matter and themes being explored"),
        QStringLiteral("- sources: Referenced materials, citations, or influences"),
        QStringLiteral("- project: Project-specific context and goals"),
        QStringLiteral("- pattern: Recurring writing habits or approaches"),
        QString(),
        QStringLiteral("Guidelines:"),
        QStringLiteral("- Each memory should be 1-2 sentences, concise and specific"),
        QStringLiteral("- Confidence should reflect clarity of the pattern (0.0-1.0)"),
        QStringLiteral("- Focus on NEW insights from this content, not general observations"),
        QStringLiteral("- Only extract memories that would help understand this user's writing"),
        QStringLiteral("- Extract 2-5 significant memories (quality over quantity)"),
        QStringLiteral("- Avoid generic statements like \"user writes about various topics\""),
    };
    return lines.join(u'\n');
}

QString chunkPrompt(const QString &chunk, int part, int count, bool incremental)
{
    QString opening = QStringLiteral("Analyze the following ")
                      + (incremental ? QStringLiteral("recently written") : QStringLiteral("new document"))
                      + QStringLiteral(" content");
    // The part label appears only when there are several chunks; part is printed as given, so the
    // caller chooses the numbering.
    if (count >= 2)
        opening += QStringLiteral(" (Part %1 of %2)").arg(part).arg(count);
    opening += QStringLiteral(" and extract significant memories about the author's writing.");
    // The chunk is joined in as a list element instead of through arg(), so a "%1" in the user's
    // text is left alone.
    const QStringList lines{
        opening,
        QString(),
        QStringLiteral("Content:"),
        QStringLiteral("---"),
        chunk,
        QStringLiteral("---"),
        QString(),
        QStringLiteral("Extract memories that reveal: what the user is currently working on, their writing style, "
                       "topics of interest, any sources they reference, and patterns in how they write."),
    };
    return lines.join(u'\n');
}

QList<Memory> memoriesFromAnswer(const QJsonObject &answer, const QString &documentId, const QDateTime &now)
{
    QList<Memory> memories;
    // A missing or non-array "memories" value gives an empty array and therefore no memories.
    const QJsonArray entries = answer.value(QStringLiteral("memories")).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const auto type = memoryTypeFromRaw(entry.value(QStringLiteral("type")).toString());
        const QJsonValue confidence = entry.value(QStringLiteral("confidence"));
        const QString content = cleanModelText(entry.value(QStringLiteral("content")).toString(), maxMemoryLength);
        // A missing confidence is not a double and drops the entry, while 0 and 1 themselves are
        // accepted. Content is tested after cleaning, so one made of control characters alone is
        // dropped as blank.
        if (!type || !confidence.isDouble() || confidence.toDouble() < 0 || confidence.toDouble() > 1
            || content.trimmed().isEmpty())
            continue;
        memories.append(made(*type, content, confidence.toDouble(), documentId, now));
        // The cap counts accepted memories, so dropped entries do not use it up.
        if (memories.size() == 20)
            break;
    }
    return memories;
}

QList<Memory> extractHeuristically(const QString &text, const QString &documentId, const QDateTime &now)
{
    QList<Memory> memories;
    const QStringList lines = text.split(lineBreaks());
    for (const QString &line : lines) {
        QString heading = trimmedOf(line, u" \t");
        if (!heading.startsWith(u'#'))
            continue;
        // Marks are stripped from both ends: "## Night Trains ##" becomes "Night Trains". Only
        // headings of 4 to 99 characters are kept.
        heading = trimmedOf(heading, u"# ");
        const qsizetype count = length(heading);
        if (count > 3 && count < 100)
            memories.append(made(MemoryType::Topic, QStringLiteral("Writing about: ") + heading, 0.7, documentId, now));
    }

    static const QRegularExpression wordBreaks(QStringLiteral("[ \\t\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression sentenceEnds(QStringLiteral("[.!?]"));
    const qsizetype words = text.split(wordBreaks, Qt::SkipEmptyParts).size();
    qsizetype sentences = 0;
    // Splitting leaves an empty piece after the final mark, which must not count: "One. Two."
    // gives three pieces but two sentences.
    for (const QString &piece : text.split(sentenceEnds)) {
        if (!trimmedOf(piece, u" \t").isEmpty())
            ++sentences;
    }
    // Guards the division below. 60 words in 2 sentences average 30 and count as long, 20 words in
    // 2 average 10 and count as concise; averages from 12 to 25 add nothing.
    if (sentences > 0) {
        const double average = double(words) / double(sentences);
        if (average > 25.0)
            memories.append(made(MemoryType::Style, QStringLiteral("Tends to write longer, more complex sentences"),
                                 0.6, documentId, now));
        else if (average < 12.0)
            memories.append(
                made(MemoryType::Style, QStringLiteral("Prefers concise, shorter sentences"), 0.6, documentId, now));
    }

    const auto isListLine = [](const QString &line) {
        const QString trimmed = trimmedOf(line, u" \t");
        return trimmed.startsWith(u'-') || trimmed.startsWith(u'*') || trimmed.startsWith(QChar(0x2022));
    };
    if (std::count_if(lines.begin(), lines.end(), isListLine) >= 3)
        memories.append(made(MemoryType::Pattern,
                             QStringLiteral("Frequently uses bullet points and lists for organization"), 0.7,
                             documentId, now));
    // Cutting from the end favours what was added first: headings, then sentence length, then
    // lists. Five headings leave no room for the others.
    if (memories.size() > maxHeuristicMemories)
        memories.resize(maxHeuristicMemories);
    return memories;
}

double wordOverlap(const QString &a, const QString &b)
{
    const QSet<QString> first = wordSet(a);
    const QSet<QString> second = wordSet(b);
    // intersect and unite change the set they are called on, hence the copies. "likes short
    // sentences" and "likes long sentences" share 2 of 4 distinct words, giving 0.5.
    const qsizetype common = QSet<QString>(first).intersect(second).size();
    const qsizetype all = QSet<QString>(first).unite(second).size();
    return all == 0 ? 0.0 : double(common) / double(all);
}

QList<Memory> withoutRepeatsOf(const QList<Memory> &recent, const QList<Memory> &fresh)
{
    QList<Memory> kept;
    // New memories are compared with the recent ones but not with each other;
    // deduplicateWithinBatch covers that.
    for (const Memory &memory : fresh) {
        if (!repeats(memory, recent, recentRepeatThreshold))
            kept.append(memory);
    }
    return kept;
}

QList<Memory> deduplicateWithinBatch(const QList<Memory> &batch)
{
    QList<Memory> kept;
    for (const Memory &memory : batch) {
        // Comparing with the kept memories rather than the whole batch lets the first of a group
        // win. If B repeats A and C repeats only B, then B is dropped and C stays.
        if (!repeats(memory, kept, batchRepeatThreshold))
            kept.append(memory);
    }
    return kept;
}

QString cleanModelText(const QString &text, qsizetype limit)
{
    QString clean;
    clean.reserve(text.size());
    // A control character becomes a space, so that "a.\nb." stays two sentences.
    for (const QChar c : text)
        clean.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    // The replacement above is one for one, so it does not change the text's length in UTF-16
    // units. The cut position comes from Graphemes because a plain left(limit) could split a
    // surrogate pair.
    return clean.left(Graphemes::advance(clean, 0, limit));
}

} // namespace MemoryExtraction

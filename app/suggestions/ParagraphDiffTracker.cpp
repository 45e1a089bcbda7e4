#include "app/suggestions/ParagraphDiffTracker.h"

#include "platform/Clock.h"
#include "platform/Graphemes.h"

#include <algorithm>

namespace {
/// The pieces between "\n\n" separators (from the start, without overlap) that are not blank, as views of
/// the text.
QList<QStringView> paragraphViews(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype separator = start;
        while ((separator = text.indexOf(u'\n', separator)) >= 0 && separator + 1 < text.size()
               && text[separator + 1] != u'\n')
            separator += 1;
        if (separator < 0 || separator + 1 >= text.size())
            separator = text.size();
        const QStringView piece = text.sliced(start, separator - start);
        if (!piece.trimmed().isEmpty())
            pieces.append(piece);
        start = separator + 2;
    }
    return pieces;
}

/// The characters of the piece's trimmed part, from the count of the whole piece: the whitespace cut off at
/// either end is counted apart, and a cluster that spans a cut (a combining mark after a space) is counted
/// once. Every keystroke re-reads the whole document, so each piece is counted only once.
qsizetype trimmedCount(QStringView piece, qsizetype pieceCount, QStringView trimmed)
{
    const qsizetype lead = trimmed.data() - piece.data();
    const qsizetype trailStart = lead + trimmed.size();
    qsizetype count = pieceCount - Graphemes::count(piece.first(lead)) - Graphemes::count(piece.sliced(trailStart));
    if (lead > 0 && !Graphemes::isBoundary(piece, lead))
        ++count;
    if (trailStart < piece.size() && !Graphemes::isBoundary(piece, trailStart))
        ++count;
    return count;
}
} // namespace

QStringList ParagraphDiffTracker::splitParagraphs(const QString &text)
{
    QStringList paragraphs;
    for (QStringView piece : paragraphViews(text))
        paragraphs.append(piece.toString());
    return paragraphs;
}

size_t ParagraphDiffTracker::hashOf(const QString &trimmedContent)
{
    return qHash(trimmedContent);
}

void ParagraphDiffTracker::updateParagraphs(const QString &content, const QUuid &documentId)
{
    if (m_currentDocumentId != documentId) {
        m_trackedParagraphs.clear();
        m_currentDocumentId = documentId;
    }
    QHash<size_t, TrackedParagraph> table;
    qsizetype offset = 0;
    const QList<QStringView> pieces = paragraphViews(content);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringView piece = pieces.at(i);
        const QStringView trimmed = piece.trimmed();
        const qsizetype length = Graphemes::count(piece);
        // Fewer code units than the least length cannot make enough characters.
        if (trimmed.size() >= minParagraphLength && trimmedCount(piece, length, trimmed) >= minParagraphLength) {
            TrackedParagraph paragraph{i, trimmed.toString(), qHash(trimmed), {offset, length}};
            if (const auto known = m_trackedParagraphs.constFind(paragraph.contentHash);
                known != m_trackedParagraphs.cend()) {
                paragraph.hasBeenChecked = known->hasBeenChecked;
                paragraph.lastCheckedAt = known->lastCheckedAt;
            }
            table.insert(paragraph.contentHash, paragraph);
        }
        offset += length + 2;
    }
    m_trackedParagraphs = std::move(table);
}

QList<TrackedParagraph> ParagraphDiffTracker::uncheckedParagraphs() const
{
    QList<TrackedParagraph> unchecked;
    for (const TrackedParagraph &paragraph : m_trackedParagraphs) {
        if (!paragraph.hasBeenChecked)
            unchecked.append(paragraph);
    }
    std::sort(unchecked.begin(), unchecked.end(),
              [](const TrackedParagraph &a, const TrackedParagraph &b) { return a.index < b.index; });
    return unchecked;
}

void ParagraphDiffTracker::markChecked(const QList<size_t> &hashes)
{
    const QDateTime now = Clock::current().now();
    for (size_t hash : hashes) {
        const auto entry = m_trackedParagraphs.find(hash);
        if (entry == m_trackedParagraphs.end())
            continue;
        entry->hasBeenChecked = true;
        entry->lastCheckedAt = now;
    }
}

void ParagraphDiffTracker::reset()
{
    m_trackedParagraphs.clear();
    m_currentDocumentId.reset();
}

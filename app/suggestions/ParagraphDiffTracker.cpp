#include "app/suggestions/ParagraphDiffTracker.h"

#include "app/suggestions/TextChange.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"

#include <algorithm>

namespace {
/// Where the piece that starts at `start` ends: at the next "\n\n" (searched without overlap) or at the end.
qsizetype pieceEnd(QStringView text, qsizetype start)
{
    qsizetype separator = start;
    while ((separator = text.indexOf(u'\n', separator)) >= 0 && separator + 1 < text.size()
           && text[separator + 1] != u'\n')
        separator += 1;
    if (separator < 0 || separator + 1 >= text.size())
        return text.size();
    return separator;
}

/// The pieces between "\n\n" separators (from the start, without overlap) that are not blank, as views of
/// the text.
QList<QStringView> paragraphViews(QStringView text)
{
    QList<QStringView> pieces;
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype end = pieceEnd(text, start);
        const QStringView piece = text.sliced(start, end - start);
        if (!piece.trimmed().isEmpty())
            pieces.append(piece);
        start = end + 2;
    }
    return pieces;
}

/// The characters of the piece's trimmed part, from the count of the whole piece: the whitespace cut off at
/// either end is counted apart, and a cluster that spans a cut (a combining mark after a space) is counted
/// once. So the piece's text is counted only once.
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
        reset();
        m_currentDocumentId = documentId;
    }
    m_pieces = updatedPieces(content);
    m_content = content;
    rebuildTable();
}

ParagraphDiffTracker::Piece ParagraphDiffTracker::readPiece(QStringView text, qsizetype start, qsizetype end)
{
    Piece piece;
    piece.start = start;
    piece.end = end;
    const QStringView whole = text.sliced(start, end - start);
    const QStringView trimmed = whole.trimmed();
    piece.blank = trimmed.isEmpty();
    if (piece.blank)
        return piece;
    piece.characters = Graphemes::count(whole);
    // Fewer code units than the least length cannot make enough characters.
    piece.tracked = trimmed.size() >= minParagraphLength
                    && trimmedCount(whole, piece.characters, trimmed) >= minParagraphLength;
    if (piece.tracked) {
        piece.content = trimmed.toString();
        piece.hash = qHash(trimmed);
    }
    return piece;
}

QList<ParagraphDiffTracker::Piece> ParagraphDiffTracker::updatedPieces(const QString &content) const
{
    const TextChange change = TextChange::between(m_content, content);
    const qsizetype shift = change.delta();
    QList<Piece> pieces;
    pieces.reserve(m_pieces.size() + 1);
    // A piece whose separator lies before the first changed unit was cut and reads the same.
    qsizetype start = 0;
    for (const Piece &piece : m_pieces) {
        if (piece.end + 2 > change.prefix)
            break;
        pieces.append(piece);
        start = piece.end + 2;
    }
    // The cutting only looks ahead: from a place in the unchanged end where a piece of the former text began,
    // the former pieces follow, moved by the change in length.
    for (; start <= content.size(); start = pieces.constLast().end + 2) {
        if (start >= change.newEnd) {
            const auto former = std::lower_bound(m_pieces.cbegin(), m_pieces.cend(), start - shift,
                                                 [](const Piece &piece, qsizetype at) { return piece.start < at; });
            if (former != m_pieces.cend() && former->start == start - shift) {
                for (auto piece = former; piece != m_pieces.cend(); ++piece) {
                    pieces.append(*piece);
                    pieces.last().start += shift;
                    pieces.last().end += shift;
                }
                break;
            }
        }
        pieces.append(readPiece(content, start, pieceEnd(content, start)));
    }
    return pieces;
}

void ParagraphDiffTracker::rebuildTable()
{
    QHash<size_t, TrackedParagraph> table;
    qsizetype index = 0;
    qsizetype offset = 0;
    for (const Piece &piece : std::as_const(m_pieces)) {
        if (piece.blank)
            continue;
        if (piece.tracked) {
            TrackedParagraph paragraph{index, piece.content, piece.hash, {offset, piece.characters}};
            if (const auto known = m_trackedParagraphs.constFind(piece.hash); known != m_trackedParagraphs.cend()) {
                paragraph.hasBeenChecked = known->hasBeenChecked;
                paragraph.lastCheckedAt = known->lastCheckedAt;
            }
            table.insert(piece.hash, paragraph);
        }
        ++index;
        offset += piece.characters + 2;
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
    m_content.clear();
    m_pieces.clear();
}

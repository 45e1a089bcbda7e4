/*
 * Keeps edits anchored to places in one document's text while that text changes, and applies or
 * drops them on request. loadDiffs finds the places, followText updates them after a change, and
 * placed decides which edits may stand. Accepting an edit makes a new text and shifts the places
 * behind it; m_rangesAreFirstOccurrences then tells followText whether it may work from the change
 * alone or must search the whole text. Entries are replaced as a whole through setEntries, which
 * signals real differences, while the callbacks report decisions and clearing.
 */
#include "app/suggestions/InlineDiffManager.h"

#include "platform/CanonicalSearch.h"

#include <QScopeGuard>

#include <algorithm>

namespace {
constexpr TextRange notFoundRange{InlineDiffManager::notFound, 0};

// Ranges are half-open, so touching ones don't overlap: for 0 to 5 and 5 to 8, the later start 5
// isn't below the earlier end 5. An empty range overlaps nothing.
bool overlaps(const TextRange &a, const TextRange &b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

bool sameDiff(const DocumentDiff &a, const DocumentDiff &b)
{
    return a.id == b.id && a.documentId == b.documentId && a.documentTitle == b.documentTitle
           && a.originalText == b.originalText && a.modifiedText == b.modifiedText && a.explanation == b.explanation
           && a.replacesWholeDocument == b.replacesWholeDocument;
}

// Decides whether setEntries signals: a field left out here could change without
// inlineDiffsChanged being sent.
bool samePlacement(const InlineDiff &a, const InlineDiff &b)
{
    return a.id == b.id && a.originalRange == b.originalRange && a.isValid == b.isValid
           && sameDiff(a.documentDiff, b.documentDiff);
}

} // namespace

InlineDiffManager::InlineDiffManager(QObject *parent) : QObject(parent)
{
}

QList<InlineDiff> InlineDiffManager::inlineDiffs() const
{
    QList<InlineDiff> diffs;
    diffs.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        diffs.append(entry.diff);
    return diffs;
}

QList<InlineDiff> InlineDiffManager::validDiffs() const
{
    QList<InlineDiff> diffs;
    for (const Entry &entry : m_entries) {
        if (entry.diff.isValid)
            diffs.append(entry.diff);
    }
    return diffs;
}

TextRange InlineDiffManager::find(const QString &text, const QString &needle)
{
    const std::optional<CanonicalSearch::Match> match = CanonicalSearch::find(text, needle);
    if (!match)
        return notFoundRange;
    // The length is the match's own and isn't assumed to equal the needle's size.
    return {match->location, match->length};
}

TextRange InlineDiffManager::placement(const DocumentDiff &diff, const QString &text)
{
    // A whole-document edit stands only on the very text it was made for, an empty one too.
    if (diff.replacesWholeDocument)
        return CanonicalSearch::equivalent(text, diff.originalText) ? TextRange{0, text.size()} : notFoundRange;
    return find(text, diff.originalText);
}

// Loading and following the text.

void InlineDiffManager::loadDiffs(const QList<DocumentDiff> &diffs, const QUuid &documentId, const QString &text)
{
    // Also calls onDiffsCleared, before the new edits are in place. The id and both texts are set
    // ahead of the entries, so receivers of inlineDiffsChanged find the text that the ranges refer
    // to.
    clearAll();
    setActiveDocumentId(documentId);
    setOriginalDocumentText(text);
    setCurrentDocumentText(text);
    QList<Entry> entries;
    entries.reserve(diffs.size());
    // The size before appending, 0 for the first edit, becomes its loadIndex, which placed uses as
    // the priority.
    for (const DocumentDiff &diff : diffs)
        entries.append({InlineDiff(diff.id, diff, placement(diff, text), false), entries.size()});
    m_rangesAreFirstOccurrences = true;
    setEntries(placed(std::move(entries)));
}

void InlineDiffManager::followText(const QString &text)
{
    // After acceptDiff the current text is already the new one, so a caller that hands it back
    // changes nothing and the shifted ranges stay.
    if (text == m_currentDocumentText)
        return;
    QList<Entry> entries = m_entries;
    if (m_rangesAreFirstOccurrences) {
        // Needs the old text, so it must come before setCurrentDocumentText.
        const TextChange change = TextChange::between(m_currentDocumentText, text);
        for (Entry &entry : entries)
            entry.diff.originalRange = followed(entry.diff, change, text);
    } else {
        for (Entry &entry : entries)
            entry.diff.originalRange = placement(entry.diff.documentDiff, text);
    }
    m_rangesAreFirstOccurrences = true;
    setCurrentDocumentText(text);
    setEntries(placed(std::move(entries)));
}

// Finds the new first occurrence while searching as little as possible, which is right only if the
// old range was the first occurrence. Example: "two" at 4 in "one two", then two characters are
// inserted at the start. The range lies behind the change and moves by 2 to 6; the search around
// the change finds nothing earlier, so 6 stands.
TextRange InlineDiffManager::followed(const InlineDiff &diff, const TextChange &change, const QString &text)
{
    const QString &needle = diff.documentDiff.originalText;
    const TextRange range = diff.originalRange;
    if (diff.documentDiff.replacesWholeDocument)
        return placement(diff.documentDiff, text);
    if (needle.isEmpty())
        return notFoundRange;
    // A first occurrence before the change is untouched, and nothing earlier can have appeared.
    if (range.location != notFound && range.end() <= change.prefix)
        return range;
    // Any occurrence the change made overlaps the changed stretch of the new text.
    const qint64 from = std::max<qint64>(0, change.prefix - 4 * needle.size());
    // The factor leaves room for a match longer than the needle. With a needle of 3 and a change
    // from 20 to 22 in a text of 100, the stretch from 8 to 34 is searched.
    const qint64 to = std::min<qint64>(text.size(), change.newEnd + 4 * needle.size());
    TextRange made = find(text.sliced(from, to - from), needle);
    // The match counts from the start of the slice, so its offset is added back.
    if (made.location != notFound)
        made.location += from;
    // A text that occurred nowhere before can occur now only where the change made it, so the
    // searched stretch is enough.
    if (range.location == notFound)
        return made;
    // An occurrence after the change moved with the text unless the change made an earlier one.
    if (range.location >= change.oldEnd) {
        const TextRange moved{range.location + change.delta(), range.length};
        return made.location < moved.location ? made : moved;
    }
    // The change touched the old occurrence itself. If that is gone, the next one may lie far
    // behind the searched stretch.
    return find(text, needle);
}

// Hands out places in loading order, so of two overlapping edits the one loaded first stands. With
// 10 to 15 loaded before 12 to 16, the second becomes invalid but stays in the list, and a later
// pass can make it valid again.
QList<InlineDiffManager::Entry> InlineDiffManager::placed(QList<Entry> entries)
{
    // The entries arrive in text order from the last pass, so the loading order has to be restored
    // first.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.loadIndex < b.loadIndex; });
    QList<TextRange> taken;
    for (Entry &entry : entries) {
        const TextRange range = entry.diff.originalRange;
        const bool found = range.location != notFound;
        const bool free = std::none_of(taken.cbegin(), taken.cend(),
                                       [&range](const TextRange &other) { return overlaps(range, other); });
        entry.diff.isValid = found && free;
        if (entry.diff.isValid)
            taken.append(range);
    }
    // Stable, so edits at the same place keep their loading order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.diff.originalRange.location < b.diff.originalRange.location;
    });
    return entries;
}

void InlineDiffManager::clearAll()
{
    setEntries({});
    setActiveDocumentId(std::nullopt);
    setOriginalDocumentText(QString());
    setCurrentDocumentText(QString());
    // Called after everything is empty, and also when nothing was loaded.
    if (onDiffsCleared)
        onDiffsCleared();
}

// Decisions.

void InlineDiffManager::acceptDiff(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_entries.at(index).diff.isValid)
        return;
    // A copy, because the entries are replaced below while the edit is still needed.
    const InlineDiff diff = m_entries.at(index).diff;
    const TextRange range = diff.originalRange;
    const QString &current = m_currentDocumentText;
    // Checks the place once more against the current text. The bounds come first because sliced
    // needs a range inside the text. An edit that fails stays listed as invalid, and no callback
    // is called.
    if (range.location == notFound || range.end() > current.size()
        || (diff.documentDiff.replacesWholeDocument && range.length != current.size())
        || !CanonicalSearch::equivalent(current.sliced(range.location, range.length),
                                        diff.documentDiff.originalText)) {
        QList<Entry> entries = m_entries;
        entries[index].diff.isValid = false;
        setEntries(std::move(entries));
        return;
    }
    const QString replaced = QString(current).replace(range.location, range.length, diff.documentDiff.modifiedText);
    // Replacing 5 characters at 10 by 8 gives a delta of 3: an edit at 20 moves to 23, one at 4
    // stays.
    shiftRanges(range.location, diff.documentDiff.modifiedText.size() - range.length, id);
    QList<Entry> entries = m_entries;
    // Looked up again, since shiftRanges has replaced the entries in the meantime.
    entries.removeAt(indexOf(id));
    setEntries(std::move(entries));
    setCurrentDocumentText(replaced);
    // The replacement may hold an earlier occurrence of another diff's text: the next text is searched whole.
    m_rangesAreFirstOccurrences = false;
    // Called once the edit is gone and the text is updated, so the receiver sees the finished
    // state.
    if (onDiffApplied)
        onDiffApplied(diff.documentDiff, replaced);
    reportClearedWhenEmpty();
}

void InlineDiffManager::shiftRanges(qint64 location, qint64 delta, const QUuid &excludedId)
{
    QList<Entry> entries = m_entries;
    for (Entry &entry : entries) {
        TextRange &range = entry.diff.originalRange;
        if (entry.diff.id != excludedId && range.location != notFound && range.location > location)
            range.location += delta;
    }
    setEntries(std::move(entries));
}

// Works for invalid edits too, unlike acceptDiff.
void InlineDiffManager::rejectDiff(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const DocumentDiff diff = m_entries.at(index).diff.documentDiff;
    QList<Entry> entries = m_entries;
    entries.removeAt(index);
    setEntries(std::move(entries));
    if (onDiffRejected)
        onDiffRejected(diff);
    reportClearedWhenEmpty();
}

// Drops the edit without calling onDiffRejected, so it doesn't count as a decision of the user.
void InlineDiffManager::removeDiff(const QUuid &id)
{
    if (indexOf(id) < 0)
        return;
    QList<Entry> entries = m_entries;
    entries.removeIf([&id](const Entry &entry) { return entry.diff.id == id; });
    setEntries(std::move(entries));
    reportClearedWhenEmpty();
}

void InlineDiffManager::acceptAll()
{
    m_acceptingAll = true;
    const auto done = qScopeGuard([this] { m_acceptingAll = false; });
    // A copy, because acceptDiff changes the entries during the loop.
    QList<InlineDiff> snapshot = validDiffs();
    // Goes from the end of the text to its start, so a replacement doesn't move the places still
    // to be handled.
    std::stable_sort(snapshot.begin(), snapshot.end(), [](const InlineDiff &a, const InlineDiff &b) {
        return a.originalRange.location > b.originalRange.location;
    });
    for (const InlineDiff &diff : snapshot)
        acceptDiff(diff.id);
}

void InlineDiffManager::rejectAll()
{
    // The loop runs over a copy, so a callback may change the entries. Invalid edits are reported
    // as well; unlike clearAll, the document id and the texts stay.
    const QList<Entry> snapshot = m_entries;
    if (onDiffRejected) {
        for (const Entry &entry : snapshot)
            onDiffRejected(entry.diff.documentDiff);
    }
    setEntries({});
    if (onDiffsCleared)
        onDiffsCleared();
}

// State.

qsizetype InlineDiffManager::indexOf(const QUuid &id) const
{
    const auto found =
        std::find_if(m_entries.cbegin(), m_entries.cend(), [&id](const Entry &entry) { return entry.diff.id == id; });
    return found == m_entries.cend() ? -1 : found - m_entries.cbegin();
}

void InlineDiffManager::setEntries(QList<Entry> entries)
{
    // Compared before the old entries are overwritten; the signal follows the assignment, so
    // receivers read the new list.
    const bool same = std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(), m_entries.cend(),
                                 [](const Entry &a, const Entry &b) { return samePlacement(a.diff, b.diff); });
    m_entries = std::move(entries);
    if (!same)
        Q_EMIT inlineDiffsChanged();
}

// Like the two setters below, ignores an equal value and stores a new one before signalling.
void InlineDiffManager::setActiveDocumentId(const std::optional<QUuid> &id)
{
    if (id == m_activeDocumentId)
        return;
    m_activeDocumentId = id;
    Q_EMIT activeDocumentIdChanged();
}

void InlineDiffManager::setOriginalDocumentText(const QString &text)
{
    if (text == m_originalDocumentText)
        return;
    m_originalDocumentText = text;
    Q_EMIT originalDocumentTextChanged();
}

void InlineDiffManager::setCurrentDocumentText(const QString &text)
{
    if (text == m_currentDocumentText)
        return;
    m_currentDocumentText = text;
    Q_EMIT currentDocumentTextChanged();
}

void InlineDiffManager::reportClearedWhenEmpty()
{
    // Looks at the entries as they are after the decision's callback: if that loaded new edits,
    // nothing is reported.
    if (m_entries.isEmpty() && onDiffsCleared)
        onDiffsCleared();
}

#include "app/suggestions/InlineDiffManager.h"

#include "platform/Graphemes.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr TextRange notFoundRange{InlineDiffManager::notFound, 0};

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

bool samePlacement(const InlineDiff &a, const InlineDiff &b)
{
    return a.id == b.id && a.originalRange == b.originalRange && a.isValid == b.isValid
           && sameDiff(a.documentDiff, b.documentDiff);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

/// The first occurrence of an NFC needle in the NFC form of the text, mapped back to the text's own units.
/// Composition stays inside a user-perceived character, so the text is normalised character by character: a
/// position inside a character that normalising changed maps to that character's start.
TextRange canonicalFind(const QString &text, const QString &normalNeedle)
{
    QString normal;
    normal.reserve(text.size());
    QList<qsizetype> originalAt;
    originalAt.reserve(text.size() + 1);
    qsizetype start = 0;
    for (const QString &character : Graphemes::split(text)) {
        const QString piece = character.normalized(QString::NormalizationForm_C);
        const bool kept = piece == character;
        for (qsizetype i = 0; i < piece.size(); ++i)
            originalAt.append(kept ? start + i : start);
        normal.append(piece);
        start += character.size();
    }
    originalAt.append(text.size());
    const qsizetype found = normal.indexOf(normalNeedle);
    if (found < 0)
        return notFoundRange;
    const qint64 location = originalAt.at(found);
    return {location, originalAt.at(found + normalNeedle.size()) - location};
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
    if (needle.isEmpty())
        return notFoundRange;
    const qsizetype exact = text.indexOf(needle);
    if (exact >= 0)
        return {exact, needle.size()};
    const QString normalNeedle = needle.normalized(QString::NormalizationForm_C);
    // Texts already in composed form that differ only as plain text have no other match.
    if (normalNeedle == needle && text.normalized(QString::NormalizationForm_C) == text)
        return notFoundRange;
    return canonicalFind(text, normalNeedle);
}

// Loading and following the text.

void InlineDiffManager::loadDiffs(const QList<DocumentDiff> &diffs, const QUuid &documentId, const QString &text)
{
    clearAll();
    setActiveDocumentId(documentId);
    setOriginalDocumentText(text);
    setCurrentDocumentText(text);
    QList<Entry> entries;
    entries.reserve(diffs.size());
    for (const DocumentDiff &diff : diffs)
        entries.append({InlineDiff(diff.id, diff, find(text, diff.originalText), false), entries.size()});
    m_rangesAreFirstOccurrences = true;
    setEntries(placed(std::move(entries)));
}

void InlineDiffManager::followText(const QString &text)
{
    if (text == m_currentDocumentText)
        return;
    QList<Entry> entries = m_entries;
    if (m_rangesAreFirstOccurrences) {
        const TextChange change = TextChange::between(m_currentDocumentText, text);
        for (Entry &entry : entries)
            entry.diff.originalRange = followed(entry.diff, change, text);
    } else {
        for (Entry &entry : entries)
            entry.diff.originalRange = find(text, entry.diff.documentDiff.originalText);
    }
    m_rangesAreFirstOccurrences = true;
    setCurrentDocumentText(text);
    setEntries(placed(std::move(entries)));
}

TextRange InlineDiffManager::followed(const InlineDiff &diff, const TextChange &change, const QString &text)
{
    const QString &needle = diff.documentDiff.originalText;
    const TextRange range = diff.originalRange;
    if (needle.isEmpty())
        return notFoundRange;
    // A first occurrence before the change is untouched, and nothing earlier can have appeared.
    if (range.location != notFound && range.end() <= change.prefix)
        return range;
    // Any occurrence the change made overlaps the changed stretch of the new text.
    const qint64 from = std::max<qint64>(0, change.prefix - 4 * needle.size());
    const qint64 to = std::min<qint64>(text.size(), change.newEnd + 4 * needle.size());
    TextRange made = find(text.sliced(from, to - from), needle);
    if (made.location != notFound)
        made.location += from;
    if (range.location == notFound)
        return made;
    // An occurrence after the change moved with the text unless the change made an earlier one.
    if (range.location >= change.oldEnd) {
        const TextRange moved{range.location + change.delta(), range.length};
        return made.location < moved.location ? made : moved;
    }
    return find(text, needle);
}

InlineDiffManager::TextChange InlineDiffManager::TextChange::between(const QString &before, const QString &after)
{
    constexpr qsizetype block = 4096;
    const qsizetype shorter = std::min(before.size(), after.size());
    const QChar *a = before.constData();
    const QChar *b = after.constData();
    qsizetype prefix = 0;
    while (prefix + block <= shorter && std::memcmp(a + prefix, b + prefix, block * sizeof(QChar)) == 0)
        prefix += block;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    const qsizetype room = shorter - prefix;
    while (suffix + block <= room
           && std::memcmp(a + before.size() - suffix - block, b + after.size() - suffix - block, block * sizeof(QChar))
                  == 0)
        suffix += block;
    while (suffix < room && a[before.size() - suffix - 1] == b[after.size() - suffix - 1])
        ++suffix;
    return {prefix, before.size() - suffix, after.size() - suffix};
}

QList<InlineDiffManager::Entry> InlineDiffManager::placed(QList<Entry> entries)
{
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
    if (onDiffsCleared)
        onDiffsCleared();
}

// Decisions.

void InlineDiffManager::acceptDiff(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_entries.at(index).diff.isValid)
        return;
    const InlineDiff diff = m_entries.at(index).diff;
    const TextRange range = diff.originalRange;
    const QString &current = m_currentDocumentText;
    if (range.location == notFound || range.end() > current.size()
        || !canonicallyEqual(current.sliced(range.location, range.length), diff.documentDiff.originalText)) {
        QList<Entry> entries = m_entries;
        entries[index].diff.isValid = false;
        setEntries(std::move(entries));
        return;
    }
    const QString replaced = QString(current).replace(range.location, range.length, diff.documentDiff.modifiedText);
    shiftRanges(range.location, diff.documentDiff.modifiedText.size() - range.length, id);
    QList<Entry> entries = m_entries;
    entries.removeAt(indexOf(id));
    setEntries(std::move(entries));
    setCurrentDocumentText(replaced);
    // The replacement may hold an earlier occurrence of another diff's text: the next text is searched whole.
    m_rangesAreFirstOccurrences = false;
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
    QList<InlineDiff> snapshot = validDiffs();
    std::stable_sort(snapshot.begin(), snapshot.end(), [](const InlineDiff &a, const InlineDiff &b) {
        return a.originalRange.location > b.originalRange.location;
    });
    for (const InlineDiff &diff : snapshot)
        acceptDiff(diff.id);
}

void InlineDiffManager::rejectAll()
{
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
    const bool same = std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(), m_entries.cend(),
                                 [](const Entry &a, const Entry &b) { return samePlacement(a.diff, b.diff); });
    m_entries = std::move(entries);
    if (!same)
        Q_EMIT inlineDiffsChanged();
}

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
    if (m_entries.isEmpty() && onDiffsCleared)
        onDiffsCleared();
}

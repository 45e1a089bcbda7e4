#include "app/suggestions/ParagraphDiffTracker.h"

#include "platform/Clock.h"
#include "platform/Graphemes.h"

#include <algorithm>

namespace {
/// Whether the text has at least minParagraphLength characters, without counting all of a long one: every
/// keystroke re-reads the whole document.
bool hasAtLeastMinimumLength(const QString &text)
{
    constexpr qsizetype least = ParagraphDiffTracker::minParagraphLength;
    return text.size() >= least && Graphemes::advance(text, 0, least - 1) < text.size();
}
} // namespace

QStringList ParagraphDiffTracker::splitParagraphs(const QString &text)
{
    QStringList paragraphs;
    const QStringView view(text);
    qsizetype start = 0;
    while (start <= view.size()) {
        qsizetype separator = view.indexOf(u"\n\n", start);
        if (separator < 0)
            separator = view.size();
        const QStringView piece = view.sliced(start, separator - start);
        if (!piece.trimmed().isEmpty())
            paragraphs.append(piece.toString());
        start = separator + 2;
    }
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
    const QStringList paragraphs = splitParagraphs(content);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const QString &piece = paragraphs.at(i);
        const QString trimmed = piece.trimmed();
        const qsizetype length = Graphemes::count(piece);
        if (hasAtLeastMinimumLength(trimmed)) {
            TrackedParagraph paragraph{i, trimmed, hashOf(trimmed), {offset, length}};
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

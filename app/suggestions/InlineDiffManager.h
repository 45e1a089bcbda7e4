#pragma once

#include "Models/InlineDiff.h"
#include "app/suggestions/TextChange.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <limits>
#include <optional>

/// The writing agent's pending edits of the open document, each placed as one marked range of that document's
/// text so that the editor can show it in place and the user can accept or reject it, one at a time or all at
/// once. No difference is computed: a diff is placed where its original text first occurs (canonically
/// equivalent texts match; a whole-document edit over the whole text while it is still its original), and one
/// that is not found, or that overlaps a valid diff loaded before it, is kept
/// as invalid and is never applied. Ranges count UTF-16 code units.
///
/// The ranges follow the live text: after each change of the shown text the screen hands it to followText,
/// which places every diff again in it. Main thread only; the callbacks run synchronously inside the operation
/// that causes them, with the manager's state already showing its outcome.
class InlineDiffManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<InlineDiff> inlineDiffs READ inlineDiffs NOTIFY inlineDiffsChanged)
    Q_PROPERTY(QString originalDocumentText READ originalDocumentText NOTIFY originalDocumentTextChanged)
    Q_PROPERTY(QString currentDocumentText READ currentDocumentText NOTIFY currentDocumentTextChanged)

public:
    /// The location of a diff whose original text was not found.
    static constexpr qint64 notFound = std::numeric_limits<qint64>::max();

    explicit InlineDiffManager(QObject *parent = nullptr);

    /// Every placed diff, valid or not, ordered by location (not-found diffs last, in load order).
    QList<InlineDiff> inlineDiffs() const;
    /// The diffs that may be applied, in list order.
    QList<InlineDiff> validDiffs() const;
    std::optional<QUuid> activeDocumentId() const { return m_activeDocumentId; }
    /// The text as it was loaded.
    QString originalDocumentText() const { return m_originalDocumentText; }
    /// The text the ranges refer to: the loaded or last followed text with every diff accepted here applied.
    QString currentDocumentText() const { return m_currentDocumentText; }

    /// Told of each diff accepted here, with the whole text after its replacement.
    std::function<void(const DocumentDiff &, const QString &)> onDiffApplied;
    /// Told of each rejected diff.
    std::function<void(const DocumentDiff &)> onDiffRejected;
    /// Told when the manager is cleared (also at the start of every load) or its last diff goes.
    std::function<void()> onDiffsCleared;

    /// Replaces everything with the diffs placed in the text of the document.
    void loadDiffs(const QList<DocumentDiff> &diffs, const QUuid &documentId, const QString &text);
    /// Empties the list and forgets the document and both texts.
    void clearAll();
    /// Places every diff again, in load order and keeping its id, in the text the user now sees, which becomes
    /// the current text; a text equal to the current one changes nothing.
    void followText(const QString &text);
    /// Applies one valid diff to the current text and drops it. A diff whose range no longer holds its original
    /// text becomes invalid instead, and nothing else changes.
    void acceptDiff(const QUuid &id);
    /// Drops one diff, valid or not, without touching the text.
    void rejectDiff(const QUuid &id);
    /// Drops every diff with the id after the editor has applied it to its own text.
    void removeDiff(const QUuid &id);
    /// Accepts every valid diff, from the last range to the first.
    void acceptAll();
    /// Reports every diff rejected, valid or not, then empties the list; the document and the texts stay.
    void rejectAll();

    /// The first occurrence of the needle in the text (CanonicalSearch), in UTF-16 units of the text; (notFound,
    /// 0) for an empty needle or none.
    static TextRange find(const QString &text, const QString &needle);
    /// Where the diff stands in the text: a snippet at its first occurrence, a whole-document edit over the whole
    /// text while that is its original text; (notFound, 0) otherwise.
    static TextRange placement(const DocumentDiff &diff, const QString &text);
    /// True while acceptAll runs, so that the handler of each acceptance can tell it is one of many.
    bool isAcceptingAll() const { return m_acceptingAll; }

Q_SIGNALS:
    void inlineDiffsChanged();
    void activeDocumentIdChanged();
    void originalDocumentTextChanged();
    void currentDocumentTextChanged();

private:
    /// A placed diff and its position in the loaded list, which placing again keeps.
    struct Entry
    {
        InlineDiff diff;
        qsizetype loadIndex;
    };

    /// Decides the validity of the entries' found ranges, in load order, and sorts them by location.
    static QList<Entry> placed(QList<Entry> entries);
    /// The first occurrence of the diff's text in the text after the change, from its first occurrence before:
    /// only the changed stretch is searched unless the change touched the old occurrence.
    static TextRange followed(const InlineDiff &diff, const TextChange &change, const QString &text);
    /// Moves every range after the location, except the excluded diff's, by delta.
    void shiftRanges(qint64 location, qint64 delta, const QUuid &excludedId);
    qsizetype indexOf(const QUuid &id) const;
    void setEntries(QList<Entry> entries);
    void setActiveDocumentId(const std::optional<QUuid> &id);
    void setOriginalDocumentText(const QString &text);
    void setCurrentDocumentText(const QString &text);
    void reportClearedWhenEmpty();

    QList<Entry> m_entries;
    std::optional<QUuid> m_activeDocumentId;
    QString m_originalDocumentText;
    QString m_currentDocumentText;
    /// Whether every found range is its text's first occurrence in the current text, which lets the next text
    /// be followed from the change alone; an acceptance here ends that until the next placement.
    bool m_rangesAreFirstOccurrences = true;
    bool m_acceptingAll = false;
};

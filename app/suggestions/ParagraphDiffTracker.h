#pragma once

#include "app/suggestions/TrackedParagraph.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <optional>

/// Remembers which paragraphs of the document being edited are long enough to be fact-checked and whether
/// each was checked. A paragraph is known again by the hash of its trimmed text: editing it makes a new,
/// unchecked paragraph, moving it keeps its state. Every update re-splits the whole text. Main thread only;
/// a QObject so that the suggestion service can hold it weakly. Its table is not observed.
class ParagraphDiffTracker : public QObject
{
    Q_OBJECT

public:
    explicit ParagraphDiffTracker(QObject *parent = nullptr) : QObject(parent) {}

    /// The fewest characters of a trimmed paragraph that is tracked.
    static constexpr qsizetype minParagraphLength = 50;

    /// Rebuilds the table from the whole text; another document than the current one starts from nothing.
    void updateParagraphs(const QString &content, const QUuid &documentId);
    /// The paragraphs not checked yet, in document order.
    QList<TrackedParagraph> uncheckedParagraphs() const;
    /// Marks the paragraphs with these hashes checked, all at the same moment; unknown hashes are ignored.
    void markChecked(const QList<size_t> &hashes);
    /// Forgets the table and the document.
    void reset();
    /// The text cut at every "\n\n" (from the start, without overlap), blank pieces dropped, the others kept
    /// untrimmed.
    static QStringList splitParagraphs(const QString &text);
    /// The hash a paragraph's trimmed text is tracked under.
    static size_t hashOf(const QString &trimmedContent);

    const QHash<size_t, TrackedParagraph> &trackedParagraphs() const { return m_trackedParagraphs; }
    const std::optional<QUuid> &currentDocumentId() const { return m_currentDocumentId; }

private:
    QHash<size_t, TrackedParagraph> m_trackedParagraphs;
    std::optional<QUuid> m_currentDocumentId;
};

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
/// unchecked paragraph, moving it keeps its state. An update reads again only the paragraphs between the first
/// and the last changed character since the previous one; the others keep what was read of them and only move.
/// Main thread only; a QObject so that the suggestion service can hold it weakly. Its table is not observed.
class ParagraphDiffTracker : public QObject
{
    Q_OBJECT

public:
    explicit ParagraphDiffTracker(QObject *parent = nullptr) : QObject(parent) {}

    /// The fewest characters of a trimmed paragraph that is tracked.
    static constexpr qsizetype minParagraphLength = 50;

    /// Brings the table to the text; another document than the current one starts from nothing.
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
    /// One piece of the text between separators as the last update read it (UTF-16 offsets).
    struct Piece
    {
        qsizetype start = 0;
        qsizetype end = 0;
        bool blank = true;
        qsizetype characters = 0;
        bool tracked = false;
        QString content;
        size_t hash = 0;
    };

    static Piece readPiece(QStringView text, qsizetype start, qsizetype end);
    QList<Piece> updatedPieces(const QString &content) const;
    void rebuildTable();

    QHash<size_t, TrackedParagraph> m_trackedParagraphs;
    std::optional<QUuid> m_currentDocumentId;
    /// The text of the last update and its pieces, blank ones included, in order.
    QString m_content;
    QList<Piece> m_pieces;
};

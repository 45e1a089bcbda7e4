#pragma once

#include "app/editor/EditPipeline.h"

#include <QTextEdit>

/// A text view whose every change of its text goes through one edit pipeline with named undo steps: the editing
/// keys, input methods, cut, paste and text drops all land there, and a change the document takes around it (a
/// standard key binding) is taken back and made again through it. A view built on it puts its own keys before
/// handleEditingKey and answers isStyling while it sets formats.
class PipelineTextView : public QTextEdit
{
    Q_OBJECT

public:
    static inline const QString pasteUndoName = QStringLiteral("Paste");
    static inline const QString cutUndoName = QStringLiteral("Cut");
    static inline const QString dragUndoName = QStringLiteral("Drag");

    explicit PipelineTextView(QWidget *parent = nullptr);

    /// The undo history of the text.
    QUndoStack *undoStack() { return m_pipeline->undoStack(); }
    /// Copies the selection and removes it as "Cut".
    void cutSelection();
    /// The range moved inside a text of the length: its location into [0, length], its length cut to what follows.
    static TextRange clamped(const TextRange &range, qint64 length);

protected:
    /// The text with its line endings made "\n".
    static QString withLineFeeds(QString text);
    EditPipeline *pipeline() const { return m_pipeline; }
    /// Whether the view is setting formats of its text right now; a change of formats is no edit. Never, unless a
    /// view says otherwise.
    virtual bool isStyling() const { return false; }
    /// Makes an editing key's change through the pipeline: undo, redo, cut, the deletions, Return, Tab and typed
    /// characters. Returns false for any other key, which the caller passes on.
    bool handleEditingKey(QKeyEvent *event);
    /// Types the text in place of the selection as a typing step.
    void insertTyped(const QString &text);

    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    /// Drops text as one step "Drag": moved when it was dragged from this view, copied else.
    void dropEvent(QDropEvent *event) override;

private:
    void deleteBy(int movement);
    void onDocumentChanged();

    EditPipeline *m_pipeline;
    bool m_adoptQueued = false;
};

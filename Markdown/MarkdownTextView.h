#pragma once

#include "AIFeatures/MarkdownConfiguration.h"
#include "app/editor/PipelineTextView.h"

#include <QByteArray>
#include <QSizeF>

class GhostTextLabel;

namespace Markdown {

/// The second markdown editor's text view. Every change of its text goes through one edit pipeline with named undo
/// steps; there are no blocks here, so a fence is text like any other. The host puts its text in with replaceText,
/// which alone highlights it, outside the undo history; typing never does. Tab hands a completion to the
/// configuration's ghost-text provider while it offers one, Escape dismisses it, each change of the text is told to
/// the provider once, link clicks go to onLinkClicked and image drops come out as imageDropped.
class MarkdownTextView : public PipelineTextView
{
    Q_OBJECT

public:
    /// The room between the view's edges and its text.
    static constexpr qreal textInset = 20;

    /// A view typing in the configuration's font size.
    explicit MarkdownTextView(const AIFeatures::MarkdownConfiguration &configuration = {}, QWidget *parent = nullptr);

    const AIFeatures::MarkdownConfiguration &configuration() const { return m_configuration; }
    /// Replaces the options; the font stays the one the view was made with.
    void setConfiguration(const AIFeatures::MarkdownConfiguration &configuration) { m_configuration = configuration; }

    /// The text, "\n" between lines.
    const QString &text() const;
    /// Puts the host's text in place of the shown one and highlights it; an equal text is left alone, formats and
    /// all. The undo history starts afresh, the selection moves along with the text around it, and neither
    /// textEdited nor the ghost-text provider hears of it.
    void replaceText(const QString &text);
    TextRange selectedRange() const;
    /// Selects the range once brought inside the text; a range already selected is left alone.
    void setSelectedRange(const TextRange &range);

    /// Shows the provider's completion at the caret, or hides the label when there is none; the host calls it
    /// when the completion changes.
    void updateGhostText();
    void hideGhostText();
    /// The completion's label; none until a completion was first shown.
    GhostTextLabel *ghostTextLabel() const { return m_ghostLabel; }

Q_SIGNALS:
    /// The user changed the text (typing, deleting, pasting, dropping text, undo and redo).
    void textEdited(const QString &text);
    /// The user moved the selection or a change of the text moved it; not when the host replaces the text.
    void selectedRangeChanged(const TextRange &range);
    /// An image was dropped on the view: its bytes as they came and its size.
    void imageDropped(const QByteArray &bytes, const QSizeF &size);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool offersGhostText() const;
    void applyHighlighting();
    void positionGhostTextLabel();
    /// The index of the character under the point of the viewport, or -1 when there is none.
    qint64 characterAt(const QPoint &point) const;
    void onChanged();
    void onSelectionMoved();
    bool isStyling() const override { return m_highlighting; }

    AIFeatures::MarkdownConfiguration m_configuration;
    GhostTextLabel *m_ghostLabel = nullptr;
    TextRange m_reportedSelection;
    QString m_pressedAnchor;
    bool m_replacing = false;
    bool m_highlighting = false;
};

} // namespace Markdown

#pragma once

#include "Core/TextStyle.h"

#include <QPointer>
#include <QTextDocumentFragment>
#include <QTextEdit>

struct Notification;

/// The rich-text editing surface of the secondary editor: a QTextEdit on its document's own undo history, whose
/// rich text is a QTextDocumentFragment. It carries out the style and size commands that its view model posts
/// ("applyTextStyle", "changeTextFontSize"), reports the point size at the caret, posts "deselectImages" at each
/// selection change and hands image drags to its image drop handler.
class EditorTextView : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(double currentFontSize READ currentFontSize NOTIFY currentFontSizeChanged)

public:
    /// The font every new editor types in: 14 points.
    static constexpr double defaultPointSize = 14.0;

    /// An editor typing in font (its size set on the typing format, so every run carries a size). Commands are
    /// taken from notifications whose object is viewModel; without one, from notifications without an object.
    explicit EditorTextView(QObject *viewModel = nullptr, const QFont &font = defaultFont(), QWidget *parent = nullptr);

    static QFont defaultFont();

    /// The rich text shown.
    QTextDocumentFragment richText() const;
    /// Shows the rich text unless it equals what is shown already (formats included), so the selection stays.
    void setRichText(const QTextDocumentFragment &text);

    /// The point size at the caret (the typing format) or at the first selected character, as last reported.
    double currentFontSize() const { return m_currentFontSize; }

    QWidget *imageDropHandler() const { return m_imageDropHandler; }
    /// The widget that receives image drags over the text; others stay with the text view.
    void setImageDropHandler(QWidget *handler) { m_imageDropHandler = handler; }

    void applyStyle(TextStyle style);
    /// Grows every size s to s + 1, or shrinks it to the greater of s - 1 and 1.
    void changeFontSize(bool larger);

Q_SIGNALS:
    /// The user changed the text or its formatting; the text is the view's document. Copying it is left to
    /// whoever needs a copy: in a long document that costs more than the keystroke.
    void richTextEdited();
    void currentFontSizeChanged(double size);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool isOwnNotification(const Notification &notification) const;
    void onApplyTextStyle(const Notification &notification);
    void onChangeTextFontSize(const Notification &notification);
    void onSelectionMoved();
    /// Reports the size at the caret or the selection's start on the next turn of the event loop.
    void updateCurrentFontSize();
    void setCurrentFontSize(double size);
    /// Sends an image drag to the handler; false when the drag is no image drag.
    bool routeImageDrag(QDropEvent *event);

    void toggleTypingTrait(TextStyle style);
    void toggleSelectionTrait(TextStyle style);
    void alignParagraphs(Qt::Alignment alignment);

    QPointer<QObject> m_viewModel;
    QPointer<QWidget> m_imageDropHandler;
    double m_currentFontSize = defaultPointSize;
    int m_lastAnchor = -1;
    int m_lastPosition = -1;
    bool m_settingText = false;
};

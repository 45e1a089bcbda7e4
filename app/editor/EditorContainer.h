#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QWidget>

#include <optional>

class FolivoTextView;
class QMimeData;

/// Holds the editor's text view and takes image drops: those made on it directly and the image drags the
/// text view hands on to it. An accepted drop is reported as the image's bytes and size; where the image
/// block goes is decided by whoever listens.
class EditorContainer : public QWidget
{
    Q_OBJECT

public:
    /// Takes the view into a margin-free layout and becomes its image drop handler.
    explicit EditorContainer(FolivoTextView *view, QWidget *parent = nullptr);

    FolivoTextView *textView() const { return m_view; }

Q_SIGNALS:
    /// An image was dropped: the file's or the drag's image bytes, and the image's size in pixels.
    void imageDropped(const QByteArray &bytes, const QSizeF &size);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    FolivoTextView *m_view;
};

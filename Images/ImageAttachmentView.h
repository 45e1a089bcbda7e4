#pragma once

#include "Images/ImageResize.h"
#include "Models/ImageAttachmentModel.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

class LoadingSpinner;
class QMenu;

/// The view of one image block over the editor's text: the block's picture fitted into the block's size and
/// clipped to its corner radius, a spinner while the picture loads, and, while selected, a ring with a handle on
/// each corner. A press selects it, a corner handle of a selected view resizes it with the picture's aspect
/// ratio kept, a double click or the context menu asks for its settings, and Delete or Backspace or the menu
/// asks to delete it. Every user action is reported through a signal; the selection is set from outside.
///
/// The widget reaches handleHitSize past the picture on every side so that the handles can be drawn and grabbed
/// whole; while the view is not selected it is masked to the picture, so that points around it reach the text
/// below. Place it with moveImageTo and read where the picture is with imageFrame; the picture's size is the
/// model's.
class ImageAttachmentView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool loading READ isLoading WRITE setLoading NOTIFY loadingChanged)

public:
    /// How far the widget reaches past the picture on every side.
    static constexpr int margin = int(ImageResize::handleHitSize);

    /// A view at origin (0, 0) of its parent with the model's size, not selected, not loading, without a picture.
    explicit ImageAttachmentView(const ImageAttachmentModel &model, QWidget *parent = nullptr);

    const ImageAttachmentModel &imageModel() const { return m_model; }
    /// Takes the model: restyles the view (corner radius, accessibility label) and gives the picture the
    /// model's size, keeping its origin.
    void setImageModel(const ImageAttachmentModel &model);

    bool isSelected() const { return m_selected; }
    /// Shows or hides the selection ring and handles; a view deselected while it has the keyboard focus gives
    /// the focus up. Only a selected view takes the focus.
    void setSelected(bool selected);

    bool isLoading() const { return m_loading; }
    /// While loading, the spinner turns over the picture and the picture is shown at half opacity.
    void setLoading(bool loading);

    /// True from a press on a handle until the release.
    bool isResizing() const { return m_activeHandle.has_value(); }
    /// The handle being dragged; none when no resize runs.
    std::optional<ResizeHandle> activeHandle() const { return m_activeHandle; }

    /// The picture shown (a null image: none).
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    /// Where the picture is, in the parent's coordinates.
    QRectF imageFrame() const;
    /// Moves the picture's top-left corner to the point of the parent, keeping its size.
    void moveImageTo(const QPointF &origin);
    /// The handle under a point of the widget; none when the view is not selected or no handle is there.
    std::optional<ResizeHandle> handleAt(const QPointF &point) const;

    /// The context menu: "Image Settings...", a separator, "Delete Image". The caller owns it.
    QMenu *buildContextMenu();
    /// Asks for the block's settings with the current model.
    void showImageSettings();
    /// Asks to delete the block.
    void deleteImage();

    /// The spinner shown while loading.
    LoadingSpinner *loadingIndicator() const { return m_loadingIndicator; }

Q_SIGNALS:
    /// The user pressed the view (away from the handles, or anywhere while it is not selected) or opened its
    /// context menu.
    void selectRequested();
    /// The picture's new size, on every step of a resize drag.
    void sizeChanged(const QSizeF &size);
    void deleteRequested();
    void resizeStarted();
    void resizeEnded();
    /// The user asked for the block's settings: a double click on the selected view or the menu item.
    void customizationRequested(const ImageAttachmentModel &model);
    void selectedChanged(bool selected);
    void loadingChanged(bool loading);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    /// The picture's rectangle in the widget.
    QRectF pictureRect() const;
    void setFrame(const QRectF &frame);
    void updateAppearance();
    void updateHitArea();
    void updateCursor(const QPointF &point);
    void handlePress(QMouseEvent *event, int clickCount);
    void paintSelection(QPainter &painter) const;

    ImageAttachmentModel m_model;
    bool m_selected = false;
    bool m_loading = false;
    QImage m_image;
    QSizeF m_frameSize;
    LoadingSpinner *m_loadingIndicator;
    QPointF m_resizeStartPoint;
    QRectF m_resizeStartFrame;
    std::optional<ResizeHandle> m_activeHandle;
};

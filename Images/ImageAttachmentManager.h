#pragma once

#include "Images/ImageAttachmentView.h"
#include "Models/ImageAttachmentModel.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QUuid>

/// Keeps one ImageAttachmentView per image block of the open document over the editor's text, keyed by the
/// block's id, and reports what happens in the views. Main thread only.
///
/// On every update the host assigns pendingImages (pictures held only locally, such as one still uploading) and
/// calls syncImages with the document's image models and the widget the views float in, then places each view
/// that is not resizing with ImageAttachmentView::moveImageTo; the manager sets sizes only, from the models.
///
/// A view shows its block's picture from pendingImages when it is there; otherwise, for a block with a storage
/// id and a connected loadImageRequested, the view shows its loading state and the manager asks for the picture
/// by image id (the upper-case text of the block's id), once, when the view is added. The host answers each
/// request once, on the main thread, with completeImageLoad: the picture, or a null image when loading failed.
class ImageAttachmentManager : public QObject
{
    Q_OBJECT
public:
    /// Views outlive their manager as children of their container; their reports then go nowhere.
    explicit ImageAttachmentManager(QObject *parent = nullptr);

    /// The live views by block id.
    const QHash<QUuid, QPointer<ImageAttachmentView>> &imageViews() const { return m_imageViews; }
    /// The editor's text view; the manager's operations do not use it.
    QWidget *textView() const { return m_textView; }
    void setTextView(QWidget *textView) { m_textView = textView; }
    /// Pictures by image id that exist only locally; the host replaces them before each sync.
    const QHash<QString, QImage> &pendingImages() const { return m_pendingImages; }
    void setPendingImages(const QHash<QString, QImage> &pictures) { m_pendingImages = pictures; }

    /// Creates, wires, registers and shows the view of one block in the container (on top of its siblings), and
    /// gives it its picture or asks for it.
    void addImage(const ImageAttachmentModel &model, QWidget *container);
    /// Holds the picture as the block's local one.
    void setPendingImage(const QImage &picture, const QUuid &id);
    void removePendingImage(const QUuid &id);
    /// Removes the block's view, if it has one; a load answered for it later is dropped.
    void removeImage(const QUuid &id);
    /// Gives the model to the view of its id when its size, corner radius, storage id or alt text differ from
    /// the view's, and reports the change; other fields alone change nothing. Never loads the picture again.
    void updateImageFrame(const ImageAttachmentModel &model);
    /// Deselects every view, then selects the view of the id (none for a null id) and gives it the keyboard focus
    /// on the next turn of the event loop; reports the id as given, also one without a view.
    void selectImage(const QUuid &id);
    /// Removes the views of blocks no longer among the models, then updates the view of each model in order or
    /// adds one in the container.
    void syncImages(const QList<ImageAttachmentModel> &models, QWidget *container);
    /// The first view whose picture frame holds the point of the container; none when no frame does.
    ImageAttachmentView *imageView(const QPointF &point) const;
    /// Answers the load asked for with loadImageRequested: ends the view's loading state and shows the picture
    /// (none for a null image). An answer for a view that is gone, or that nobody asked for, is dropped.
    void completeImageLoad(const QString &imageId, const QImage &picture);

Q_SIGNALS:
    /// A block was selected, or none (a null id).
    void imageSelected(const QUuid &id);
    /// A resize in the block's view gave it a new size.
    void imageSizeChanged(const QUuid &id, const QSizeF &size);
    /// The user asked to delete the block; its view stays until a sync without the block.
    void imageDeleted(const QUuid &id);
    void imageResizeStarted();
    void imageResizeEnded();
    /// The block's model changed; the host rewrites the block's text from it.
    void imageChanged(const QUuid &id, const ImageAttachmentModel &model);
    /// The user asked for the block's settings.
    void showImageCustomization(const QUuid &id, const ImageAttachmentModel &model);
    /// The view of this image id waits for its picture; answer with completeImageLoad.
    void loadImageRequested(const QString &imageId);

private:
    void wire(ImageAttachmentView *view, const QUuid &id);
    void showPicture(ImageAttachmentView *view, const ImageAttachmentModel &model);

    QHash<QUuid, QPointer<ImageAttachmentView>> m_imageViews;
    QPointer<QWidget> m_textView;
    QHash<QString, QImage> m_pendingImages;
    /// The views waiting for a picture, by image id.
    QHash<QString, QPointer<ImageAttachmentView>> m_awaitingLoad;
};

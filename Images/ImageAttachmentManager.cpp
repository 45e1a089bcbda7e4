/*
 * Keeps a set of floating picture views in step with a list of image models and turns what happens
 * in the views into signals. syncImages() drives it: it drops views whose block is gone, then
 * updates or adds one for each model. A new view takes its picture from m_pendingImages or waits
 * in m_awaitingLoad until completeImageLoad() takes it out. The container owns the views and may
 * delete them first, so the hashes hold QPointers and an entry can be null.
 */
#include "Images/ImageAttachmentManager.h"

#include "platform/Uuid.h"

#include <QMetaMethod>
#include <QSet>
#include <QTimer>

namespace {
/// Whether the change reaches what a view shows.
bool showsDifferently(const ImageAttachmentModel &a, const ImageAttachmentModel &b)
{
    // Width and height are compared exactly, whereas the == of QSizeF is fuzzy and would pass over
    // tiny changes.
    return a.size.width() != b.size.width() || a.size.height() != b.size.height() || a.cornerRadius != b.cornerRadius
           || a.storageId != b.storageId || a.altText != b.altText;
}
} // namespace

ImageAttachmentManager::ImageAttachmentManager(QObject *parent) : QObject(parent)
{
}

void ImageAttachmentManager::addImage(const ImageAttachmentModel &model, QWidget *container)
{
    auto *view = new ImageAttachmentView(model, container);
    wire(view, model.id);
    m_imageViews.insert(model.id, view);
    view->show();
    view->raise();
    showPicture(view, model);
}

void ImageAttachmentManager::wire(ImageAttachmentView *view, const QUuid &id)
{
    const QPointer<ImageAttachmentView> weakView(view);
    connect(view, &ImageAttachmentView::selectRequested, this, [this, id] { selectImage(id); });
    connect(view, &ImageAttachmentView::sizeChanged, this, [this, id, weakView](const QSizeF &size) {
        if (!weakView)
            return;
        // The view gets the new model before the signals go out, so a host that syncs in response
        // finds no difference in updateImageFrame() and sets off no second report.
        ImageAttachmentModel model = weakView->imageModel();
        model.size = size;
        weakView->setImageModel(model);
        Q_EMIT imageSizeChanged(id, size);
        Q_EMIT imageChanged(id, model);
    });
    connect(view, &ImageAttachmentView::deleteRequested, this, [this, id] { Q_EMIT imageDeleted(id); });
    connect(view, &ImageAttachmentView::resizeStarted, this, &ImageAttachmentManager::imageResizeStarted);
    connect(view, &ImageAttachmentView::resizeEnded, this, &ImageAttachmentManager::imageResizeEnded);
    connect(view, &ImageAttachmentView::customizationRequested, this,
            [this](const ImageAttachmentModel &model) { Q_EMIT showImageCustomization(model.id, model); });
}

void ImageAttachmentManager::showPicture(ImageAttachmentView *view, const ImageAttachmentModel &model)
{
    const QString imageId = Uuid::text(model.id);
    const auto pending = m_pendingImages.constFind(imageId);
    if (pending != m_pendingImages.cend()) {
        view->setImage(*pending);
        return;
    }
    const bool loaderConnected =
        isSignalConnected(QMetaMethod::fromSignal(&ImageAttachmentManager::loadImageRequested));
    // With no receiver nobody would answer, and the view would stay in its loading state.
    if (!loaderConnected || model.storageId.isEmpty())
        return;
    view->setLoading(true);
    // Registered before the signal, because a directly connected slot may call completeImageLoad()
    // while it is being emitted.
    m_awaitingLoad.insert(imageId, view);
    Q_EMIT loadImageRequested(imageId);
}

void ImageAttachmentManager::setPendingImage(const QImage &picture, const QUuid &id)
{
    m_pendingImages.insert(Uuid::text(id), picture);
}

void ImageAttachmentManager::removePendingImage(const QUuid &id)
{
    m_pendingImages.remove(Uuid::text(id));
}

void ImageAttachmentManager::removeImage(const QUuid &id)
{
    // Taking the entry out also clears one whose view is already deleted.
    const QPointer<ImageAttachmentView> view = m_imageViews.take(id);
    m_awaitingLoad.remove(Uuid::text(id));
    if (!view)
        return;
    view->hide();
    // Leaves the container at once, while the deletion waits for the event loop, since this may
    // run inside one of the view's own signals, such as a sync in answer to imageDeleted.
    view->setParent(nullptr);
    view->deleteLater();
}

void ImageAttachmentManager::updateImageFrame(const ImageAttachmentModel &model)
{
    ImageAttachmentView *view = m_imageViews.value(model.id);
    if (!view || !showsDifferently(view->imageModel(), model))
        return;
    view->setImageModel(model);
    Q_EMIT imageChanged(model.id, model);
}

void ImageAttachmentManager::selectImage(const QUuid &id)
{
    for (const QPointer<ImageAttachmentView> &view : std::as_const(m_imageViews)) {
        if (view)
            view->setSelected(false);
    }
    if (ImageAttachmentView *view = id.isNull() ? nullptr : m_imageViews.value(id).data()) {
        view->setSelected(true);
        // Focus follows once the selection pass is over; nothing happens when the view is gone by then.
        QTimer::singleShot(0, view, [view] { view->setFocus(Qt::OtherFocusReason); });
    }
    Q_EMIT imageSelected(id);
}

void ImageAttachmentManager::syncImages(const QList<ImageAttachmentModel> &models, QWidget *container)
{
    QSet<QUuid> ids;
    for (const ImageAttachmentModel &model : models)
        ids.insert(model.id);
    // keys() returns a copy, so removeImage() can change the hash during the loop.
    for (const QUuid &id : m_imageViews.keys()) {
        if (!ids.contains(id) || !m_imageViews.value(id))
            removeImage(id); // gone from the text, or deleted with its container
    }
    for (const ImageAttachmentModel &model : models) {
        // When two models share an id, the first adds the view and the second updates it. Null
        // entries were removed above, so a view lost with its container is made anew here.
        if (m_imageViews.contains(model.id))
            updateImageFrame(model);
        else
            addImage(model, container);
    }
}

ImageAttachmentView *ImageAttachmentManager::imageView(const QPointF &point) const
{
    for (const QPointer<ImageAttachmentView> &view : m_imageViews) {
        if (view && view->imageFrame().contains(point))
            return view;
    }
    return nullptr;
}

void ImageAttachmentManager::completeImageLoad(const QString &imageId, const QImage &picture)
{
    // Taking the entry out makes a second answer for the same request find nothing and be ignored.
    const QPointer<ImageAttachmentView> view = m_awaitingLoad.take(imageId);
    if (!view)
        return;
    view->setLoading(false);
    view->setImage(picture);
}

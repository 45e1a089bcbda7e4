/*
 * Applies the drag rules to live Qt events, passing them on, accepting them as copies or ignoring
 * them. Each function reads the event's mime data afresh and keeps no state between calls.
 */
#include "ImageDrops/DropEvents.h"

#include "ImageDrops/DragClassification.h"

#include <QDropEvent>
#include <QMimeData>

bool DropEvents::routeToImageHandler(QDropEvent *event, QObject *handler)
{
    if (!DragClassification::goesToImageHandler(DragContents::of(*event->mimeData())))
        return false;
    // Still true without a handler, so the caller knows the drag is dealt with and does not treat
    // it as its own.
    if (!handler) {
        event->ignore();
        return true;
    }
    handler->event(event);
    return true;
}

void DropEvents::answerContainerDrag(QDropEvent *event)
{
    if (!DragClassification::containerAccepts(DragContents::of(*event->mimeData()))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

std::optional<DroppedImage> DropEvents::takeImageDrop(QDropEvent *event)
{
    std::optional<DroppedImage> image = handleImageDrop(*event->mimeData());
    if (!image) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return image;
}

#include "ImageDrops/DropEvents.h"

#include "ImageDrops/DragClassification.h"

#include <QDropEvent>
#include <QMimeData>

bool DropEvents::routeToImageHandler(QDropEvent *event, QObject *handler)
{
    if (!DragClassification::goesToImageHandler(DragContents::of(*event->mimeData())))
        return false;
    if (!handler) {
        event->ignore();
        return true;
    }
    handler->event(event);
    return true;
}

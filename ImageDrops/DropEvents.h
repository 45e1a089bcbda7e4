#pragma once

#include "ImageDrops/ImageDrop.h"

#include <optional>

class QDropEvent;
class QObject;

/// How the editors answer drag and drop events by the drop rules of DragClassification.
namespace DropEvents {
/// Whether the text view's drag goes to the image handler; if so it is handed straight to the handler's own
/// drag handlers (the application would route it back to the current drop target, the view), or ignored
/// without a handler.
bool routeToImageHandler(QDropEvent *event, QObject *handler);
/// Answers a drag over an editor's container: accepted as a copy when the container takes it, else ignored.
void answerContainerDrag(QDropEvent *event);
/// The image of a drop on an editor's container; the drop is accepted as a copy when there is one, else ignored.
std::optional<DroppedImage> takeImageDrop(QDropEvent *event);
} // namespace DropEvents

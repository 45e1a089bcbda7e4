#pragma once

class QDropEvent;
class QObject;

/// How the editors answer drag and drop events by the drop rules of DragClassification.
namespace DropEvents {
/// Whether the text view's drag goes to the image handler; if so it is handed straight to the handler's own
/// drag handlers (the application would route it back to the current drop target, the view), or ignored
/// without a handler.
bool routeToImageHandler(QDropEvent *event, QObject *handler);
} // namespace DropEvents

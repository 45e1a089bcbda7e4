/*
 * Wraps the text view and turns image drops into a signal; drag events are only answered, and the
 * image is taken at the drop.
 */
#include "app/editor/EditorContainer.h"

#include "app/editor/FolivoTextView.h"

#include "ImageDrops/DropEvents.h"

#include <QDropEvent>
#include <QVBoxLayout>

EditorContainer::EditorContainer(FolivoTextView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes the view a child of this container, which then deletes it.
    layout->addWidget(view);
    setAcceptDrops(true);
    view->setImageDropHandler(this);
}

void EditorContainer::dragEnterEvent(QDragEnterEvent *event)
{
    DropEvents::answerContainerDrag(event);
}

void EditorContainer::dragMoveEvent(QDragMoveEvent *event)
{
    DropEvents::answerContainerDrag(event);
}

void EditorContainer::dropEvent(QDropEvent *event)
{
    const std::optional<DroppedImage> image = DropEvents::takeImageDrop(event);
    // A drop that yields no image is not reported.
    if (!image)
        return;
    Q_EMIT imageDropped(image->bytes, image->size);
}

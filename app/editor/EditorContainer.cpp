#include "app/editor/EditorContainer.h"

#include "app/editor/FolivoTextView.h"

#include "ImageDrops/DragClassification.h"
#include "ImageDrops/ImageDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>

EditorContainer::EditorContainer(FolivoTextView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    setAcceptDrops(true);
    view->setImageDropHandler(this);
}

void EditorContainer::dragEnterEvent(QDragEnterEvent *event)
{
    answerDrag(event);
}

void EditorContainer::dragMoveEvent(QDragMoveEvent *event)
{
    answerDrag(event);
}

void EditorContainer::dropEvent(QDropEvent *event)
{
    const std::optional<DroppedImage> image = handleImageDrop(*event->mimeData());
    if (!image) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT imageDropped(image->bytes, image->size);
}

void EditorContainer::answerDrag(QDropEvent *event)
{
    if (!DragClassification::containerAccepts(DragContents::of(*event->mimeData()))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

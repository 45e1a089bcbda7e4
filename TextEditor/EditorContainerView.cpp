/*
 * Stacks the text view, the guide layer and the image views in one widget and carries changes
 * between them and the view model. Edits and image gestures go down as calls on the view model;
 * its signals come back up to reload the text or run updateImages. The view model is held weakly,
 * so most handlers check it before use. The image manager's signals are connected one event-loop
 * turn after construction, while the first image sync happens in the constructor itself.
 */
#include "TextEditor/EditorContainerView.h"

#include "Core/EditorTextView.h"
#include "ImageDrops/DropEvents.h"
#include "Images/ImageAttachmentManager.h"
#include "Images/ImageAttachmentView.h"
#include "TextEditor/AlignmentGuideView.h"
#include "TextEditor/TextEditorViewModel.h"

#include <QDropEvent>
#include <QMouseEvent>
#include <QTimer>

EditorContainerView::EditorContainerView(TextEditorViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_textView(new EditorTextView(viewModel, EditorTextView::defaultFont(), this))
    , m_guides(new AlignmentGuideView(this))
    , m_imageManager(new ImageAttachmentManager(this))
{
    m_guides->hide();
    m_guides->raise();
    setAcceptDrops(true);

    m_textView->setRichText(viewModel->document().attributedString);
    // The view model reads the edited text when its document is asked for, not at each keystroke; and only a
    // text set from outside goes back to the text view, which shows its own edits already.
    connect(m_textView, &EditorTextView::richTextEdited, this, [this] {
        if (m_viewModel)
            m_viewModel->textEdited(m_textView->document());
    });
    connect(m_textView, &EditorTextView::currentFontSizeChanged, viewModel,
            &TextEditorViewModel::setCurrentFontSize);
    // Safe to use the view model unchecked here, since it is the sender. By the time it signals,
    // it has discarded any pending edit, so document() returns the new text and not the old editor
    // contents.
    connect(viewModel, &TextEditorViewModel::textReplaced, this,
            [this] { m_textView->setRichText(m_viewModel->document().attributedString); });
    connect(viewModel, &TextEditorViewModel::documentChanged, this, &EditorContainerView::updateImages);
    connect(viewModel, &TextEditorViewModel::selectedImageIdChanged, this, &EditorContainerView::updateImages);
    updateImages();
    // The container is the timer's context object, so the call is dropped if the container is
    // destroyed before the next turn.
    QTimer::singleShot(0, this, &EditorContainerView::setupImageManager);
}

EditorContainerView::~EditorContainerView()
{
    // The text view is a child and is destroyed later, by the QWidget destructor, so its document
    // can still be read here. After that an edit not yet taken would be lost.
    if (m_viewModel)
        m_viewModel->takeEditedText();
}

void EditorContainerView::setupImageManager()
{
    m_imageManager->setTextView(m_textView);
    m_textView->setImageDropHandler(this);
    connect(m_imageManager, &ImageAttachmentManager::imageSelected, this, [this](const QUuid &id) {
        // A null id from the manager means no selection, which the view model holds as an empty
        // optional; updateImages translates the other way.
        if (m_viewModel)
            m_viewModel->setSelectedImageId(id.isNull() ? std::nullopt : std::optional(id));
    });
    connect(m_imageManager, &ImageAttachmentManager::imageSizeChanged, this,
            [this](const QUuid &id, const QSizeF &size) {
                // The view model answers with documentChanged for a known id, so updateImages runs
                // again before this call returns.
                if (m_viewModel)
                    m_viewModel->updateImageSize(id, size);
            });
    connect(m_imageManager, &ImageAttachmentManager::imageDeleted, this, [this](const QUuid &id) {
        if (m_viewModel)
            m_viewModel->deleteImage(id);
    });
    connect(m_imageManager, &ImageAttachmentManager::imageResizeStarted, m_guides, &QWidget::show);
    connect(m_imageManager, &ImageAttachmentManager::imageResizeEnded, m_guides, &QWidget::hide);
}

void EditorContainerView::updateImages()
{
    if (!m_viewModel)
        return;
    // Views must match the document's images before they are placed and selected below. This also
    // runs on every text edit, because textEdited emits documentChanged too.
    m_imageManager->syncImages(m_viewModel->images(), this);
    // Pictures start at the top-left corner; no view is placed by its block's stored position.
    for (const auto &view : m_imageManager->imageViews())
        if (view && !view->isResizing())
            view->moveImageTo(QPointF(0, 0));
    m_imageManager->selectImage(m_viewModel->selectedImageId().value_or(QUuid()));
}

void EditorContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both children fill the container from its origin, so guide positions and container
    // coordinates are the same.
    m_textView->setGeometry(rect());
    m_guides->setGeometry(rect());
}

void EditorContainerView::mousePressEvent(QMouseEvent *event)
{
    if (!m_imageManager->imageView(event->position())) {
        if (m_viewModel)
            m_viewModel->setSelectedImageId(std::nullopt);
        m_textView->setFocus();
    }
    QWidget::mousePressEvent(event);
}

void EditorContainerView::dragEnterEvent(QDragEnterEvent *event)
{
    DropEvents::answerContainerDrag(event);
}

void EditorContainerView::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt delivers a drop according to the answer to the latest move, so moves need the same answer
    // as the enter event.
    DropEvents::answerContainerDrag(event);
}

void EditorContainerView::dropEvent(QDropEvent *event)
{
    const std::optional<DroppedImage> image = DropEvents::takeImageDrop(event);
    if (!image)
        return;
    if (m_onImageDropped)
        m_onImageDropped(image->bytes, event->position());
}

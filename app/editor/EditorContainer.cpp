#include "app/editor/EditorContainer.h"

#include "app/editor/DragClassification.h"
#include "app/editor/FolivoTextView.h"

#include "Images/ImagePointSize.h"

#include <QBuffer>
#include <QDropEvent>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QVBoxLayout>

namespace {
/// The size of the image the bytes make; none when they make no image.
std::optional<QSizeF> imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return ImagePointSize::of(image);
}

QByteArray fileBytes(const QUrl &url)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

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
    const std::optional<std::pair<QByteArray, QSizeF>> image = droppedImage(*event->mimeData());
    if (!image) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT imageDropped(image->first, image->second);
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

std::optional<std::pair<QByteArray, QSizeF>> EditorContainer::droppedImage(const QMimeData &data) const
{
    const ImageDropSources sources = DragClassification::dropSources(DragContents::of(data));
    if (sources.file) {
        // A file that cannot be read or holds no image falls back to the drag's own image data.
        const QByteArray bytes = fileBytes(*sources.file);
        if (const std::optional<QSizeF> size = imageSize(bytes))
            return std::pair{bytes, *size};
    }
    QByteArray bytes;
    switch (sources.pasteboardImage) {
    case ImageDropSources::PasteboardImage::none:
        return std::nullopt;
    case ImageDropSources::PasteboardImage::tiff:
        bytes = data.data(QStringLiteral("image/tiff"));
        break;
    case ImageDropSources::PasteboardImage::png:
        bytes = data.data(QStringLiteral("image/png"));
        break;
    }
    const std::optional<QSizeF> size = imageSize(bytes);
    if (!size)
        return std::nullopt;
    return std::pair{bytes, *size};
}

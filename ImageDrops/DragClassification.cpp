/*
 * Decides, from a drag's URLs and its TIFF and PNG flags, who handles the drag and what a drop
 * reads. DragContents::of() takes these facts from the mime data once, and the other functions
 * judge only them. The view's rule is wider than the container's: for a URL list holding only
 * "a.txt" beside PNG data, goesToImageHandler() is true and containerAccepts() false.
 */
#include "ImageDrops/DragClassification.h"

#include <QFileInfo>
#include <QMimeData>
#include <QStringList>

#include <algorithm>

namespace {
const QStringList imageExtensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
                                  QStringLiteral("heic"), QStringLiteral("webp")};

bool anyImageFile(const QList<QUrl> &urls)
{
    return std::any_of(urls.cbegin(), urls.cend(), DragClassification::isImageFile);
}
} // namespace

DragContents DragContents::of(const QMimeData &data)
{
    DragContents drag;
    // Left unset without a list, which differs from an empty list: containerAccepts() looks at the
    // image data only when urls is unset.
    if (data.hasUrls())
        drag.urls = data.urls();
    drag.hasTiff = data.hasFormat(QStringLiteral("image/tiff"));
    drag.hasPng = data.hasFormat(QStringLiteral("image/png"));
    return drag;
}

bool DragClassification::isImageFile(const QUrl &url)
{
    // Only the part after the last dot counts: "a.b.PNG" gives "png" and matches, "a.png.zip" does
    // not.
    return imageExtensions.contains(QFileInfo(url.path()).suffix().toLower());
}

bool DragClassification::goesToImageHandler(const DragContents &drag)
{
    return (drag.urls && anyImageFile(*drag.urls)) || drag.hasTiff || drag.hasPng;
}

bool DragClassification::containerAccepts(const DragContents &drag)
{
    if (drag.urls)
        return anyImageFile(*drag.urls);
    return drag.hasTiff || drag.hasPng;
}

ImageDropSources DragClassification::dropSources(const DragContents &drag)
{
    ImageDropSources sources;
    if (drag.urls && !drag.urls->isEmpty() && isImageFile(drag.urls->first()))
        sources.file = drag.urls->first();
    if (drag.hasTiff)
        sources.pasteboardImage = ImageDropSources::PasteboardImage::tiff;
    else if (drag.hasPng)
        sources.pasteboardImage = ImageDropSources::PasteboardImage::png;
    return sources;
}

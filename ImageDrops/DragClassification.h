#pragma once

#include <QList>
#include <QUrl>

#include <optional>

class QMimeData;

/// What a drag over the editor carries, as far as its drop rules look at it.
struct DragContents
{
    /// The URLs of the drag; none when it carries no URL list at all.
    std::optional<QList<QUrl>> urls;
    bool hasTiff = false;
    bool hasPng = false;

    /// Reads a drag's data: its URL list ("text/uri-list"), TIFF ("image/tiff") and PNG ("image/png").
    static DragContents of(const QMimeData &data);
};

/// The image data a drop on the editor tries, in order: the file first, then the pasteboard image.
struct ImageDropSources
{
    enum class PasteboardImage { none, tiff, png };

    /// The first URL of the drag, when it names an image file.
    std::optional<QUrl> file;
    /// The pasteboard's TIFF data, or else its PNG data.
    PasteboardImage pasteboardImage = PasteboardImage::none;

    friend bool operator==(const ImageDropSources &, const ImageDropSources &) = default;
};

/// Where drags over the editor go: image drags to the editor's container, which inserts an image block;
/// everything else (text, other files) to the text view's own handling.
namespace DragClassification {
/// Whether the URL's file extension, in any letter case, is one of the image kinds a drop takes: png, jpg,
/// jpeg, gif, tiff, bmp, heic, webp.
bool isImageFile(const QUrl &url);
/// Whether the text view hands the drag to the container: some URL names an image file, or the drag
/// carries TIFF or PNG data.
bool goesToImageHandler(const DragContents &drag);
/// Whether the container takes the drag: with a URL list, exactly when some URL names an image file (the
/// pasteboard's image data is then not looked at); without one, when it carries TIFF or PNG data.
bool containerAccepts(const DragContents &drag);
/// What the container reads when the drag is dropped. Only the first URL is tried: a drop makes one block.
ImageDropSources dropSources(const DragContents &drag);
} // namespace DragClassification

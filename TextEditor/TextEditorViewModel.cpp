/*
 * Holds the document being edited, the image selection, the caret's font size and the unsaved
 * flag, and signals each change. Typed text is taken lazily: textEdited just remembers the
 * editor's document, and takeEditedText converts it when document() is next called. Text set from
 * outside first discards such a pending edit, then emits textReplaced so that the editor reloads.
 * Style and size commands do not touch the text here; they are posted as notifications with this
 * object as sender. Image changes edit the stored list directly and then emit documentChanged.
 */
#include "TextEditor/TextEditorViewModel.h"

#include "Models/NumberText.h"
#include "Models/RichTextData.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <utility>

namespace {

QString pairText(double first, double second)
{
    return u'(' + floatText(first) + QStringLiteral(", ") + floatText(second) + u')';
}

} // namespace

TextEditorViewModel::TextEditorViewModel(FolivoDocument document, QObject *parent)
    : QObject(parent), m_document(std::move(document))
{
    // Only this view model's editor deselects its images: another window's caret leaves them alone.
    NotificationCenter::defaultCenter().observe(RichTextNotifications::deselectImages, this,
                                                [this](const Notification &notification) {
                                                    if (notification.object.data() != this)
                                                        return;
                                                    Log::line(QStringLiteral(
                                                        "[TextEditorViewModel] Received deselectImages notification"));
                                                    setSelectedImageId(std::nullopt);
                                                });
}

const FolivoDocument &TextEditorViewModel::document() const
{
    // Though const, this may first convert a pending edit, so reading the document after typing
    // costs a pass over the whole text.
    takeEditedText();
    return m_document;
}

void TextEditorViewModel::setDocument(FolivoDocument document)
{
    // The pending edit must go first. Otherwise a listener calling document() would have the new
    // text overwritten by the old editor contents.
    m_editedText.clear();
    m_document = std::move(document);
    Q_EMIT documentChanged();
    Q_EMIT textReplaced();
}

void TextEditorViewModel::setCurrentFontSize(double size)
{
    // Stopping at an equal value keeps a setter and the listener that calls it back from going
    // round in a loop; the other guarded setters do the same.
    if (m_currentFontSize == size)
        return;
    m_currentFontSize = size;
    Q_EMIT currentFontSizeChanged(size);
}

void TextEditorViewModel::setSelectedImageId(std::optional<QUuid> id)
{
    if (m_selectedImageId == id)
        return;
    m_selectedImageId = id;
    Q_EMIT selectedImageIdChanged();
}

void TextEditorViewModel::setHasUnsavedChanges(bool changed)
{
    if (m_hasUnsavedChanges == changed)
        return;
    m_hasUnsavedChanges = changed;
    Q_EMIT hasUnsavedChangesChanged(changed);
}

void TextEditorViewModel::setOnImageInsertRequested(ImageInsertCallback callback)
{
    m_onImageInsertRequested = std::move(callback);
    // Emitted on every call, even for the same callback, because std::function objects cannot be
    // compared with each other.
    Q_EMIT onImageInsertRequestedChanged();
}

void TextEditorViewModel::applyTextStyle(TextStyle style)
{
    // Passing this object as sender lets observers tell which editor is meant when several are
    // open, as the constructor does for deselectImages.
    NotificationCenter::defaultCenter().post(RichTextNotifications::applyTextStyle, this,
                                             {{RichTextNotifications::styleKey, QVariant::fromValue(style)}});
    markChanged();
}

void TextEditorViewModel::increaseFontSize()
{
    postFontSizeChange(true);
}

void TextEditorViewModel::decreaseFontSize()
{
    postFontSizeChange(false);
}

void TextEditorViewModel::postFontSizeChange(bool larger)
{
    NotificationCenter::defaultCenter().post(RichTextNotifications::changeTextFontSize, this,
                                             {{RichTextNotifications::largerKey, larger}});
    markChanged();
}

void TextEditorViewModel::insertImage(const QString &storageId, QSizeF size, QSizeF originalSize, QPointF position,
                                      double cornerRadius, const QString &altText)
{
    // Each insertion gets a fresh random id, so inserting the same storage id twice gives two
    // separate images. A pending text edit is left pending.
    m_document.images.append(ImageAttachmentModel(Uuid::random(), storageId, size, originalSize, position,
                                                  cornerRadius, altText, Clock::current().now()));
    Q_EMIT documentChanged();
    markChanged();
}

void TextEditorViewModel::deleteImage(const QUuid &id)
{
    m_document.images.removeIf([&id](const ImageAttachmentModel &image) { return image.id == id; });
    // Listeners run here while the deleted image may still be the selected one; the selection is
    // cleared just after. An unknown id removes nothing but still signals, unlike the update
    // methods, which return early.
    Q_EMIT documentChanged();
    if (m_selectedImageId == id)
        setSelectedImageId(std::nullopt);
    markChanged();
}

void TextEditorViewModel::selectImage(std::optional<QUuid> id)
{
    setSelectedImageId(id);
}

ImageAttachmentModel *TextEditorViewModel::firstImage(const QUuid &id)
{
    // Iterating by mutable reference makes the list detach from any shared copy, so documents
    // copied earlier keep their old values. The returned pointer is valid only until the list is
    // changed.
    for (ImageAttachmentModel &image : m_document.images)
        if (image.id == id)
            return &image;
    return nullptr;
}

void TextEditorViewModel::updateImageSize(const QUuid &id, QSizeF size)
{
    ImageAttachmentModel *image = firstImage(id);
    if (!image)
        return;
    // The write comes before the signal and the pointer is not used after it, since a listener
    // could alter the list and leave the pointer dangling.
    image->size = size;
    Q_EMIT documentChanged();
    markChanged();
    Log::line(QStringLiteral("[TextEditorViewModel] Updated image ") + Uuid::text(id) + QStringLiteral(" size to: ")
              + pairText(size.width(), size.height()));
}

void TextEditorViewModel::updateImagePosition(const QUuid &id, QPointF position)
{
    ImageAttachmentModel *image = firstImage(id);
    if (!image)
        return;
    image->position = position;
    Q_EMIT documentChanged();
    markChanged();
    Log::line(QStringLiteral("[TextEditorViewModel] Updated image ") + Uuid::text(id)
              + QStringLiteral(" position to: ") + pairText(position.x(), position.y()));
}

void TextEditorViewModel::updateImageCornerRadius(const QUuid &id, double cornerRadius)
{
    ImageAttachmentModel *image = firstImage(id);
    if (!image)
        return;
    image->cornerRadius = cornerRadius;
    Q_EMIT documentChanged();
    markChanged();
}

void TextEditorViewModel::updateImageAltText(const QUuid &id, const QString &altText)
{
    ImageAttachmentModel *image = firstImage(id);
    if (!image)
        return;
    image->altText = altText;
    Q_EMIT documentChanged();
    markChanged();
}

void TextEditorViewModel::updateText(const QTextDocumentFragment &text)
{
    // Clearing the pending edit keeps takeEditedText from replacing the new text with the
    // editor's.
    m_editedText.clear();
    m_document.attributedString = text;
    // Listeners to this first signal see the new rich text beside the old plain text; after the
    // second signal below both match. The text view reloads last, on textReplaced.
    Q_EMIT documentChanged();
    m_document.content.text = RichTextData::plainText(text);
    Q_EMIT documentChanged();
    Q_EMIT textReplaced();
    markChanged();
}

void TextEditorViewModel::textEdited(QTextDocument *editorText)
{
    // No conversion happens here, which keeps typing cheap: ten keystrokes followed by one call to
    // document() cost one conversion, unless a listener to the signal below asks for the document
    // sooner.
    m_editedText = editorText;
    Q_EMIT documentChanged();
    markChanged();
}

void TextEditorViewModel::takeEditedText() const
{
    if (!m_editedText)
        return;
    // The plain text is derived from the fragment just stored, so the two always describe the same
    // moment. Clearing the pointer afterwards makes further calls return at once until the next
    // edit.
    m_document.attributedString = QTextDocumentFragment(m_editedText.data());
    m_document.content.text = RichTextData::plainText(m_document.attributedString);
    m_editedText.clear();
}

void TextEditorViewModel::markSaved()
{
    // Only the flag changes; a pending edit stays pending until the document is read.
    setHasUnsavedChanges(false);
}

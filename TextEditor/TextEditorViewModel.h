#pragma once

#include "Core/TextStyle.h"
#include "Models/FolivoDocument.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QTextDocument>

#include <functional>
#include <optional>

/// The state of the rich-text editor: the open document, the font size the toolbar shows, the selected image
/// block and whether the document changed since it was last saved. Style and size commands reach this view
/// model's own editor through notifications that carry the view model as their object.
class TextEditorViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double currentFontSize READ currentFontSize WRITE setCurrentFontSize NOTIFY currentFontSizeChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges WRITE setHasUnsavedChanges NOTIFY
                   hasUnsavedChangesChanged)

public:
    /// Takes the image's bytes and its size.
    using ImageInsertCallback = std::function<void(const QByteArray &bytes, const QSizeF &size)>;

    explicit TextEditorViewModel(FolivoDocument document, QObject *parent = nullptr);

    /// The open document; an edit the editor reported is read from the editor's text first.
    const FolivoDocument &document() const;
    /// Always notifies.
    void setDocument(FolivoDocument document);
    /// The document's image blocks, without reading an edit the editor reported.
    const QList<ImageAttachmentModel> &images() const { return m_document.images; }

    double currentFontSize() const { return m_currentFontSize; }
    void setCurrentFontSize(double size);

    std::optional<QUuid> selectedImageId() const { return m_selectedImageId; }
    void setSelectedImageId(std::optional<QUuid> id);

    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }
    void setHasUnsavedChanges(bool changed);

    const ImageInsertCallback &onImageInsertRequested() const { return m_onImageInsertRequested; }
    /// Always notifies.
    void setOnImageInsertRequested(ImageInsertCallback callback);

    /// Asks this view model's editor for the style.
    void applyTextStyle(TextStyle style);
    void increaseFontSize();
    void decreaseFontSize();

    /// Appends a new image block (fresh id, created now; the corner radius limited to 0 to 24).
    void insertImage(const QString &storageId, QSizeF size, QSizeF originalSize, QPointF position,
                     double cornerRadius, const QString &altText);
    /// Removes every block with the id and clears the selection when it holds the id; marks changed even when no
    /// block had the id.
    void deleteImage(const QUuid &id);
    void selectImage(std::optional<QUuid> id);
    /// These change the first block with the id and mark changed; an id no block has changes nothing.
    void updateImageSize(const QUuid &id, QSizeF size);
    void updateImagePosition(const QUuid &id, QPointF position);
    /// Stores the radius as given, without limiting it.
    void updateImageCornerRadius(const QUuid &id, double cornerRadius);
    void updateImageAltText(const QUuid &id, const QString &altText);
    /// Stores the edited rich text and its plain text.
    void updateText(const QTextDocumentFragment &text);
    /// Takes an edit made in the editor's text: marks the document changed and notifies once. The rich text and
    /// its plain text are read from the editor's text when the document is next asked for (to be saved, say), so
    /// a keystroke copies nothing of a long document.
    void textEdited(QTextDocument *editorText);
    /// Reads an edit the editor reported into the document now; the editor's host calls it before the editor's
    /// text goes away.
    void takeEditedText() const;
    void markSaved();

Q_SIGNALS:
    void documentChanged();
    /// The text was set from outside the editor (another document, updateText): the editor shows it again.
    void textReplaced();
    void currentFontSizeChanged(double size);
    void selectedImageIdChanged();
    void hasUnsavedChangesChanged(bool changed);
    void onImageInsertRequestedChanged();

private:
    void postFontSizeChange(bool larger);
    /// The first block with the id; null when none has it.
    ImageAttachmentModel *firstImage(const QUuid &id);
    void markChanged() { setHasUnsavedChanges(true); }

    // The document's text lags behind the editor's until it is asked for: reading it fills them in.
    mutable FolivoDocument m_document;
    mutable QPointer<QTextDocument> m_editedText;
    double m_currentFontSize = 14.0;
    std::optional<QUuid> m_selectedImageId;
    bool m_hasUnsavedChanges = false;
    ImageInsertCallback m_onImageInsertRequested;
};

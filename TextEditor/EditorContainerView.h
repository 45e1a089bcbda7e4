#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AlignmentGuideView;
class EditorTextView;
class ImageAttachmentManager;
class TextEditorViewModel;

/// The rich-text editor as a host places it: the text view, a hidden transparent guide layer over it and the
/// image block views on top, kept in step with the view model. Image views start at the top-left corner. Image
/// drags onto it (or handed on by the text view) are read by the shared drop rule.
class EditorContainerView : public QWidget
{
    Q_OBJECT

public:
    /// Takes the image's bytes and the drop point in the container's coordinates.
    using ImageDropHandler = std::function<void(const QByteArray &bytes, const QPointF &point)>;

    explicit EditorContainerView(TextEditorViewModel *viewModel, QWidget *parent = nullptr);
    /// Leaves the last edit in the view model's document before the text view goes.
    ~EditorContainerView() override;

    EditorTextView *textView() const { return m_textView; }
    AlignmentGuideView *alignmentGuideView() const { return m_guides; }
    ImageAttachmentManager *imageManager() const { return m_imageManager; }

    /// Receives the data of an accepted drop; without one a drop is accepted and its data dropped.
    void setOnImageDropped(ImageDropHandler handler) { m_onImageDropped = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    /// Hands the text view to the image manager and wires the manager's reports; runs one turn after creation.
    void setupImageManager();
    /// Brings the image views in line with the document's images and the selected id.
    void updateImages();

    QPointer<TextEditorViewModel> m_viewModel;
    EditorTextView *m_textView;
    AlignmentGuideView *m_guides;
    ImageAttachmentManager *m_imageManager;
    ImageDropHandler m_onImageDropped;
};

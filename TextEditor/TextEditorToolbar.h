#pragma once

#include <QPointer>
#include <QToolBar>

class QAction;
class QLabel;
class TextEditorViewModel;

/// The toolbar of the rich-text editor for one view model: bold, italic, underline; larger and smaller with the
/// size at the caret; left, centred and right alignment; and "Insert Image", enabled while the host takes images.
/// It keeps no state: its buttons call the view model and its display follows the view model.
class TextEditorToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit TextEditorToolbar(TextEditorViewModel *viewModel, QWidget *parent = nullptr);

    /// The whole points of a size followed by "pt": 13.7 shows as "13pt".
    static QString sizeText(double points);

    QAction *insertImageAction() const { return m_insertImage; }
    QLabel *sizeLabel() const { return m_sizeLabel; }

    /// Hands the file's bytes and its size in pixels to the view model's image callback as it is now; a file that
    /// cannot be read or holds no image does nothing.
    void insertImageFile(const QString &path);

private:
    QAction *addCommand(const QString &icon, const QString &help, const QList<QKeySequence> &shortcuts);
    /// Opens a file dialog without blocking; the callback set at the press receives the chosen image.
    void chooseImageFile();

    QPointer<TextEditorViewModel> m_viewModel;
    QLabel *m_sizeLabel;
    QAction *m_insertImage;
};

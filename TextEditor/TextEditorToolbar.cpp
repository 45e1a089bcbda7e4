/*
 * Turns button presses and window shortcuts into calls on one view model, and keeps the size label
 * and the image button in step with its signals. Style and size commands go straight to the view
 * model. The image command opens a dialog, reads the chosen file whole, checks that it decodes and
 * hands the bytes with the pixel size to the host's callback. The constructor needs a live view
 * model, since it reads the font size and the callback at once; later uses allow for its having
 * gone.
 */
#include "TextEditor/TextEditorToolbar.h"

#include "TextEditor/TextEditorViewModel.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>

#include <cmath>

namespace {

constexpr int sizeLabelWidth = 32;

/// The image file's bytes and size in pixels; none when it cannot be read or is no image.
std::optional<std::pair<QByteArray, QSizeF>> imageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // Decoding from memory means that the bytes handed on are exactly those that were checked,
    // without a second read of the file. With no file name to go by, the reader recognises the
    // format from the content. An 800 by 600 picture gives its unchanged file bytes and the size
    // (800, 600).
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage image = QImageReader(&buffer).read();
    if (image.isNull())
        return std::nullopt;
    return std::pair{bytes, QSizeF(image.size())};
}

QKeySequence control(QKeyCombination key)
{
    // Qt maps this modifier to the Command key on macOS and to Ctrl elsewhere.
    return QKeySequence(Qt::CTRL | key);
}

} // namespace

TextEditorToolbar::TextEditorToolbar(TextEditorViewModel *viewModel, QWidget *parent)
    : QToolBar(parent), m_viewModel(viewModel), m_sizeLabel(new QLabel(this))
{
    // Builds a slot for one style. The inner lambda copies the style, as it outlives this call,
    // and checks the view model at each press.
    const auto style = [this](TextStyle textStyle) {
        return [this, textStyle] {
            if (m_viewModel)
                m_viewModel->applyTextStyle(textStyle);
        };
    };
    connect(addCommand(QStringLiteral("format-text-bold"), tr("Bold"), {control(Qt::Key_B)}), &QAction::triggered,
            this, style(TextStyle::bold));
    connect(addCommand(QStringLiteral("format-text-italic"), tr("Italic"), {control(Qt::Key_I)}),
            &QAction::triggered, this, style(TextStyle::italic));
    connect(addCommand(QStringLiteral("format-text-underline"), tr("Underline"), {control(Qt::Key_U)}),
            &QAction::triggered, this, style(TextStyle::underline));
    addSeparator();
    // The size commands connect straight to the view model, so Qt drops these connections when it
    // is destroyed and no check is needed.
    connect(addCommand(QStringLiteral("zoom-in"), tr("Increase Font Size"), {control(Qt::Key_Equal)}),
            &QAction::triggered, viewModel, &TextEditorViewModel::increaseFontSize);
    connect(addCommand(QStringLiteral("zoom-out"), tr("Decrease Font Size"), {control(Qt::Key_Minus)}),
            &QAction::triggered, viewModel, &TextEditorViewModel::decreaseFontSize);
    // The fixed width keeps the buttons after the label in place when its text changes length, say
    // from 9pt to 12pt.
    m_sizeLabel->setFixedWidth(sizeLabelWidth);
    m_sizeLabel->setAlignment(Qt::AlignCenter);
    m_sizeLabel->setForegroundRole(QPalette::PlaceholderText);
    m_sizeLabel->setText(sizeText(viewModel->currentFontSize()));
    addWidget(m_sizeLabel);
    addSeparator();
    // On X11 the braces and the bar arrive with Shift held, so each also answers with Shift.
    connect(addCommand(QStringLiteral("format-justify-left"), tr("Align Left"),
                       {control(Qt::Key_BraceLeft), control(Qt::SHIFT | Qt::Key_BraceLeft)}),
            &QAction::triggered, this, style(TextStyle::alignLeft));
    connect(addCommand(QStringLiteral("format-justify-center"), tr("Align Center"),
                       {control(Qt::Key_Bar), control(Qt::SHIFT | Qt::Key_Bar)}),
            &QAction::triggered, this, style(TextStyle::alignCenter));
    connect(addCommand(QStringLiteral("format-justify-right"), tr("Align Right"),
                       {control(Qt::Key_BraceRight), control(Qt::SHIFT | Qt::Key_BraceRight)}),
            &QAction::triggered, this, style(TextStyle::alignRight));
    addSeparator();
    m_insertImage = addCommand(QStringLiteral("insert-image"), tr("Insert Image"), {control(Qt::SHIFT | Qt::Key_P)});
    connect(m_insertImage, &QAction::triggered, this, &TextEditorToolbar::chooseImageFile);
    // The signal connected below reports later changes only, so the starting state has to be read
    // here. An empty callback converts to false and disables the button.
    m_insertImage->setEnabled(bool(viewModel->onImageInsertRequested()));

    connect(viewModel, &TextEditorViewModel::currentFontSizeChanged, this,
            [this](double size) { m_sizeLabel->setText(sizeText(size)); });
    connect(viewModel, &TextEditorViewModel::onImageInsertRequestedChanged, this,
            [this] { m_insertImage->setEnabled(m_viewModel && m_viewModel->onImageInsertRequested()); });
}

QString TextEditorToolbar::sizeText(double points)
{
    // Truncating instead of rounding means 11.99 shows as "11pt".
    return QString::number(qint64(std::trunc(points))) + QStringLiteral("pt");
}

QAction *TextEditorToolbar::addCommand(const QString &icon, const QString &help, const QList<QKeySequence> &shortcuts)
{
    QAction *action = addAction(QIcon::fromTheme(icon), help);
    action->setToolTip(help);
    action->setShortcuts(shortcuts);
    // The shortcuts work while the toolbar's window is active, even though the focus is usually in
    // the text and not on the toolbar.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

void TextEditorToolbar::chooseImageFile()
{
    // The action may be triggered after the view model has gone or the callback was cleared, and
    // then no dialog opens.
    if (!m_viewModel || !m_viewModel->onImageInsertRequested())
        return;
    auto *dialog = new QFileDialog(this, tr("Insert Image"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(tr("Images (*.png *.jpg *.jpeg *.gif *.tiff *.tif *.bmp *.heic *.webp)"));
    // A copy is taken because the dialog stays open after this method returns. Replacing the
    // callback or destroying the view model in the meantime does not affect what the lambda calls.
    const TextEditorViewModel::ImageInsertCallback callback = m_viewModel->onImageInsertRequested();
    connect(dialog, &QFileDialog::fileSelected, this, [callback](const QString &path) {
        if (const auto image = imageFile(path))
            callback(image->first, image->second);
    });
    // Returns at once. The result arrives through fileSelected, which is not emitted on cancel,
    // and the dialog deletes itself when it closes.
    dialog->open();
}

void TextEditorToolbar::insertImageFile(const QString &path)
{
    if (!m_viewModel || !m_viewModel->onImageInsertRequested())
        return;
    // Unlike the dialog path, this looks the callback up at the moment of the call, after the file
    // has been read.
    if (const auto image = imageFile(path))
        m_viewModel->onImageInsertRequested()(image->first, image->second);
}

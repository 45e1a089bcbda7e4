/*
 * Lays out the prompt popover and carries one submission at a time from the field to the caller's
 * action. Return and the button both reach submit, which raises the processing flag and starts a
 * coroutine; when the action returns, the coroutine lowers the flag and asks for closing, provided
 * the view still exists. Button, progress bar and opacity are derived from the prompt and the flag
 * in updateSubmitButton, so each change of either must end there.
 */
#include "app/suggestions/InlineEditView.h"

#include "app/suggestions/CardStyle.h"

#include "Components/KorvexTextField.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace CardStyle;

namespace {
constexpr int previewPadding = 8;
// 350 less two insets of 16 and two paddings of 8 leaves 302 pixels, the width at which the
// preview is wrapped.
constexpr int previewWidth = InlineEditView::viewWidth - 2 * InlineEditView::inset - 2 * previewPadding;
} // namespace

InlineEditView::InlineEditView(const QString &selectedText, SubmitAction onSubmit, QWidget *parent)
    : QWidget(parent)
    , m_selectedText(selectedText)
    , m_onSubmit(std::move(onSubmit))
    , m_field(new KorvexTextField(tr("Ask AI to write or edit..."), false))
    , m_submit(new QPushButton(tr("Submit")))
    , m_progress(new QProgressBar)
{
    setFixedWidth(viewWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(16);

    // The local variable hides the method of the same name, hence the explicit this.
    auto *title = new QLabel(this->title());
    title->setObjectName(QStringLiteral("title"));
    title->setFont(scaled(font(), 1.0, QFont::Bold));
    layout->addWidget(title);

    if (!m_selectedText.isEmpty()) {
        m_preview = new QLabel(previewText());
        m_preview->setObjectName(QStringLiteral("selectionPreview"));
        // Without this, QLabel could take a selection that contains tags for rich text and render
        // it.
        m_preview->setTextFormat(Qt::PlainText);
        m_preview->setFont(scaled(font(), 0.85));
        m_preview->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: %2px; border: 1px solid %3; "
                                                "border-radius: 8px; }")
                                     .arg(colorName(palette().color(QPalette::PlaceholderText)))
                                     .arg(previewPadding)
                                     .arg(colorName(palette().color(QPalette::Mid))));
        layout->addWidget(m_preview);
    }

    layout->addWidget(m_field);
    connect(m_field, &KorvexTextField::returnPressed, this, &InlineEditView::submit);
    connect(m_field, &KorvexTextField::textChanged, this, &InlineEditView::updateSubmitButton);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    // An empty range makes the bar a busy indicator, as the action reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(16, 16);
    m_progress->hide();
    actions->addWidget(m_progress);
    m_submit->setAutoDefault(false);
    m_submit->setFocusPolicy(Qt::NoFocus);
    m_submit->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                           "padding: 4px 12px; } QPushButton:disabled { background: %2; }")
                                .arg(colorName(blue), colorName(blue, 0.4)));
    // Must be in place before the first updateSubmitButton call, which casts the button's effect
    // to this type without a check.
    m_submit->setGraphicsEffect(new QGraphicsOpacityEffect(m_submit));
    connect(m_submit, &QPushButton::clicked, this, &InlineEditView::submit);
    actions->addWidget(m_submit);
    layout->addLayout(actions);
    updateSubmitButton();
}

QString InlineEditView::title() const
{
    return m_selectedText.isEmpty() ? tr("Generate text") : tr("Edit selection");
}

QString InlineEditView::previewText() const
{
    return firstLines(m_selectedText, scaled(font(), 0.85), previewWidth, previewLines);
}

QString InlineEditView::prompt() const
{
    return m_field->text();
}

void InlineEditView::submit()
{
    // Return arrives here even while the button is disabled, so the conditions are tested again.
    if (prompt().isEmpty() || m_processing)
        return;
    // Raised before the action starts, because the coroutine runs at once and may even finish
    // inside the next call.
    setProcessing(true);
    runSubmit(this, m_onSubmit, prompt());
}

// Static, with its arguments taken by value: they live in the coroutine's frame, so the action and
// the guarded pointer stay usable after the view is destroyed.
QCoro::Task<void> InlineEditView::runSubmit(QPointer<InlineEditView> view, SubmitAction action, QString prompt)
{
    // The action runs to its end even when the popover was dismissed meanwhile.
    co_await action(std::move(prompt));
    if (view)
        view->finishSubmit();
}

void InlineEditView::finishSubmit()
{
    // Lowered first, so that a handler of closeRequested finds the view idle.
    setProcessing(false);
    Q_EMIT closeRequested();
}

void InlineEditView::setProcessing(bool processing)
{
    if (processing == m_processing)
        return;
    m_processing = processing;
    updateSubmitButton();
    Q_EMIT processingChanged(processing);
}

void InlineEditView::updateSubmitButton()
{
    m_submit->setEnabled(!prompt().isEmpty() && !m_processing);
    m_progress->setVisible(m_processing);
    static_cast<QGraphicsOpacityEffect *>(m_submit->graphicsEffect())->setOpacity(m_processing ? 0.6 : 1.0);
}

QString InlineEditView::firstLines(const QString &text, const QFont &font, int width, int lines)
{
    QString laidOut = text;
    // QTextLayout breaks a line at a line separator, not at a newline. One unit replaces one unit,
    // so the layout's offsets also fit the original text.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    layout.beginLayout();
    QStringList shown;
    for (QTextLine line = layout.createLine(); line.isValid() && shown.size() < lines; line = layout.createLine()) {
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        // A line's length includes the break that ends it; left in, it would double with the join.
        // "a\nb" gives "a\n" and "b", shown as "a\nb" again. Soft wraps also become newlines in
        // the result.
        if (piece.endsWith(u'\n'))
            piece.chop(1);
        shown.append(piece);
    }
    layout.endLayout();
    return shown.join(u'\n');
}

void InlineEditView::paintEvent(QPaintEvent *)
{
    paintCard(*this, 16);
}

void InlineEditView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Typing goes straight into the prompt.
    m_field->input()->setFocus();
}

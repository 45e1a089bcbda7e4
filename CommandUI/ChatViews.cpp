/*
 * Builds and paints the widgets of the chat panel: answers, the user's bubble, the history toggle
 * and the input row. Small helpers make the labels, tinted cards and layouts, and the two answer
 * widgets fill themselves once in their constructors, showing card, text and error in that order.
 * In the input row, Return and the send button both end in trySend, while showSendState redraws
 * the button from the loading flag and the text. Two timers drive the animations, but the phase is
 * computed from elapsed time, so late ticks do not slow them.
 */
#include "CommandUI/ChatViews.h"

#include "CommandUI/CommandDesign.h"
#include "CommandUI/PanelLayout.h"
#include "CommandUI/SymbolIcons.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using namespace CommandDesign;

namespace {
const QColor green(52, 168, 83);
const QColor red(217, 48, 37);
/// Repaints of the dots and the send symbol's pulse, about 30 a second.
constexpr int frameMsecs = 33;
// A swing is one growth or one shrink, so a dot repeats after a second; each dot trails the one
// before it by 0.15 s.
constexpr double dotSwingSeconds = 0.5;
constexpr double dotDelaySeconds = 0.15;
/// One swell or fading of the loading send symbol.
constexpr double pulseSeconds = 1.0;

// Replaces the colour's alpha instead of scaling it. A caller that wants to weaken an already
// translucent colour multiplies by its alphaF() first, as the history toggle does.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Maps 0..1 onto 0..1, slow at both ends: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
// The two halves meet at 0.5, so there is no jump.
double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
                  bool selectable = true)
{
    auto *label = new QLabel(text, parent);
    // Without this, QLabel guesses the format, and a message that looks like markup would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel *symbol(const QString &name, int size, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The picture is made for the parent's pixel ratio at this moment; it is not redrawn if the
    // widget later moves to a screen with another ratio.
    label->setPixmap(SymbolIcons::pixmap(name, size, colour, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

/// A rounded block filled with a tinted colour and, when stroked, outlined in it.
class TintedBlock : public QWidget
{
public:
    TintedBlock(QColor fill, QColor stroke, qreal radius, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_stroke(stroke), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A one-pixel pen is centred on its path. Insetting by half a pixel puts the outline on
        // whole pixels and keeps it from being cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.fillPath(path, m_fill);
        // An invalid colour, as made by QColor(), means no outline.
        if (m_stroke.isValid())
            painter.strokePath(path, QPen(m_stroke, 1));
    }

private:
    QColor m_fill;
    QColor m_stroke;
    qreal m_radius;
};

QHBoxLayout *blockRow(QWidget *block, int spacing)
{
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(commandLength12, commandLength12, commandLength12, commandLength12);
    row->setSpacing(spacing);
    return row;
}

// The labels belong to the block, but the returned layout has no owner yet: the caller must add it
// to the block's own layout, which then takes it over.
QVBoxLayout *titles(const ActionConfirmation &card, const QFont &subtitleFont, QWidget *block, bool oneLine)
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(card.title, commandMedium14(), commandLabel(block->palette()), block, false));
    if (card.subtitle) {
        QLabel *subtitle = textLabel(*card.subtitle, subtitleFont, commandSecondaryLabel(block->palette()), block,
                                     false);
        // oneLine only turns wrapping off; the text is not shortened, so a long subtitle asks for
        // its full width.
        subtitle->setWordWrap(!oneLine);
        texts->addWidget(subtitle);
    }
    return texts;
}

/// The history entry's card: a green check beside the title and subtitle, on a green tint.
QWidget *confirmationCard(const ActionConfirmation &card, QWidget *parent)
{
    auto *block = new TintedBlock(withAlpha(green, 0.1), QColor(), commandLength8, parent);
    block->setObjectName(QStringLiteral("confirmationCard"));
    QHBoxLayout *row = blockRow(block, commandLength8);
    row->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), 16, green, block));
    // The stretch of 1 gives the text all the width the symbol leaves.
    row->addLayout(titles(card, commandRegular12(), block, false), 1);
    return block;
}

/// The history entry's error: a red triangle beside the message, on a red tint.
QWidget *errorCard(const QString &error, QWidget *parent)
{
    auto *block = new TintedBlock(withAlpha(red, 0.1), QColor(), commandLength8, parent);
    block->setObjectName(QStringLiteral("errorRow"));
    QHBoxLayout *row = blockRow(block, commandLength8);
    row->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 14, red, block));
    row->addWidget(textLabel(error, commandRegular12(), withAlpha(red, 0.9), block, false), 1);
    return block;
}

/// The current exchange's card: a check on a green circle beside the title and one line of subtitle.
QWidget *exchangeCard(const ActionConfirmation &card, QWidget *parent)
{
    auto *block = new TintedBlock(withAlpha(green, 0.08), withAlpha(green, 0.2), commandLength12, parent);
    block->setObjectName(QStringLiteral("confirmationCard"));
    QHBoxLayout *row = blockRow(block, 10);
    auto *check = new QLabel(block);
    check->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark"), 14, green, block->devicePixelRatioF()));
    check->setAlignment(Qt::AlignCenter);
    check->setFixedSize(28, 28);
    // HexArgb writes the alpha into the colour name, which the plain name would drop. The radius
    // of 14 is half the fixed 28, which makes the square a circle; change both together.
    check->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;")
                             .arg(withAlpha(green, 0.15).name(QColor::HexArgb)));
    row->addWidget(check);
    row->addLayout(titles(card, commandRegular12(), block, true), 1);
    return block;
}

/// The current exchange's error: a triangle beside the message in the secondary colour.
QWidget *exchangeError(const QString &error, QWidget *parent)
{
    auto *block = new TintedBlock(withAlpha(red, 0.08), QColor(), commandLength12, parent);
    block->setObjectName(QStringLiteral("errorRow"));
    QHBoxLayout *row = blockRow(block, 10);
    row->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 14, withAlpha(red, 0.8), block));
    // This text can be selected with the mouse, unlike the one in errorCard, which passes false.
    row->addWidget(textLabel(error, commandFont(13), commandSecondaryLabel(block->palette()), block), 1);
    return block;
}

// The layout is installed on the owner at once, so a widget can be given only one column.
QVBoxLayout *column(QWidget *owner, int spacing, int padding)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    return layout;
}
} // namespace

// The timer is only prepared here and starts with the first showEvent. Each tick just asks for a
// repaint; paintEvent works out the dots' phase itself.
TypingIndicator::TypingIndicator(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(sizeHint());
    m_timer->setInterval(frameMsecs);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// Gives a dot's size as 0..1. At 0.6 s dot 0 has done 1.2 swings: the second runs backwards, so
// 0.2 becomes 0.8 and eases to 0.92. Dot 2 stays at 0 until 0.3 s have passed.
double TypingIndicator::dotProgress(int index, double elapsedSeconds)
{
    const double running = elapsedSeconds - index * dotDelaySeconds;
    if (running <= 0)
        return 0;
    const double swings = running / dotSwingSeconds;
    const double within = swings - std::floor(swings);
    // Every second swing runs backwards, so the dot shrinks as smoothly as it grew.
    const bool backwards = int(std::floor(swings)) % 2 == 1;
    return easeInOut(backwards ? 1 - within : within);
}

double TypingIndicator::phaseSeconds() const
{
    return m_shown.isValid() ? m_shown.elapsed() / 1000.0 : 0;
}

void TypingIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The clock starts only once, so an indicator that is hidden and shown again goes on in its
    // rhythm instead of starting over.
    if (!m_shown.isValid())
        m_shown.start();
    m_timer->start();
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double elapsed = phaseSeconds();
    const QColor dot = commandTertiaryLabel(palette());
    for (int index = 0; index < 3; ++index) {
        const double progress = dotProgress(index, elapsed);
        // The radius runs from 1.8 to 3 and the opacity from 0.4 to 1. With centres at 3, 13 and
        // 23, fully grown dots span 0 to 6, 10 to 16 and 20 to 26, which leaves gaps of 4.
        const double radius = 3 * (0.6 + 0.4 * progress);
        painter.setOpacity(0.4 + 0.6 * progress);
        painter.setBrush(dot);
        painter.drawEllipse(QPointF(3 + index * 10, height() / 2.0), radius, radius);
    }
}

SpacedText::SpacedText(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The label is rich text only for the sake of line spacing, which QLabel does not offer for
    // plain text; setPlainText keeps the content literal.
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setPlainText(text);
}

void SpacedText::setPlainText(const QString &text)
{
    m_plainText = text;
    // Escaping is what keeps characters such as "<" and "&" visible in a rich text label. pre-wrap
    // preserves line breaks and runs of spaces, and the line distance adds 3 pixels between lines.
    // The unescaped text stays in m_plainText.
    setText(QStringLiteral("<div style=\"white-space: pre-wrap; line-height: 3px; "
                           "-qt-line-height-type: line-distance;\">%1</div>")
                .arg(text.toHtmlEscaped()));
}

ChatResponseView::State ChatResponseView::stateFor(const std::optional<ChatResponse> &response, bool isLoading,
                                                   const QString &streamingText)
{
    // Loading comes first, so an earlier response passed along with a running request is not
    // shown. An empty stream means that no text has arrived yet.
    if (isLoading)
        return streamingText.isEmpty() ? State::thinking : State::streaming;
    return response ? State::finalResponse : State::nothing;
}

ChatResponseView::ChatResponseView(const std::optional<ChatResponse> &response, bool isLoading,
                                   const QString &streamingText, QWidget *parent)
    : QWidget(parent)
{
    switch (stateFor(response, isLoading, streamingText)) {
    case State::thinking: {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(commandLength16, commandLength16, commandLength16, commandLength16);
        row->setSpacing(commandLength8);
        row->addWidget(new TypingIndicator(this));
        row->addWidget(textLabel(QStringLiteral("Thinking..."), commandRegular12(), commandTertiaryLabel(palette()),
                                 this, false),
                       1);
        break;
    }
    case State::streaming: {
        QVBoxLayout *layout = column(this, commandLength8, commandLength16);
        auto *text = new SpacedText(streamingText, this);
        text->setFont(commandFont(14));
        layout->addWidget(text);
        layout->addWidget(new TypingIndicator(this));
        break;
    }
    // The response can be dereferenced here because stateFor gives this state only when there is
    // one. Each part is optional, and an empty text adds no widget, so a card alone leaves no gap
    // below it.
    case State::finalResponse: {
        QVBoxLayout *layout = column(this, commandLength12, commandLength16);
        if (response->actionConfirmation)
            layout->addWidget(confirmationCard(*response->actionConfirmation, this));
        if (!response->text.isEmpty()) {
            auto *text = new SpacedText(response->text, this);
            text->setFont(commandFont(14));
            layout->addWidget(text);
        }
        if (response->error)
            layout->addWidget(errorCard(*response->error, this));
        break;
    }
    // Nothing to show still leaves a layout with its padding, so the view keeps a small height of
    // its own.
    case State::nothing:
        column(this, 0, commandLength16);
        break;
    }
}

// Has the same order as the final response above, but uses the outlined card and no outer padding,
// so the spacing around it is up to the parent.
AnswerBlocks::AnswerBlocks(const ChatResponse &response, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *layout = column(this, commandLength8, 0);
    if (response.actionConfirmation)
        layout->addWidget(exchangeCard(*response.actionConfirmation, this));
    if (!response.text.isEmpty()) {
        auto *text = new SpacedText(response.text, this);
        text->setObjectName(QStringLiteral("responseText"));
        text->setFont(commandFont(14));
        layout->addWidget(text);
    }
    if (response.error)
        layout->addWidget(exchangeError(*response.error, this));
}

namespace {
constexpr int toggleSymbolSize = 11;
constexpr int toggleSpacing = 4;
// sizeHint adds this padding and paintEvent takes it off again. Both must use the same value, or
// the text would not fit the capsule.
constexpr QMargins togglePadding(8, 4, 8, 4);
} // namespace

HistoryToggle::HistoryToggle(QWidget *parent) : QAbstractButton(parent)
{
    setFont(commandFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("History"));
    // The fixed policy makes sizeHint the actual size, which is why showHistory has to call
    // updateGeometry whenever the text changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HistoryToggle::showHistory(bool expanded, qsizetype exchanges)
{
    m_expanded = expanded;
    // While open, the chevron alone; while closed, the clock and the count.
    setText(expanded ? QString() : QString::asprintf("%lld", static_cast<long long>(exchanges)));
    updateGeometry();
    update();
}

QString HistoryToggle::symbol() const
{
    return m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("clock.arrow.circlepath");
}

// If the count is 14 pixels wide and the font 13 high, the content is 11 + 4 + 14 = 29 by 13, and
// the padding makes it 45 by 21. Without text the width is 11 + 16 = 27.
QSize HistoryToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = toggleSymbolSize;
    if (!text().isEmpty())
        width += toggleSpacing + metrics.horizontalAdvance(text());
    const int height = std::max(toggleSymbolSize, metrics.height());
    return QSize(width, height).grownBy(togglePadding);
}

void HistoryToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tertiary = commandTertiaryLabel(palette());
    // A capsule of the tertiary colour at a tenth of its strength.
    QPainterPath capsule;
    const QRectF bounds(rect());
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, withAlpha(tertiary, tertiary.alphaF() * 0.1));
    const QRect content = rect().marginsRemoved(togglePadding);
    // The symbol is 11 high, so starting 5 above the middle row leaves 5 below it and centres the
    // picture.
    const QRect icon(content.left(), content.center().y() - toggleSymbolSize / 2, toggleSymbolSize,
                     toggleSymbolSize);
    painter.drawPixmap(icon, SymbolIcons::pixmap(symbol(), toggleSymbolSize, tertiary, devicePixelRatioF()));
    // An empty text marks the open state, in which the chevron stands alone.
    if (text().isEmpty())
        return;
    painter.setPen(tertiary);
    painter.setFont(font());
    painter.drawText(content.adjusted(toggleSymbolSize + toggleSpacing, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

UserBubble::UserBubble(const QString &message, QWidget *parent)
    : QWidget(parent), m_label(textLabel(message, commandFont(14), QColor(255, 255, 255, 242), this))
{
    m_label->setObjectName(QStringLiteral("userMessage"));
    // White on the grey bubble over a dark panel; the palette's text colour over a light one, where white fades.
    if (palette().color(QPalette::Window).lightness() >= 128)
        m_label->setPalette(palette());
    // 372 is the bubble's 400 less the 14 of margin on either side. setMessage uses the same sum
    // as its upper bound, so the three numbers have to change together.
    m_label->setMaximumWidth(400 - 28);
    // The label already holds the message; this call is needed for the minimum width, which
    // textLabel does not set.
    setMessage(message);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(m_label);
    setMaximumWidth(400);
}

void UserBubble::setMessage(const QString &message)
{
    m_label->setText(message);
    // A wrapping label asks for little width; a short message stays on one line.
    m_label->setMinimumWidth(std::min(m_label->fontMetrics().horizontalAdvance(message) + 2, 400 - 28));
}

void UserBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from corner to corner and is rebuilt from the current size at each paint,
    // so it follows a bubble that grows.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withAlpha(Qt::gray, 0.4));
    gradient.setColorAt(1, withAlpha(Qt::gray, 0.3));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(path, gradient);
}

ChatInputField::ChatInputField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("commandInput"));
    setPlaceholderText(QStringLiteral("Ask anything..."));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the field instead of typing a tab character.
    setTabChangesFocus(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    // fitLines counts lines and the widget's margins only; a document margin would add height that
    // it does not know of.
    document()->setDocumentMargin(0);
    setFont(commandRegular18());
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInputField::fitLines);
    // Setting up an empty field reports no text change, so the first height is set by hand. It
    // comes after setFont because the line spacing depends on the font.
    fitLines();
}

QSize ChatInputField::sizeHint() const
{
    // fitLines fixes the height, so the maximum height is the current height and the hint follows
    // the number of lines.
    return {QPlainTextEdit::sizeHint().width(), maximumHeight()};
}

void ChatInputField::fitLines()
{
    // The document of a plain text edit measures its height in lines. One line fills what the compact bar
    // leaves inside the row's padding, so that the bar alone is the compact height; each further line adds its
    // spacing.
    const int lines = int(document()->size().height());
    // An empty field still gets one line, and growth ends at five: with 7 lines the height is the
    // first line plus four line spacings, and the scroll bar appears.
    const int shown = std::clamp(lines, 1, 5);
    const QMargins margins = contentsMargins();
    const int firstLine = int(PanelLayout::compactHeight) - 2 * commandLength12 - margins.top() - margins.bottom();
    setFixedHeight(firstLine + fontMetrics().lineSpacing() * (shown - 1) + margins.top() + margins.bottom());
    setVerticalScrollBarPolicy(lines > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Return and Enter ask to send, while with Shift they reach the base class, which inserts a line
// break. The signal goes out even for an empty or read-only field; trySend does the filtering.
void ChatInputField::keyPressEvent(QKeyEvent *event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT sendRequested();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

ChatInputView::ChatInputView(QWidget *parent)
    : QWidget(parent)
    , m_field(new ChatInputField(this))
    , m_send(new QToolButton(this))
    , m_close(new QToolButton(this))
    , m_pulse(new QTimer(this))
{
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setAutoRaise(true);
    m_send->setIconSize(QSize(commandLength24, commandLength24));
    // Plain buttons: the symbol alone, with no frame around it.
    m_send->setFixedSize(commandLength24, commandLength24);
    m_close->setObjectName(QStringLiteral("inputCloseButton"));
    m_close->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), commandLength20,
                                               commandTertiaryLabel(palette()), devicePixelRatioF())));
    m_close->setIconSize(QSize(commandLength20, commandLength20));
    m_close->setFixedSize(commandLength20, commandLength20);
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(commandLength16, commandLength12, commandLength16, commandLength12);
    row->setSpacing(commandLength12);
    // Only the field has a stretch, so it takes the width that the two buttons leave, also when
    // the close button is hidden.
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    m_pulse->setInterval(frameMsecs);
    connect(m_pulse, &QTimer::timeout, this, &ChatInputView::showSendState);
    connect(m_field, &ChatInputField::sendRequested, this, &ChatInputView::trySend);
    connect(m_field, &QPlainTextEdit::textChanged, this, &ChatInputView::showSendState);
    connect(m_send, &QToolButton::clicked, this, &ChatInputView::trySend);
    connect(m_close, &QToolButton::clicked, this, &ChatInputView::closeRequested);
    // Gives the button its first icon and disables it, since the field starts out empty.
    showSendState();
}

QString ChatInputView::sendSymbol() const
{
    return m_loading ? QStringLiteral("ellipsis") : QStringLiteral("arrow.up.circle.fill");
}

void ChatInputView::setLoading(bool loading)
{
    // A repeated call must not get past this point, as it would restart the clock and make the
    // pulse jump back to full strength.
    if (m_loading == loading)
        return;
    m_loading = loading;
    // The text stays visible while loading but cannot be edited.
    m_field->setReadOnly(loading);
    if (loading) {
        // The clock has to run before showSendState below, which reads the elapsed time as soon as
        // m_loading is true.
        m_pulseClock.start();
        m_pulse->start();
    } else {
        m_pulse->stop();
    }
    showSendState();
}

void ChatInputView::setCloseButtonShown(bool shown)
{
    m_close->setVisible(shown);
}

// Derives the button's whole look from the current state, so it can be called at any time: on each
// text change, on each pulse tick and when loading starts or ends. Text of white space alone
// counts as empty.
void ChatInputView::showSendState()
{
    const bool ready = !m_loading && !m_field->toPlainText().trimmed().isEmpty();
    m_send->setEnabled(ready);
    QColor colour = ready ? commandAccent(palette()) : commandTertiaryLabel(palette());
    if (m_loading) {
        // The loading symbol pulses: it fades to a third and back, once a second each way.
        const double swings = m_pulseClock.elapsed() / 1000.0 / pulseSeconds;
        const double within = swings - std::floor(swings);
        // Even swings fade and odd ones recover. At 0 s the strength is 1 and the factor 1; at 0.5
        // s the strength is 0.5 and the factor 0.35 + 0.325 = 0.675; at 1 s the strength is 0 and
        // the factor 0.35.
        const double strength = int(std::floor(swings)) % 2 == 0 ? 1 - within : within;
        colour.setAlphaF(float(colour.alphaF() * (0.35 + 0.65 * easeInOut(strength))));
    }
    const QPixmap picture = SymbolIcons::pixmap(sendSymbol(), commandLength24, colour, devicePixelRatioF());
    // The disabled look is the tertiary colour chosen above, not the style's greyed copy of it.
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Disabled);
    m_send->setIcon(icon);
}

void ChatInputView::trySend()
{
    const QString text = m_field->toPlainText().trimmed();
    // The loading check is needed although the field is read-only then, because the key handler
    // still asks to send on Return. The signal carries the trimmed text, and the field itself is
    // left unchanged.
    if (m_loading || text.isEmpty())
        return;
    Q_EMIT sendRequested(text);
}

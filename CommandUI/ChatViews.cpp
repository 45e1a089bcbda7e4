#include "CommandUI/ChatViews.h"

#include "CommandUI/SymbolIcons.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace {
const QColor green(52, 168, 83);
const QColor red(217, 48, 37);

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QLabel *textLabel(const QString &text, int pointSize, QWidget *parent, QPalette::ColorRole role = QPalette::Text)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setForegroundRole(role);
    return label;
}

/// A rounded block filled with a tinted colour, holding a glyph and texts.
class TintedBlock : public QWidget
{
public:
    TintedBlock(QColor tint, bool stroked, QWidget *parent) : QWidget(parent), m_tint(tint), m_stroked(stroked) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, withAlpha(m_tint, 0.08));
        if (m_stroked)
            painter.strokePath(path, QPen(withAlpha(m_tint, 0.2), 1));
    }

private:
    QColor m_tint;
    bool m_stroked;
};

QWidget *confirmationCard(const ActionConfirmation &card, QWidget *parent)
{
    auto *block = new TintedBlock(green, true, parent);
    block->setObjectName(QStringLiteral("confirmationCard"));
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto *check = new QLabel(block);
    check->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark"), 14, green, block->devicePixelRatioF()));
    check->setAlignment(Qt::AlignCenter);
    check->setFixedSize(28, 28);
    check->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;")
                             .arg(withAlpha(green, 0.15).name(QColor::HexArgb)));
    row->addWidget(check);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = textLabel(card.title, 14, block);
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    texts->addWidget(title);
    if (card.subtitle) {
        QLabel *subtitle = textLabel(*card.subtitle, 12, block, QPalette::PlaceholderText);
        subtitle->setWordWrap(false);
        texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);
    return block;
}

QWidget *errorRow(const QString &error, QWidget *parent)
{
    auto *block = new TintedBlock(red, false, parent);
    block->setObjectName(QStringLiteral("errorRow"));
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto *sign = new QLabel(block);
    sign->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, withAlpha(red, 0.8),
                                        block->devicePixelRatioF()));
    row->addWidget(sign);
    row->addWidget(textLabel(error, 13, block, QPalette::PlaceholderText), 1);
    return block;
}
} // namespace

TypingIndicator::TypingIndicator(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 3;
        update();
    });
    m_timer->start();
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor dot = palette().color(QPalette::PlaceholderText);
    for (int index = 0; index < 3; ++index) {
        painter.setBrush(withAlpha(dot, index == m_phase ? 1.0 : 0.4));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(6 + index * 12, height() / 2.0), 3, 3);
    }
}

ChatResponseView::ChatResponseView(const ChatResponse &response, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (response.actionConfirmation)
        column->addWidget(confirmationCard(*response.actionConfirmation, this));
    if (!response.text.isEmpty()) {
        QLabel *text = textLabel(response.text, 14, this);
        text->setObjectName(QStringLiteral("responseText"));
        column->addWidget(text);
    }
    if (response.error)
        column->addWidget(errorRow(*response.error, this));
}

UserBubble::UserBubble(const QString &message, QWidget *parent) : QWidget(parent), m_label(textLabel(message, 14, this))
{
    m_label->setObjectName(QStringLiteral("userMessage"));
    // White on the grey bubble over a dark panel; the palette's text colour over a light one, where white fades.
    if (palette().color(QPalette::Window).lightness() < 128)
        m_label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 242);"));
    m_label->setMaximumWidth(400 - 28);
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
    setTabChangesFocus(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    QFont font = this->font();
    font.setPointSize(15);
    setFont(font);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInputField::fitLines);
    fitLines();
}

QSize ChatInputField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), maximumHeight()};
}

void ChatInputField::fitLines()
{
    // The document of a plain text edit measures its height in lines.
    const int lines = int(document()->size().height());
    const int shown = std::clamp(lines, 1, 5);
    const QMargins margins = contentsMargins();
    setFixedHeight(fontMetrics().lineSpacing() * shown + int(document()->documentMargin() * 2) + margins.top()
                   + margins.bottom() + 2);
    setVerticalScrollBarPolicy(lines > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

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
{
    m_send->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.up"), 16, palette().color(QPalette::Text),
                                              devicePixelRatioF())));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setAutoRaise(true);
    m_close->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark"), 12,
                                               palette().color(QPalette::PlaceholderText), devicePixelRatioF())));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_field, &ChatInputField::sendRequested, this, &ChatInputView::trySend);
    connect(m_send, &QToolButton::clicked, this, &ChatInputView::trySend);
    connect(m_close, &QToolButton::clicked, this, &ChatInputView::closeRequested);
}

void ChatInputView::setLoading(bool loading)
{
    m_loading = loading;
    m_field->setReadOnly(loading);
    m_send->setEnabled(!loading);
}

void ChatInputView::setCloseButtonShown(bool shown)
{
    m_close->setVisible(shown);
}

void ChatInputView::trySend()
{
    const QString text = m_field->toPlainText().trimmed();
    if (m_loading || text.isEmpty())
        return;
    Q_EMIT sendRequested(text);
}

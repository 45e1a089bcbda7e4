/*
 * Builds a code card and runs its copy feedback. A click leads to copyCode(), which fills the
 * clipboard, switches the button through setCopied() and starts the timer that switches it back.
 * The card's fill and outline are painted by paintEvent() underneath the child widgets, so the
 * scroll area has to stay transparent, while the header lays its own tint on top.
 */
#include "app/sidebar/CodeBlockView.h"

#include "app/sidebar/SidebarStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SidebarStyle;

namespace {
constexpr qreal cornerRadius = 8;
} // namespace

CodeBlockView::CodeBlockView(const std::optional<QString> &language, const QString &code, QWidget *parent,
                             std::chrono::milliseconds copiedDuration)
    : QWidget(parent)
    , m_language(language)
    , m_code(code)
    , m_copiedDuration(copiedDuration)
    , m_copy(new QToolButton)
{
    QVBoxLayout *layout = column(0, this);
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("codeHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background off the label and the button inside the header. The two
    // 8px radii match cornerRadius, with which paintEvent() rounds the card; change them together.
    header->setStyleSheet(QStringLiteral("#codeHeader { background: %1; border-top-left-radius: 8px; "
                                         "border-top-right-radius: 8px; }")
                              .arg(css(primary(*this, 0.05))));
    QHBoxLayout *headerRow = row(6, header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    if (language && !language->isEmpty()) {
        QLabel *name = plainLabel(*language, caption(), header);
        name->setObjectName(QStringLiteral("language"));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
        headerRow->addWidget(name);
    }
    headerRow->addStretch();
    m_copy->setAutoRaise(true);
    m_copy->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_copy->setFont(korvexFont(KorvexTextStyle::caption2));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
    m_copy->setText(tr("Copy"));
    connect(m_copy, &QToolButton::clicked, this, &CodeBlockView::copyCode);
    headerRow->addWidget(m_copy);
    layout->addWidget(header);

    QLabel *text = plainLabel(code, monospacedCaption());
    text->setObjectName(QStringLiteral("code"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setContentsMargins(12, 12, 12, 12);
    auto *scroll = new QScrollArea;
    scroll->setWidget(text);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the label's background filling on; a filled label
    // would hide the card's tint.
    text->setAutoFillBackground(false);
    // As tall as the code, so only the sideways scroll is left.
    scroll->setFixedHeight(text->sizeHint().height() + 2);
    layout->addWidget(scroll);
}

// The view is the timer's context object, so a view destroyed during the delay is not called back.
void CodeBlockView::copyCode()
{
    QGuiApplication::clipboard()->setText(m_code);
    setCopied(true);
    // Each copy schedules its own reset; an earlier one still fires at its time.
    QTimer::singleShot(m_copiedDuration, this, [this] { setCopied(false); });
}

void CodeBlockView::setCopied(bool copied)
{
    // A repeated copy while the button already reads "Copied" ends here, without a second signal.
    if (copied == m_isCopied)
        return;
    m_isCopied = copied;
    m_copy->setText(copied ? QStringLiteral("\u2713 ") + tr("Copied") : tr("Copy"));
    Q_EMIT isCopiedChanged();
}

void CodeBlockView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A one-pixel pen is centred on its path, so the path moves in by half a pixel: at width 100
    // it runs from 0.5 to 99.5 and the line fills the outermost pixels exactly.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, primary(*this, 0.03));
    painter.setPen(QPen(primary(*this, 0.1), 1));
    painter.drawPath(shape);
}

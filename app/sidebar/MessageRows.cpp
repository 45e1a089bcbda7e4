/*
 * Draws the rows of a conversation: message bubbles with attachment chips, and collapsible tool
 * results. A message row picks its text widget once, by role, when it is built; later streaming
 * updates only swap the text in that widget. A streaming text, where present, wins over the
 * content stored with the message. A tool row keeps its state in one flag, and clicks and property
 * writes go through the same setter, which updates arrow, result and signal together.
 */
#include "app/sidebar/MessageRows.h"

#include "app/sidebar/MarkdownTextView.h"
#include "app/sidebar/SidebarStyle.h"
#include "app/sidebar/SidebarTexts.h"
#include "app/suggestions/CardStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SidebarStyle;

namespace {
/// The rounded, faintly filled bubble of a message, its stroke blue for the user.
class Bubble : public QWidget
{
public:
    explicit Bubble(bool fromUser) : m_fromUser(fromUser) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A 1-pixel pen straddles its path, so the half-pixel inset keeps the whole stroke inside
        // the widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, korvexTint(korvexIsDark(palette()), 0.05, 0.03));
        QColor stroke = m_fromUser ? CardStyle::blue : primary(*this);
        stroke.setAlphaF(m_fromUser ? 0.2 : 0.08);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(shape);
    }

private:
    bool m_fromUser;
};

QWidget *attachmentChip(const AgentAttachment &attachment)
{
    auto *chip = plainLabel(attachment.name, korvexFont(KorvexTextStyle::caption2));
    chip->setObjectName(QStringLiteral("attachmentChip"));
    chip->setContentsMargins(8, 4, 8, 4);
    chip->setStyleSheet(QStringLiteral("#attachmentChip { background: %1; border-radius: 9px; }")
                            .arg(css(korvexTint(korvexIsDark(chip->palette()), 0.1, 0.06))));
    return chip;
}
} // namespace

StreamingMessageRow::StreamingMessageRow(const AgentMessage &message, const std::optional<QString> &streamingContent,
                                         bool isStreaming, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
    , m_streamingContent(streamingContent)
    , m_isStreaming(isStreaming)
{
    QVBoxLayout *layout = column(4, this);
    layout->setContentsMargins(8, 0, 8, 0);
    const bool fromUser = message.role == AgentRole::user;
    auto *bubble = new Bubble(fromUser);
    bubble->setObjectName(QStringLiteral("bubble"));
    QVBoxLayout *inside = column(0, bubble);
    inside->setContentsMargins(12, 12, 12, 12);
    // Exactly one of m_markdown and m_plain is created here and the other stays null; showText
    // relies on that to find the widget to update.
    if (message.role == AgentRole::assistant) {
        m_markdown = new MarkdownTextView(shownText());
        inside->addWidget(m_markdown);
    } else {
        m_plain = plainLabel(shownText(), korvexFont(KorvexTextStyle::subheadline));
        m_plain->setObjectName(QStringLiteral("plainText"));
        m_plain->setWordWrap(true);
        m_plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inside->addWidget(m_plain);
    }
    layout->addWidget(bubble);
    // The list is optional, so a missing one and an empty one both leave out the strip.
    if (message.attachments && !message.attachments->isEmpty()) {
        auto *strip = new QWidget;
        strip->setObjectName(QStringLiteral("attachments"));
        QHBoxLayout *chips = row(4, strip);
        // Stretch before the chips pushes a user's to the far side; stretch after them keeps the
        // others at the near side.
        if (fromUser)
            chips->addStretch();
        for (const AgentAttachment &attachment : *message.attachments)
            chips->addWidget(attachmentChip(attachment));
        if (!fromUser)
            chips->addStretch();
        layout->addWidget(strip);
    }
}

QString StreamingMessageRow::shownText() const
{
    // A streaming text that is present but empty still counts, so the bubble is then empty rather
    // than showing the stored content.
    return m_streamingContent.value_or(m_message.content);
}

void StreamingMessageRow::setStreaming(const std::optional<QString> &streamingContent, bool isStreaming)
{
    // The flag is stored before the early return, since it can change while the text stays the
    // same.
    m_isStreaming = isStreaming;
    if (streamingContent == m_streamingContent)
        return;
    // Passing no text ends the override: the bubble returns to the content copied when the row was
    // built.
    m_streamingContent = streamingContent;
    showText();
}

void StreamingMessageRow::showText()
{
    if (m_markdown)
        m_markdown->setText(shownText());
    else
        m_plain->setText(shownText());
}

ToolCallRow::ToolCallRow(const AgentMessage &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
    , m_disclosure(new QToolButton)
    , m_result(plainLabel(message.content, monospacedCaption()))
{
    QVBoxLayout *layout = column(4, this);
    layout->setContentsMargins(8, 0, 8, 0);
    m_disclosure->setObjectName(QStringLiteral("disclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setText(title());
    m_disclosure->setFont(caption());
    m_disclosure->setCursor(Qt::PointingHandCursor);
    m_disclosure->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(css(secondary(*this))));
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    layout->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_result->setObjectName(QStringLiteral("result"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->setContentsMargins(12, 12, 12, 12);
    m_result->setStyleSheet(QStringLiteral("#result { background: %1; border-radius: 8px; }")
                                .arg(css(korvexTint(korvexIsDark(palette()), 0.06, 0.04))));
    // Set by hand to match m_isExpanded, as setExpanded(false) would return at once on a new row.
    m_result->setVisible(false);
    layout->addWidget(m_result);
}

QString ToolCallRow::title() const
{
    return SidebarTexts::toolTitle(m_message.toolName, m_message.content);
}

void ToolCallRow::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    // Changed before the signal, so a listener that reads isExpanded gets the new value; setting
    // the same value again returns above and emits nothing.
    m_isExpanded = expanded;
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_result->setVisible(expanded);
    Q_EMIT isExpandedChanged();
}

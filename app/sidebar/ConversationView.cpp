#include "app/sidebar/ConversationView.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"
#include "app/sidebar/MessageRows.h"
#include "app/sidebar/RowEntrance.h"
#include "app/sidebar/SidebarStyle.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace {
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

/// The column of one page of rows. A layout pass asks every page for its height at a width, often at two widths
/// (with and without the scroll bar), and the box layout remembers only the last one, so each pass would wrap the
/// text of every row again. The page keeps its heights for the last few widths instead, until it is invalidated:
/// a row added, removed, or changed in size (streamed text, a disclosure opened, a new font) invalidates the page's
/// layout, as it does the box layout's own answer.
class PageLayout : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override
    {
        return m_measuring ? QVBoxLayout::heightForWidth(width) : heightsAt(width).height;
    }
    int minimumHeightForWidth(int width) const override { return heightsAt(width).minimum; }
    void invalidate() override
    {
        m_known.clear();
        QVBoxLayout::invalidate();
    }

private:
    struct Heights
    {
        int width;
        int height;
        int minimum;
    };
    static constexpr qsizetype widthsKept = 4;

    Heights heightsAt(int width) const
    {
        for (const Heights &known : m_known)
            if (known.width == width)
                return known;
        // The box layout's minimum asks for its height first: that call goes straight to the box layout.
        m_measuring = true;
        const Heights measured{width, QVBoxLayout::heightForWidth(width), QVBoxLayout::minimumHeightForWidth(width)};
        m_measuring = false;
        if (m_known.size() == widthsKept)
            m_known.removeFirst();
        m_known.append(measured);
        return measured;
    }

    mutable QList<Heights> m_known;
    mutable bool m_measuring = false;
};
} // namespace

ConversationView::ConversationView(const QList<QWidget *> &trailing, QWidget *parent)
    : QScrollArea(parent)
    , m_scrollMotion(new KorvexTransition(korvexSpring(), 0, this))
{
    setObjectName(QStringLiteral("conversation"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("conversationContent"));
    m_content = SidebarStyle::column(8, content);
    m_content->setContentsMargins(8, 8, 8, 8);
    for (QWidget *widget : trailing)
        m_content->addWidget(widget);
    m_content->addStretch();
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    connect(m_scrollMotion, &KorvexTransition::valueChanged, this,
            [this] { verticalScrollBar()->setValue(int(m_scrollMotion->value())); });
}

QList<AgentMessage> ConversationView::visibleMessages(const QList<AgentMessage> &messages)
{
    QList<AgentMessage> visible;
    for (const AgentMessage &message : messages)
        if (!isBlank(message.content))
            visible.append(message);
    return visible;
}

QList<QWidget *> ConversationView::rows() const
{
    QList<QWidget *> rows;
    for (const QUuid &id : m_rowOrder)
        rows.append(m_rows.value(id));
    return rows;
}

QWidget *ConversationView::makeRow(const AgentMessage &message)
{
    if (message.role == AgentRole::tool)
        return new ToolCallRow(message);
    return new StreamingMessageRow(message, std::nullopt, false);
}

void ConversationView::appendRow(QWidget *row)
{
    if (m_pages.isEmpty() || m_pages.last()->layout()->count() == rowsPerPage) {
        auto *page = new QWidget;
        auto *column = new PageLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_content->insertWidget(int(m_pages.size()), page);
        m_pages.append(page);
        page->show();
    }
    static_cast<QVBoxLayout *>(m_pages.last()->layout())->addWidget(row);
    // Shown now rather than on the layout's later call, so that the row takes its place before the scroll
    // measures it.
    row->show();
}

void ConversationView::removeLastRow()
{
    delete m_rows.take(m_rowOrder.takeLast());
    if (m_pages.last()->layout()->count() == 0)
        delete m_pages.takeLast();
}

void ConversationView::setMessages(const QList<AgentMessage> &messages)
{
    const bool grew = messages.size() != m_messages.size();
    const bool first = !m_populated;
    m_populated = true;
    m_messages = messages;
    // The rows of the messages still in place stay; the ones after them go, and new ones come in below.
    qsizetype kept = 0;
    qsizetype position = 0;
    for (; position < messages.size(); ++position) {
        const AgentMessage &message = messages.at(position);
        if (isBlank(message.content))
            continue;
        if (kept == m_rowOrder.size() || message.id != m_rowOrder.at(kept))
            break;
        ++kept;
    }
    while (m_rowOrder.size() > kept)
        removeLastRow();
    const bool animate = isVisible() && !first;
    for (; position < messages.size(); ++position) {
        const AgentMessage &message = messages.at(position);
        if (isBlank(message.content))
            continue;
        QWidget *row = makeRow(message);
        appendRow(row);
        m_rows.insert(message.id, row);
        m_rowOrder.append(message.id);
        if (animate)
            RowEntrance::play(*row, 0);
    }
    showStreaming();
    if (grew && !first)
        scrollToNewest();
}

void ConversationView::setStreaming(const QString &content, bool isStreaming)
{
    if (content == m_streamingContent && isStreaming == m_isStreaming)
        return;
    const bool contentChanged = content != m_streamingContent;
    m_streamingContent = content;
    m_isStreaming = isStreaming;
    showStreaming();
    if (contentChanged)
        scrollToNewest();
}

void ConversationView::showStreaming()
{
    QUuid lastAssistant;
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->role == AgentRole::assistant) {
            lastAssistant = it->id;
            break;
        }
    }
    if (m_streamingRow != lastAssistant)
        if (auto *previous = qobject_cast<StreamingMessageRow *>(m_rows.value(m_streamingRow)))
            previous->setStreaming(std::nullopt, false);
    m_streamingRow = lastAssistant;
    if (auto *current = qobject_cast<StreamingMessageRow *>(m_rows.value(lastAssistant)))
        current->setStreaming(m_isStreaming ? std::optional<QString>(m_streamingContent) : std::nullopt,
                              m_isStreaming);
}

void ConversationView::fitContent()
{
    QWidget *content = widget();
    const int width = viewport()->width();
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    content->resize(width, std::max(wanted, viewport()->height()));
    m_content->activate();
    m_pages.last()->layout()->activate();
}

void ConversationView::scrollToNewest()
{
    if (m_messages.isEmpty())
        return;
    // A last message without text has no row: nothing scrolls.
    QWidget *row = m_rows.value(m_messages.last().id);
    if (!row)
        return;
    fitContent();
    // The row's resting place: a row still coming in stands a little lower.
    const int bottom = row->mapTo(widget(), QPoint(0, row->height())).y() - RowEntrance::remainingOffset(*row)
                       + m_content->contentsMargins().bottom();
    const int room = std::max(0, widget()->height() - viewport()->height());
    const int target = std::clamp(bottom - viewport()->height(), 0, room);
    m_scrollMotion->jumpTo(verticalScrollBar()->value());
    m_scrollMotion->setTarget(target);
}

/*
 * Shows a message as a column of widgets, a rich text label for each stretch of running text and a
 * code view for each fenced block. Any change of text discards the whole column and builds it
 * again from the parsed parts. Clicks on links come back to this class, which checks the address
 * before passing it to the desktop.
 */
#include "app/sidebar/MarkdownTextView.h"

#include "app/sidebar/CodeBlockView.h"
#include "app/sidebar/InlineMarkdown.h"
#include "app/sidebar/MarkdownParts.h"
#include "app/sidebar/SidebarStyle.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

MarkdownTextView::MarkdownTextView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_layout(SidebarStyle::column(8, this))
{
    rebuild();
}

void MarkdownTextView::setText(const QString &text)
{
    // A rebuild replaces the labels and with them any text the user has selected, so an unchanged
    // text must not cause one.
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void MarkdownTextView::openLink(const QString &link)
{
    const QUrl url(link);
    if (InlineMarkdown::isOpenable(url))
        QDesktopServices::openUrl(url);
}

void MarkdownTextView::rebuild()
{
    // Taking an item out of the layout does not delete its widget, which would stay visible as a
    // child of this view; both are deleted here.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MarkdownPart &part : parseParts(m_text)) {
        if (part.kind == MarkdownPart::Kind::codeBlock) {
            m_layout->addWidget(new CodeBlockView(part.language, part.text));
            continue;
        }
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("markdownText"));
        // Rich text made by our converter alone: every character of the message is escaped in it.
        label->setTextFormat(Qt::RichText);
        label->setText(InlineMarkdown::html(InlineMarkdown::parse(part.text)));
        label->setFont(korvexFont(KorvexTextStyle::subheadline));
        label->setWordWrap(true);
        // With this off, a click emits linkActivated instead of opening the address, so it passes
        // through the check in openLink.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        connect(label, &QLabel::linkActivated, label, &MarkdownTextView::openLink);
        m_layout->addWidget(label);
    }
}

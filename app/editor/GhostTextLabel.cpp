/*
 * Lays plain text out in a document of its own and paints that document as the whole widget. It
 * starts hidden, and mouse events pass through it.
 */
#include "app/editor/GhostTextLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

GhostTextLabel::GhostTextLabel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_document.setDocumentMargin(0);
    hide();
}

// The indent is set after the text, on the first block alone, so later paragraphs start at the
// left edge. The height is read last, since width and indent both change the wrapping.
void GhostTextLabel::setContent(const QString &text, const QFont &font, qreal firstLineIndent, qreal width)
{
    m_document.setDefaultFont(font);
    m_document.setPlainText(text);
    m_document.setTextWidth(width);
    QTextBlockFormat first;
    first.setTextIndent(firstLineIndent);
    QTextCursor(m_document.firstBlock()).setBlockFormat(first);
    resize(int(width), int(std::ceil(m_document.size().height())));
    update();
}

void GhostTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(QPalette::PlaceholderText));
    m_document.documentLayout()->draw(&painter, context);
}

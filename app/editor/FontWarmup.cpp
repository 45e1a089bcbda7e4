#include "app/editor/FontWarmup.h"

#include "app/editor/MarkdownStyler.h"
#include "app/editor/SpanFormats.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

namespace {
/// Wide enough that a paragraph of the sample takes a few lines, as in the editor.
constexpr qreal lineWidth = 600;

/// The character formats of the spans within the paragraph, as the editor's document takes them.
QList<QTextLayout::FormatRange> formatsWithin(const QList<StyleSpan> &spans, const TextRange &paragraph,
                                              const FormatBasis &basis)
{
    QList<QTextLayout::FormatRange> formats;
    for (const StyleSpan &span : spans) {
        const qint64 start = std::max(span.range.location, paragraph.location);
        const qint64 end = std::min(span.range.end(), paragraph.end());
        if (start < end)
            formats.append(
                {int(start - paragraph.location), int(end - start), SpanFormats::charFormat(span.attributes, basis)});
    }
    return formats;
}

/// The paragraphs of the text, apart by blank lines.
QList<TextRange> paragraphsOf(const QString &text)
{
    QList<TextRange> paragraphs;
    qint64 start = 0;
    while (start < text.size()) {
        qint64 end = text.indexOf(QStringLiteral("\n\n"), start);
        if (end < 0)
            end = text.size();
        paragraphs.append({start, end - start});
        start = end + 2;
    }
    return paragraphs;
}
} // namespace

FontWarmup::FontWarmup(const QFont &font, const QPalette &palette, QObject *parent)
    : QObject(parent)
    , m_font(font)
    , m_palette(palette)
{
    QTimer::singleShot(0, this, &FontWarmup::warmNext);
}

const QString &FontWarmup::sample()
{
    // Each paragraph's markup takes styles of the editor, shown and hidden; the words reach the fallbacks for
    // accented Latin, Greek, Cyrillic, Chinese, Japanese, Korean and emoji.
    static const QString text = QStringLiteral(
        "Plain text with café, naïve, Zürich, Ødegaard, straße and déjà vu; Ελληνικά, русский.\n\n"
        "**Bold** and *italic* and ***both*** with ~~struck~~ words, `code` and a [link](https://example.org).\n\n"
        "中文的句子，日本語のひらがなとカタカナ，한국어 문장 and emoji 😀 👍🏽 🎉 ❤️ in a "
        "line.\n\n"
        "**粗体 太字 굵게 😀** *斜体 斜め 기울임 🎉* ***粗斜 😀*** `代码 コード 코드 😀` [链接 😀](https://example.org)\n\n"
        "# Heading 東京 😀 café\n\n"
        "## Heading 北京 🎉 naïve\n\n"
        "### Heading 서울 👍🏽 Zürich\n\n"
        "#### Heading ひらがな ❤️ señor\n\n"
        "- A list item with 中文 and 😀\n\n"
        "> A quote with 日本語 and 🎉\n\n"
        "```\ncode block 中文 😀 café\n```\n\n");
    return text;
}

void FontWarmup::warmNext()
{
    static const QList<TextRange> paragraphs = paragraphsOf(sample());
    if (m_next >= paragraphs.size()) {
        Q_EMIT finished();
        return;
    }
    // The caret after the sample: every paragraph's syntax is hidden, as away from the caret in the editor.
    static const StyledText styled = [] {
        StyleContext context;
        context.selection = {sample().size(), 0};
        return MarkdownStyler::style(sample(), context);
    }();
    const TextRange paragraph = paragraphs.at(m_next++);
    QTextLayout layout(sample().mid(paragraph.location, paragraph.length), m_font);
    const QList<QTextLayout::FormatRange> formats =
        formatsWithin(styled.spans, paragraph, FormatBasis::of(m_font, m_palette));
    layout.setFormats(formats);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(lineWidth);
    layout.endLayout();
    // Drawing makes the glyphs of the engines too.
    QImage image(layout.boundingRect().size().toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    layout.draw(&painter, QPointF(0, 0));
    painter.end();
    // A font measured holds its engines for every script of the text; kept, it keeps them in the font cache.
    for (const QTextLayout::FormatRange &range : formats) {
        const QFont font = range.format.font().resolve(m_font);
        if (!m_fonts.contains(font.key())) {
            QFontMetricsF(font).horizontalAdvance(layout.text());
            m_fonts.insert(font.key(), font);
        }
    }
    QTimer::singleShot(0, this, &FontWarmup::warmNext);
}

/*
 * Checks how a block's inline markup becomes styled text and lines for the PDF. The table cases
 * test the search for formulas between single dollar signs. The other tests run fill() and
 * layOut() on a document measured by a PDF writer, then read back its plain text, character
 * formats and line positions. The line bottoms checked at the end are what splitting a paragraph
 * between pages needs.
 */
#include "app/import-export/PdfBlockLayout.h"
#include "app/import-export/PdfStyledText.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

struct MathCase
{
    const char *name;
    QString text;
    QStringList sources;
};

class PdfInlineMath : public ::testing::TestWithParam<MathCase>
{
};

TEST_P(PdfInlineMath, FindsSingleDollarSpansAfterTheMarkers)
{
    EXPECT_EQ(PdfStyledText::inlineMath(GetParam().text), GetParam().sources);
}

// A price is not told apart from a formula: the two dollar signs in "costs $5 and $10" enclose "5
// and ". Emphasis markers are removed before the search, so "$a*b*c$" gives "abc".
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfInlineMath,
    ::testing::Values(MathCase{"price", "costs $5 and $10", {"5 and "}}, MathCase{"two", "$a$ and $b^2$", {"a", "b^2"}},
                      MathCase{"doubleNeverMatches", "$$x$$", {}}, MathCase{"notAcrossLines", "$a\nb$", {}},
                      MathCase{"unclosed", "only $one", {}}, MathCase{"italicMarkersGoFirst", "$a*b*c$", {"abc"}},
                      MathCase{"insideBold", "**see $x$**", {"x"}}),
    [](const auto &info) { return std::string(info.param.name); });

/// A block's text laid out on a PDF writer, as the export lays it out.
class PdfText : public ::testing::Test
{
protected:
    PdfBlockLayout &laidOut(const ContentBlock &block, const QHash<QString, QImage> &equations = {})
    {
        // At 72 dots per inch one layout unit is one point, which lets the tests compare sizes in
        // points directly.
        m_writer.setResolution(72);
        m_layout = new PdfBlockLayout(&m_document, 400);
        m_layout->setPaintDevice(&m_writer);
        PdfStyledText::fill(m_document, block, equations);
        m_layout->layOut();
        return *m_layout;
    }

    QString plain() const { return m_document.toPlainText(); }

    // The folder is declared before the writer because the writer's path is built from it. Members
    // are destroyed in reverse, so the document goes before the writer that its layout measures
    // with.
    QTemporaryDir m_folder;
    QPdfWriter m_writer{m_folder.filePath(QStringLiteral("out.pdf"))};
    QTextDocument m_document;
    PdfBlockLayout *m_layout = nullptr;
};

ContentBlock paragraph(const QString &text)
{
    return ContentBlock(ContentBlockType::of(ContentBlockType::Kind::paragraph), text);
}

TEST_F(PdfText, MarkersGoAndTheirTextTakesItsFace)
{
    // The single stars around " b " count as emphasis in spite of the spaces, so they vanish and
    // leave double spaces. The last "**" has no partner and stays as text.
    laidOut(paragraph(QStringLiteral("**bold** and *it* and a * b * c and ** open")));
    EXPECT_EQ(plain(), QStringLiteral("bold and it and a  b  c and ** open"));
    const QTextBlock block = m_document.firstBlock();
    // Looks up the format by position in the text without markers; a position outside every range
    // gets a default format, neither bold nor italic.
    const auto formatAt = [&](int position) {
        for (const QTextLayout::FormatRange &range : block.textFormats()) {
            if (position >= range.start && position < range.start + range.length)
                return range.format;
        }
        return QTextCharFormat();
    };
    EXPECT_TRUE(formatAt(0).font().bold());
    EXPECT_FALSE(formatAt(0).font().italic());
    EXPECT_TRUE(formatAt(9).font().italic());
    // Position 18 is the space before "b", which lies inside the starred span.
    EXPECT_TRUE(formatAt(18).font().italic());
    EXPECT_FALSE(formatAt(5).font().italic());
}

TEST_F(PdfText, HeadingTakesItsSizeOverEveryInlineFace)
{
    laidOut(ContentBlock(ContentBlockType::heading(2), QStringLiteral("A **bold** word")));
    EXPECT_EQ(plain(), QStringLiteral("A bold word"));
    // Every range is checked, so the bold word and the plain words around it must both come out at
    // 20 points and bold.
    for (const QTextLayout::FormatRange &range : m_document.firstBlock().textFormats()) {
        EXPECT_EQ(range.format.font().pointSizeF(), 20);
        EXPECT_TRUE(range.format.font().bold());
    }
}

TEST_F(PdfText, RenderedFormulaStandsOnTheBaselineAndAFailedOneStaysText)
{
    QImage formula(120, 120, QImage::Format_ARGB32);
    // With a pixel ratio of 2 the 120 pixels stand for 60 points.
    formula.setDevicePixelRatio(2);
    formula.fill(Qt::black);
    PdfBlockLayout &layout = laidOut(paragraph(QStringLiteral("a $x$ b $y$")), {{QStringLiteral("x"), formula}});
    // The drawn formula takes one object replacement character. There is no image for "y", so its
    // source stays, dollar signs included.
    EXPECT_EQ(plain(), QStringLiteral("a \uFFFC b $y$"));
    // The image is 60 by 60 points: 48 above the baseline and 12 below (the text's own descent is far less).
    const QTextLine line = m_document.firstBlock().layout()->lineAt(0);
    EXPECT_NEAR(line.ascent(), 48, 0.1);
    EXPECT_NEAR(line.descent(), 12, 0.1);
    EXPECT_EQ(layout.lineBottoms().size(), 1);
}

TEST_F(PdfText, LongParagraphEndsEveryLineWhereTheNextBegins)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("word ");
    PdfBlockLayout &layout = laidOut(paragraph(text));
    const QList<double> bottoms = layout.lineBottoms();
    // Makes sure the text really wrapped; with a single line the loop below would check nothing.
    ASSERT_GT(bottoms.size(), 5);
    const QTextLayout *lines = m_document.firstBlock().layout();
    for (qsizetype i = 0; i + 1 < bottoms.size(); ++i) {
        // The line spacing of 8 belongs to the line above it.
        EXPECT_DOUBLE_EQ(bottoms[i], lines->lineAt(i).y() + lines->lineAt(i).height() + 8);
    }
    // The last line is left out of the loop, and its bottom has to equal the block's height
    // instead.
    EXPECT_DOUBLE_EQ(layout.height(), bottoms.last());
}

} // namespace

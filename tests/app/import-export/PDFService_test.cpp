#include "app/import-export/PDFService.h"
#include "app/import-export/PdfRenderer.h"

#include "Equations/LaTeXRenderer.h"
#include "Equations/TexTypesetter.h"
#include "support/RunTask.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

/// Typesets "x^2" (and any TeX starting with "ok") as a solid box a moment later; fails everything else.
class QuickTypesetter : public TexTypesetter
{
public:
    void typeset(const TexRequest &request) override
    {
        // The answer is sent from the event loop, after this call has returned, as a real
        // typesetter's would be. The request is captured by value because the caller's reference
        // may be gone by then, and passing this as context drops the answer if the typesetter is
        // destroyed first.
        QTimer::singleShot(0, this, [this, request] {
            if (request.tex == QLatin1String("x^2") || request.tex.startsWith(QLatin1String("ok")))
                Q_EMIT finished(request, {TexResult::Outcome::typeset, box});
            else
                Q_EMIT finished(request, {TexResult::Outcome::failed, QStringLiteral("no helper")});
        });
    }

    // A filled square without any letters, so a formula that was drawn leaves no text behind in
    // the PDF.
    const QString box = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -750 1000 1000\">"
                                       "<g fill=\"currentColor\"><rect x=\"0\" y=\"-750\" width=\"1000\" "
                                       "height=\"1000\"/></g></svg>");
};

class PdfExport : public ::testing::Test
{
protected:
    /// The exported PDF, loaded for reading.
    QPdfDocument &exported(const QString &content, PDFPageSize size = PDFPageSize::a4(), const QString &title = {},
                           QHash<QString, QImage> images = {})
    {
        // Runs the export to its end before anything is loaded. The returned reference is to the
        // fixture's one document, so a test comparing two exports has to copy what it needs from
        // the first.
        m_bytes = runTask(m_service.exportDocument(content, size, title, std::move(images)));
        // QBuffer ignores setData while it is open, so without this a second export in the same
        // test would still read the first one's bytes.
        m_buffer.close();
        m_buffer.setData(m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_document.load(&m_buffer);
        return m_document;
    }

    QStringList pageTexts()
    {
        QStringList texts;
        for (int page = 0; page < m_document.pageCount(); ++page)
            texts.append(m_document.getAllText(page).text());
        return texts;
    }

    // Splits at any run of whitespace, so line wraps and page breaks in the extracted text do not
    // affect a comparison.
    static QStringList words(const QString &text)
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        return text.split(blanks, Qt::SkipEmptyParts);
    }

    // Order matters from here on: the service is given a pointer to the renderer, and the document
    // reads from the buffer. Members are destroyed in reverse, so each user goes before what it
    // uses.
    LaTeXRenderer m_formulas{new QuickTypesetter};
    PDFService m_service{&m_formulas};
    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfDocument m_document;
};

TEST_F(PdfExport, EmptyBodyWithoutTitleIsOneBlankPage)
{
    QPdfDocument &pdf = exported(QString());
    ASSERT_EQ(pdf.pageCount(), 1);
    EXPECT_TRUE(pdf.getAllText(0).text().trimmed().isEmpty());
}

struct MediaBoxCase
{
    const char *name;
    PDFPageSize size;
    QSizeF points;
};

class PdfExportMediaBox : public PdfExport, public ::testing::WithParamInterface<MediaBoxCase>
{
};

TEST_P(PdfExportMediaBox, PageHasThePageSizeInPoints)
{
    QPdfDocument &pdf = exported(QStringLiteral("Some text."), GetParam().size);
    ASSERT_EQ(pdf.pageCount(), 1);
    const QSizeF size = pdf.pagePointSize(0);
    // One point of tolerance covers paper sizes given in millimetres: A4 is 210 by 297 mm, or
    // about 595.28 by 841.89 points.
    EXPECT_NEAR(size.width(), GetParam().points.width(), 1);
    EXPECT_NEAR(size.height(), GetParam().points.height(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PdfExportMediaBox,
                         ::testing::Values(MediaBoxCase{"a4", PDFPageSize::a4(), QSizeF(595, 842)},
                                           MediaBoxCase{"a5", PDFPageSize::a5(), QSizeF(420, 595)},
                                           MediaBoxCase{"letter", PDFPageSize::letter(), QSizeF(612, 792)},
                                           MediaBoxCase{"legal", PDFPageSize::legal(), QSizeF(612, 1008)},
                                           MediaBoxCase{"custom", PDFPageSize::custom(300, 400), QSizeF(300, 400)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PdfExport, LevelOneHeadingTakesTheTitlesPlace)
{
    exported(QStringLiteral("# Report\n\nBody text"), PDFPageSize::a4(), QStringLiteral("Argument"));
    const QString text = pageTexts().join(u'\n');
    // Exactly one "Report" shows that the heading was neither dropped nor printed a second time as
    // the title.
    EXPECT_EQ(text.count(QStringLiteral("Report")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("Argument")));
    EXPECT_TRUE(text.contains(QStringLiteral("Body text")));
}

TEST_F(PdfExport, LevelTwoHeadingFollowsTheTitle)
{
    exported(QStringLiteral("## Part\n\nBody"), PDFPageSize::a4(), QStringLiteral("Argument"));
    const QStringList found = words(pageTexts().join(u'\n'));
    EXPECT_EQ(found, (QStringList{"Argument", "Part", "Body"}));
}

TEST_F(PdfExport, MarkersAreGoneAndTextStaysSelectable)
{
    // The bullet's dash becomes a bullet sign, while a numbered item keeps the number it was
    // written with, here 12 and not 1.
    exported(QStringLiteral("**bold** and *it* and `code`\n\n- item\n12. twelve"));
    EXPECT_EQ(words(pageTexts().join(u'\n')),
              (QStringList{"bold", "and", "it", "and", "code", "\u2022", "item", "12.", "twelve"}));
}

TEST_F(PdfExport, LongBodyKeepsEveryWordOnceInOrderOverSeveralPages)
{
    // Each word carries its paragraph and position, such as w2x17, so a word lost, repeated or
    // moved at a page break shows up in the comparison.
    QStringList expected;
    QString content;
    for (int paragraph = 0; paragraph < 6; ++paragraph) {
        // One paragraph far taller than a page, then a few short ones and a heading.
        QStringList long_;
        for (int i = 0; i < 900; ++i)
            long_.append(QStringLiteral("w%1x%2").arg(paragraph).arg(i));
        // One arg call fills both places marked %1, so heading and short paragraph get the same
        // number.
        content += long_.join(u' ') + QStringLiteral("\n\n## Heading%1\n\nshort%1\n\n").arg(paragraph);
        expected += long_;
        expected += {QStringLiteral("Heading%1").arg(paragraph), QStringLiteral("short%1").arg(paragraph)};
    }
    exported(content);
    // Six paragraphs that are each taller than a page cannot fit on six pages, so breaks must fall
    // inside paragraphs.
    EXPECT_GT(m_document.pageCount(), 6);
    EXPECT_EQ(words(pageTexts().join(u'\n')), expected);
    for (const QString &page : pageTexts())
        EXPECT_FALSE(page.trimmed().isEmpty());
}

TEST_F(PdfExport, ACustomSizeOfLetterLaysOutLikeLetter)
{
    QString content;
    for (int i = 0; i < 2000; ++i)
        content += QStringLiteral("word%1 ").arg(i);
    exported(content, PDFPageSize::letter());
    // Taken before the next export reloads the document. The lists are compared page by page, so
    // the breaks must fall at the same words too.
    const QStringList letter = pageTexts();
    exported(content, PDFPageSize::custom(612, 792));
    EXPECT_EQ(pageTexts(), letter);
}

TEST_F(PdfExport, RenderedFormulaReplacesItsTexAndAFailedOneStaysText)
{
    // The typesetter knows "x^2" and refuses "bad", so one line covers both outcomes; the failed
    // formula keeps its dollar signs.
    exported(QStringLiteral("before $x^2$ middle $bad$ after"));
    const QString text = pageTexts().join(u'\n');
    EXPECT_FALSE(text.contains(QStringLiteral("x^2")));
    EXPECT_TRUE(text.contains(QStringLiteral("$bad$")));
    EXPECT_TRUE(text.contains(QStringLiteral("middle")));
}

/// The colour at a point of a page, rendered at one pixel per point, rounded to the nearest of white, red and
/// blue (pictures are stored compressed).
QString colourAt(QPdfDocument &pdf, QPointF point, int page = 0)
{
    const QImage image = pdf.render(page, pdf.pagePointSize(page).toSize());
    const QColor colour = image.pixelColor(point.toPoint());
    // The limits of 230 and 25 leave room for the slight shifts of lossy compression.
    if (colour.red() > 230 && colour.green() > 230 && colour.blue() > 230)
        return QStringLiteral("white");
    if (colour.red() > 230 && colour.green() < 25 && colour.blue() < 25)
        return QStringLiteral("red");
    if (colour.red() < 25 && colour.green() < 25 && colour.blue() > 230)
        return QStringLiteral("blue");
    // Anything else is returned as a hex name, so a failed comparison shows the colour actually
    // found.
    return colour.name();
}

TEST_F(PdfExport, PictureIsCentredBelowItsFreeSpaceAndAMissingOneLeavesBlank)
{
    QImage red(1200, 600, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The first block asks for 600 points, but Letter less two margins of 72 leaves 612 - 144 =
    // 468, so it shrinks to 468 by 234. The second names a picture that is not passed in.
    const QString content = QStringLiteral("```korvex-image\n---\nstorageId: one\nwidth: 600\nheight: 300\n"
                                           "cornerRadius: 0\n---\n```\n\n```korvex-image\n---\nstorageId: two\n"
                                           "width: 100\nheight: 100\n---\n```");
    QPdfDocument &pdf = exported(content, PDFPageSize::letter(), {}, {{QStringLiteral("one"), red}});
    // Drawn 468 by 234 from the left margin, 16 points below the top margin.
    EXPECT_EQ(colourAt(pdf, {72 + 5, 72 + 16 + 5}), "red");
    EXPECT_EQ(colourAt(pdf, {72 + 468 - 5, 72 + 16 + 234 - 5}), "red");
    // Halfway down the 16 points kept free above the picture.
    EXPECT_EQ(colourAt(pdf, {72 + 234, 72 + 8}), "white");
    // The second block's space, below the first and its spacing, stays blank.
    EXPECT_EQ(colourAt(pdf, {306, 72 + 250 + 12 + 16 + 50}), "white");
}

TEST_F(PdfExport, PictureTallerThanThePageIsScaledToTheContentArea)
{
    QImage blue(100, 1000, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // The content area is 792 - 144 = 648 points high, and 16 free points leave 632 for the
    // picture, from 88 to 720. The checks stay on the page's centre line, because 100 by 5000
    // reduced in proportion to that height is less than 13 points wide.
    const QString content = QStringLiteral("```korvex-image\n---\nstorageId: tall\nwidth: 100\nheight: 5000\n"
                                           "cornerRadius: 0\n---\n```\n\nafter");
    QPdfDocument &pdf = exported(content, PDFPageSize::letter(), {}, {{QStringLiteral("tall"), blue}});
    ASSERT_EQ(pdf.pageCount(), 2);
    EXPECT_EQ(colourAt(pdf, {306, 72 + 16 + 2}), "blue");
    EXPECT_EQ(colourAt(pdf, {306, 792 - 72 - 2}), "blue");
    // Inside the bottom margin, which the picture must not reach into.
    EXPECT_EQ(colourAt(pdf, {306, 792 - 30}), "white");
    EXPECT_TRUE(pdf.getAllText(1).text().contains(QStringLiteral("after")));
}

TEST_F(PdfExport, PictureIsStoredAtMostAtThreeHundredDotsPerInchOfItsDrawnSize)
{
    QImage large(6000, 3000, QImage::Format_RGB32);
    large.fill(Qt::red);
    QImage small(200, 100, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const QString content =
        QStringLiteral("```korvex-image\n---\nstorageId: large\nwidth: 600\nheight: 300\n---\n```\n\n"
                       "```korvex-image\n---\nstorageId: small\nwidth: 200\nheight: 100\n---\n```");
    exported(content, PDFPageSize::letter(), {}, {{QStringLiteral("large"), large}, {QStringLiteral("small"), small}});
    // 468 points drawn: 1950 pixels at 300 per inch; the small picture keeps its own pixels.
    static const QRegularExpression widths(QStringLiteral("/Width (\\d+)"));
    QList<int> found;
    // Latin-1 turns each byte into one character, so the binary parts do no harm to the search.
    // The space in the pattern keeps it from matching a font's /Widths entry.
    for (auto it = widths.globalMatch(QString::fromLatin1(m_bytes)); it.hasNext();)
        found.append(it.next().captured(1).toInt());
    // The order in which the pictures are stored in the file is not part of what is checked.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (QList<int>{200, 1950}));
}

/// The maps from the PDF's glyphs to the characters they stand for (its fonts' ToUnicode streams), as text.
QString characterMaps(const QByteArray &pdf)
{
    // Streams hold line breaks, so the dot has to match them as well; the shortest match stops at
    // the stream's own end.
    static const QRegularExpression streams(QStringLiteral("stream\r?\n(.*?)endstream"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString maps;
    for (auto it = streams.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        // Converting from and to Latin-1 gives back the same bytes, which the decompression
        // depends on.
        const QByteArray packed = it.next().captured(1).toLatin1();
        // Flate streams: qUncompress wants the unpacked size first; an ample guess will do.
        const QByteArray unpacked = qUncompress(QByteArray::fromHex("00100000") + packed);
        // Unpacking gives nothing for a stream that is not Flate data, and such a stream is
        // searched as it stands.
        const QByteArray stream = unpacked.isEmpty() ? packed : unpacked;
        if (stream.contains("begincmap"))
            maps += QString::fromLatin1(stream);
    }
    return maps;
}

struct LigatureCase
{
    // Used as the test's name; content and title are UTF-8 and an empty title means the export has
    // none.
    const char *name;
    const char *content;
    const char *title;
};

class PdfExportText : public PdfExport, public ::testing::WithParamInterface<LigatureCase>
{
};

TEST_P(PdfExportText, LettersDrawnAsOneGlyphReadAsTheirLetters)
{
    exported(QString::fromUtf8(GetParam().content), PDFPageSize::a4(), QString::fromUtf8(GetParam().title));
    const QString text = pageTexts().join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("field"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("office"))) << text.toStdString();
    // A reader that does not take a ligature apart finds "field" only where the glyphs stand for their letters.
    const QString maps = characterMaps(m_bytes);
    // Without this, finding no maps at all would pass the check below.
    ASSERT_TRUE(maps.contains(QStringLiteral("beginbfrange")));
    // Unicode's Latin ligatures start at U+FB00, with "fi" at FB01 and "ffi" at FB03. A map
    // pointing to one would contain this prefix, in hex digits of either case.
    for (const QString ligature : {QStringLiteral("<FB0"), QStringLiteral("<fb0")})
        EXPECT_FALSE(maps.contains(ligature)) << maps.toStdString();
}

// "field" holds an "fi" and "office" an "ffi". The cases repeat them in each text style, since
// each may be drawn with a font, and so a glyph map, of its own.
INSTANTIATE_TEST_SUITE_P(
    Styles, PdfExportText,
    ::testing::Values(LigatureCase{"body", "the field office", ""},
                      LigatureCase{"boldAndItalic", "**field** *office*", ""},
                      LigatureCase{"heading", "## field office", ""},
                      LigatureCase{"title", "text", "field office"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PdfServiceText, ExtractsTheTextOfEveryPage)
{
    QTemporaryDir folder;
    QString content;
    for (int i = 0; i < 1500; ++i)
        content += QStringLiteral("t%1 ").arg(i);
    QFile file(folder.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PdfRenderer::render({content, PDFPageSize::a5(), {}, {}, {}}));
    // Puts the remaining bytes on disk before the extraction opens the file by name.
    file.close();
    const QString text = PDFService::extractText(file.fileName());
    EXPECT_TRUE(text.startsWith(QStringLiteral("t0 ")));
    // The last word written, so finding it shows that reading went on to the end.
    EXPECT_TRUE(text.contains(QStringLiteral("t1499")));
}

TEST(PdfServiceText, APageWithoutTextAddsNoLine)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pages.pdf"));
    {
        // The block ends painter and writer, in that order, before the file is read; the PDF is
        // complete only then.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        painter.drawText(QPointF(500, 1000), QStringLiteral("a"));
        writer.newPage(); // blank
        writer.newPage();
        painter.fillRect(QRect(100, 100, 2000, 2000), Qt::darkGray); // a picture, no text
        writer.newPage();
        painter.drawText(QPointF(500, 1000), QStringLiteral("b"));
    }
    // Of the four pages, the first and last have text and give one line each. The blank one and
    // the one with just a rectangle add nothing, not even an empty line.
    EXPECT_EQ(PDFService::extractText(path), QStringLiteral("a\nb\n"));

    const QString blank = folder.filePath(QStringLiteral("blank.pdf"));
    {
        QPdfWriter writer(blank);
        QPainter painter(&writer);
        // Two pages without text, which must give an empty string and not two line breaks.
        writer.newPage();
    }
    EXPECT_EQ(PDFService::extractText(blank), QString());
}

} // namespace

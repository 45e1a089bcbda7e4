/*
 * Checks how LaTeXRenderer turns TeX into cached images, with a fake typesetter in place of the
 * real helper so that a test decides when and how a request is answered. The first image() call
 * for some TeX records a request and returns nothing; the test then answers through the fake, the
 * renderer draws in the background, and a later image() call finds the picture. Tests therefore
 * wait for the drawing before they look at the cache. The application palette is shared state that
 * enters the cache key, so the fixture sets it before each test and puts it back afterwards. The
 * tests of key text and image size need no renderer object.
 */
#include "Equations/EquationImage.h"
#include "Equations/LaTeXRenderer.h"

#include "Equations/support/FakeTypesetter.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>

namespace {
// Opaque, so it appears in the expected cache keys as #ffff0000, with the alpha first.
const QColor red(255, 0, 0);

// One row: the arguments for cacheKey() and drawingColor(), then the expected result of each.
struct KeyCase
{
    const char *name;
    QString latex;
    qreal fontSize;
    QColor color;
    bool dark;
    QString key;
    QColor drawn;
    // Last and defaulted, so that rows for inline style can leave it out.
    bool display = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KeyCase &row, std::ostream *out)
{
    *out << row.name;
}

class RendererKeys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(RendererKeys, KeyAndDrawingColourFollowTheColourAndThePalette)
{
    const KeyCase &row = GetParam();
    const QPalette palette = row.dark ? darkPalette() : lightPalette();
    // Both functions take the palette as an argument, so the application palette plays no part
    // here.
    EXPECT_EQ(LaTeXRenderer::cacheKey(row.latex, row.fontSize, row.color, palette, row.display), row.key);
    EXPECT_EQ(LaTeXRenderer::drawingColor(row.color, palette), row.drawn);
}

// The key is the source, the size with at least one decimal, and the colour. A colour equal to the
// palette's text colour gives just "light" or "dark"; another is spelled out as #AARRGGBB. So 14
// becomes "14.0", black under the dark palette becomes "explicit_#ff000000", and blue with alpha
// 128 (hex 80) becomes "explicit_#800000ff". Display style adds "_display" at the end. Underscores
// in the source are kept as they are, so "a_1" at size 12 starts with "a_1_12.0".
INSTANTIATE_TEST_SUITE_P(Cases, RendererKeys,
                         ::testing::Values(KeyCase{"LabelOnLight", QStringLiteral("x^2"), 14, Qt::black, false,
                                                   QStringLiteral("x^2_14.0_light"), Qt::black},
                                           KeyCase{"LabelOnDark", QStringLiteral("x^2"), 14, Qt::white, true,
                                                   QStringLiteral("x^2_14.0_dark"), Qt::white},
                                           KeyCase{"FractionalSize", QStringLiteral("x"), 14.5, Qt::black, false,
                                                   QStringLiteral("x_14.5_light"), Qt::black},
                                           KeyCase{"ShortestSizeText", QStringLiteral("x"), 13.2, Qt::black, false,
                                                   QStringLiteral("x_13.2_light"), Qt::black},
                                           KeyCase{"ExplicitColour", QStringLiteral("x"), 18, red, false,
                                                   QStringLiteral("x_18.0_explicit_#ffff0000"), red},
                                           KeyCase{"BlackIsExplicitOnDark", QStringLiteral("x"), 18, Qt::black, true,
                                                   QStringLiteral("x_18.0_explicit_#ff000000"), Qt::black},
                                           KeyCase{"TranslucentColourKeepsItsAlpha", QStringLiteral("x"), 12,
                                                   QColor(0, 0, 255, 128), false,
                                                   QStringLiteral("x_12.0_explicit_#800000ff"), QColor(0, 0, 255, 128)},
                                           KeyCase{"DisplayStyleIsKeptApart", QStringLiteral("x"), 13, Qt::black,
                                                   false, QStringLiteral("x_13.0_light_display"), Qt::black, true},
                                           KeyCase{"DisplayStyleInAnExplicitColour", QStringLiteral("x"), 13, red,
                                                   false, QStringLiteral("x_13.0_explicit_#ffff0000_display"), red,
                                                   true},
                                           KeyCase{"UnderscoresInTheSource", QStringLiteral("a_1"), 12, Qt::black,
                                                   false, QStringLiteral("a_1_12.0_light"), Qt::black}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

/// A renderer on a fake typesetter, under the light palette.
class RendererTest : public ::testing::Test
{
protected:
    // The renderer member already exists when this runs, because GoogleTest constructs the fixture
    // first. The palette thus changes after the renderer was made, but before its first image()
    // call.
    void SetUp() override
    {
        m_oldPalette = QGuiApplication::palette();
        QGuiApplication::setPalette(lightPalette());
    }
    // The palette belongs to the application, so without this a test that switches to the dark one
    // could affect tests that run later.
    void TearDown() override { QGuiApplication::setPalette(m_oldPalette); }

    /// The image, waiting for the drawing that the call starts when needed.
    std::optional<QImage> drawn(const QString &latex, qreal fontSize, const QColor &color)
    {
        // This call is also what starts a missing drawing, so it has to come before the wait.
        if (std::optional<QImage> image = renderer.image(latex, fontSize, color))
            return image;
        // The TeX must have been answered already: the fake stays silent until told, so nothing in
        // here would end a typesetting. Busy is asked by TeX alone, not by size or colour.
        waitUntil([&] { return !renderer.isBusy(latex); });
        return renderer.image(latex, fontSize, color);
    }

    /// The image once the fake has typeset the TeX as a solid box of 2 by 1 em.
    std::optional<QImage> typesetImage(const QString &latex, qreal fontSize, const QColor &color)
    {
        // Asking comes first, because the renderer ignores an answer to something it did not
        // request.
        renderer.image(latex, fontSize, color);
        typesetter->answerSvg(latex, solidSvg(2000, 1000));
        return drawn(latex, fontSize, color);
    }

    // Declared before the renderer, which is initialised from it. The fixture keeps the pointer
    // only to steer the fake and read its requests.
    FakeTypesetter *typesetter = new FakeTypesetter;
    LaTeXRenderer renderer{typesetter};

private:
    QPalette m_oldPalette;
};

TEST_F(RendererTest, NothingWhileTypesettingThenTheImageOnceReady)
{
    QSignalSpy ready(&renderer, &LaTeXRenderer::imageReady);
    EXPECT_FALSE(renderer.image(QStringLiteral("x"), 12, Qt::black));
    // The second call must join the pending request instead of adding one, which the list of
    // requests below confirms.
    EXPECT_FALSE(renderer.image(QStringLiteral("x"), 12, Qt::black)) << "asked again while it is on its way";
    EXPECT_EQ(typesetter->requests, (QList<TexRequest>{{QStringLiteral("x"), false}}));
    EXPECT_TRUE(renderer.isBusy(QStringLiteral("x")));

    typesetter->answerSvg(QStringLiteral("x"), solidSvg(2000, 1000));
    // The fake emits its answer directly inside answerSvg(), so a renderer that drew in its slot
    // would already have signalled by now.
    EXPECT_EQ(ready.count(), 0) << "the image is drawn away from the UI thread first";
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("x"));

    const std::optional<QImage> image = renderer.image(QStringLiteral("x"), 12, Qt::black);
    ASSERT_TRUE(image);
    // The image has two pixels for each logical one. The box of 2000 by 1000 units is 2 em wide in
    // logical size and so about 4 em in pixels; the tolerance of 1 leaves room for rounding to
    // whole pixels.
    EXPECT_EQ(image->devicePixelRatio(), 2.0);
    const qreal em = EquationImage::emPixels(12);
    EXPECT_NEAR(image->deviceIndependentSize().width(), 2 * em, 1);
    EXPECT_NEAR(image->deviceIndependentSize().height(), em, 1);
    EXPECT_TRUE(inkIsOnly(*image, Qt::black));
    EXPECT_EQ(typesetter->requests.size(), 1);
}

TEST_F(RendererTest, EachAppearanceIsRenderedOnceAndFoundAgainInTheCache)
{
    const std::optional<QImage> light = typesetImage(QStringLiteral("x"), 14, Qt::black);
    ASSERT_TRUE(light);
    EXPECT_TRUE(inkIsOnly(*light, Qt::black));

    QGuiApplication::setPalette(darkPalette());
    // No second answer is given here. If the renderer asked the typesetter again for the new
    // colour, the fake would stay silent and no image would come.
    const std::optional<QImage> dark = drawn(QStringLiteral("x"), 14, Qt::white);
    ASSERT_TRUE(dark);
    EXPECT_TRUE(inkIsOnly(*dark, Qt::white));

    QGuiApplication::setPalette(lightPalette());
    const std::optional<QImage> lightAgain = renderer.image(QStringLiteral("x"), 14, Qt::black);
    ASSERT_TRUE(lightAgain);
    // QImage::cacheKey() identifies the pixel data: copies of one image share it, while a fresh
    // drawing gets a new one even if it looks the same.
    EXPECT_EQ(lightAgain->cacheKey(), light->cacheKey()) << "the same image, not a new drawing";
    // Compared as sets, so the order of the keys in the cache does not matter.
    EXPECT_EQ(QSet<QString>(renderer.cache().keyBegin(), renderer.cache().keyEnd()),
              (QSet<QString>{QStringLiteral("x_14.0_light"), QStringLiteral("x_14.0_dark")}));
    EXPECT_EQ(typesetter->requests.size(), 1) << "one typesetting serves every colour";
}

TEST_F(RendererTest, ExplicitColourAndOtherSizesAreCachedApart)
{
    ASSERT_TRUE(typesetImage(QStringLiteral("x"), 14, Qt::black));
    const std::optional<QImage> redImage = drawn(QStringLiteral("x"), 14, red);
    const std::optional<QImage> larger = drawn(QStringLiteral("x"), 14.5, Qt::black);
    ASSERT_TRUE(redImage && larger);
    EXPECT_TRUE(inkIsOnly(*redImage, red));
    // Compared in device pixels, where half a point more must already show in a box 2 em wide.
    EXPECT_GT(larger->width(), renderer.cache().value(QStringLiteral("x_14.0_light")).width());
    EXPECT_TRUE(renderer.cache().contains(QStringLiteral("x_14.0_explicit_#ffff0000")));
    EXPECT_TRUE(renderer.cache().contains(QStringLiteral("x_14.5_light")));
    // Exactly three entries: black at 14, red at 14 and black at 14.5.
    EXPECT_EQ(renderer.cache().size(), 3);
}

TEST_F(RendererTest, DisplayAndInlineStylesAreTypesetAndCachedApart)
{
    // The same TeX in two styles makes two requests, display first because it is asked first.
    EXPECT_FALSE(renderer.image(QStringLiteral("\\frac{a}{b}"), 13, Qt::black, true));
    EXPECT_FALSE(renderer.image(QStringLiteral("\\frac{a}{b}"), 13, Qt::black));
    ASSERT_EQ(typesetter->requests.size(), 2);
    EXPECT_EQ(typesetter->requests.at(0), (TexRequest{QStringLiteral("\\frac{a}{b}"), true}));
    EXPECT_EQ(typesetter->requests.at(1), (TexRequest{QStringLiteral("\\frac{a}{b}"), false}));

    // One call answers both requests, since the fake reports the result for each style in which
    // the TeX was asked.
    typesetter->answerSvg(QStringLiteral("\\frac{a}{b}"), solidSvg(1000, 2000));
    // The TeX counts as busy until both styles are drawn, so both keys can be checked right after
    // this wait.
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(QStringLiteral("\\frac{a}{b}")); }));
    EXPECT_TRUE(renderer.cache().contains(QStringLiteral("\\frac{a}{b}_13.0_light_display")));
    EXPECT_TRUE(renderer.cache().contains(QStringLiteral("\\frac{a}{b}_13.0_light")));
}

TEST_F(RendererTest, RejectedTexShowsItsSourceBetweenDollarSigns)
{
    renderer.image(QStringLiteral("x^"), 14, red);
    // A rejection is a final answer about the TeX, unlike the failed outcome, which says nothing
    // about it.
    typesetter->answer(QStringLiteral("x^"), {TexResult::Outcome::texError, QStringLiteral("Missing superscript")});

    EXPECT_EQ(renderer.texError(QStringLiteral("x^")), QStringLiteral("Missing superscript"));
    // There is no wait before this call: the image of the source is available as soon as the
    // rejection has arrived.
    const std::optional<QImage> image = renderer.image(QStringLiteral("x^"), 14, red);
    ASSERT_TRUE(image);
    // The expected picture is plain text in the same size and colour, so for x^ it is as large as
    // the drawn text "$x^$".
    EXPECT_EQ(image->size(), EquationImage::ofText(QStringLiteral("$x^$"), 14, red).size());
    EXPECT_TRUE(inkIsOnly(*image, red));
    EXPECT_EQ(typesetter->requests.size(), 1) << "a rejection is kept like a result";
}

TEST_F(RendererTest, AFailedTypesettingStoresNothingAndIsTriedAgain)
{
    QSignalSpy ready(&renderer, &LaTeXRenderer::imageReady);
    renderer.image(QStringLiteral("x"), 14, Qt::black);
    typesetter->answer(QStringLiteral("x"), {TexResult::Outcome::failed, QStringLiteral("timed out")});

    EXPECT_EQ(ready.count(), 0);
    EXPECT_FALSE(renderer.isBusy(QStringLiteral("x")));
    EXPECT_FALSE(renderer.texError(QStringLiteral("x")));
    // This call is itself the new attempt: it finds no stored result, so the number of requests
    // goes from 1 to 2.
    EXPECT_FALSE(renderer.image(QStringLiteral("x"), 14, Qt::black));
    EXPECT_EQ(typesetter->requestsFor(QStringLiteral("x")), 2);
    EXPECT_TRUE(renderer.cache().isEmpty());
}

TEST_F(RendererTest, AnUnreadableSvgGivesNoImage)
{
    QSignalSpy ready(&renderer, &LaTeXRenderer::imageReady);
    renderer.image(QStringLiteral("x"), 14, Qt::black);
    // The typesetter reports success here, but the markup breaks off, so it is the drawing step
    // that fails.
    typesetter->answerSvg(QStringLiteral("x"), QStringLiteral("<svg"));
    // The failed drawing must still end the busy state, even though no signal is sent.
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(QStringLiteral("x")); }));
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(renderer.cache().isEmpty());
}

TEST_F(RendererTest, AnswersForOtherRequestsChangeNothing)
{
    QSignalSpy ready(&renderer, &LaTeXRenderer::imageReady);
    typesetter->answerSvg(QStringLiteral("never asked"), solidSvg(1000, 1000));
    // Emitted by hand to get display style, because the fake would report TeX that was not asked
    // for as inline.
    Q_EMIT typesetter->finished({QStringLiteral("x"), true}, {TexResult::Outcome::typeset, solidSvg(1000, 1000)});
    EXPECT_EQ(ready.count(), 0);
    // An image here would mean that the unrequested answer had been stored.
    EXPECT_FALSE(renderer.image(QStringLiteral("never asked"), 14, Qt::black));
}

TEST_F(RendererTest, ClearingForgetsImagesAndResults)
{
    ASSERT_TRUE(typesetImage(QStringLiteral("x"), 14, Qt::black));
    renderer.clear();
    EXPECT_TRUE(renderer.cache().isEmpty());
    EXPECT_FALSE(renderer.image(QStringLiteral("x"), 14, Qt::black));
    // One request before clearing and one after. Had only the images been dropped, the kept
    // typesetting would have been redrawn and the count would still be 1.
    EXPECT_EQ(typesetter->requests.size(), 2);
}

TEST_F(RendererTest, TheAwaitableFormWaitsForTheTypesetter)
{
    // A timer of zero fires only once the event loop runs, so the answer comes after
    // imageWhenReady() has made its request.
    QTimer::singleShot(0, typesetter, [this] { typesetter->answerSvg(QStringLiteral("y"), solidSvg(1000, 1000)); });
    const std::optional<QImage> image = runTask(renderer.imageWhenReady(QStringLiteral("y"), 18, Qt::black));
    ASSERT_TRUE(image);
    EXPECT_TRUE(inkIsOnly(*image, Qt::black));

    // From the cache at once, without the typesetter.
    EXPECT_TRUE(runTask(renderer.imageWhenReady(QStringLiteral("y"), 18, Qt::black)));
    EXPECT_EQ(typesetter->requests.size(), 1);

    // The answer for other TeX comes first and must not end the wait for z. The failure then ends
    // it without an image.
    QTimer::singleShot(0, typesetter, [this] {
        typesetter->answerSvg(QStringLiteral("other"), solidSvg(1000, 1000));
        typesetter->answer(QStringLiteral("z"), {TexResult::Outcome::failed, QStringLiteral("crashed")});
    });
    EXPECT_FALSE(runTask(renderer.imageWhenReady(QStringLiteral("z"), 18, Qt::black)));
}

// A view box in units of 1000 to the em, and the font size that sets how large an em is.
struct SvgSizeCase
{
    const char *name;
    int widthUnits;
    int heightUnits;
    qreal fontSize;
};

class SvgImageSize : public ::testing::TestWithParam<SvgSizeCase>
{
};

TEST_P(SvgImageSize, OneThousandViewBoxUnitsTakeOneEmAtTwiceThePixels)
{
    const SvgSizeCase &row = GetParam();
    const qreal em = EquationImage::emPixels(row.fontSize);
    const QImage image = EquationImage::fromSvg(solidSvg(row.widthUnits, row.heightUnits), em, Qt::black);
    ASSERT_FALSE(image.isNull());
    // For the row Wide, 5407 units are 5.407 em, so the image should be 10.814 times the em in
    // pixels, give or take one.
    EXPECT_NEAR(image.width(), 2 * em * row.widthUnits / 1000.0, 1);
    EXPECT_NEAR(image.height(), 2 * em * row.heightUnits / 1000.0, 1);
    // Equal rectangles mean that ink reaches all four edges, so no empty margin is added around
    // the formula.
    EXPECT_EQ(inkBounds(image), image.rect()) << "the drawing fills the image";
}

INSTANTIATE_TEST_SUITE_P(Cases, SvgImageSize,
                         ::testing::Values(SvgSizeCase{"Square", 1000, 1000, 12}, SvgSizeCase{"Wide", 5407, 1058, 14},
                                           SvgSizeCase{"LargeFont", 1842, 2395, 36},
                                           SvgSizeCase{"TinyFont", 1000, 1000, 1}),
                         [](const ::testing::TestParamInfo<SvgSizeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(EquationImageText, DrawsTheWholeTextAndNothingForEmptyText)
{
    // Empty text gives a null image, so callers have to expect one.
    EXPECT_TRUE(EquationImage::ofText(QString(), 14, Qt::black).isNull());
    // This is not valid TeX, which does not matter: the string is drawn literally, dollar signs
    // and backslash included.
    const QImage image = EquationImage::ofText(QStringLiteral("$\\frac{a}{$"), 14, Qt::black);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    const QRect ink = inkBounds(image);
    EXPECT_FALSE(ink.isEmpty());
    // Nothing is cut off: the ink keeps clear of the right and bottom edges.
    EXPECT_LT(ink.right(), image.width() - 1);
    // QRect::bottom() is the last row with ink, counted from 0. In an image 40 pixels high it may
    // be 38 at most, which leaves at least one clear row.
    EXPECT_LT(ink.bottom(), image.height() - 1);
}
} // namespace

/*
 * Two widgets that show an equation are tested by painting them into an image and examining the
 * ink. The overlay view keeps the box of its model and centres the formula in it, while the inline
 * view takes its size from the formula. The fake typesetter holds each request until the test
 * answers it, which makes the waiting, rejected and finished states reachable one by one. An SVG
 * answer is still drawn on a worker thread, so tests wait for the renderer or for the painted
 * result before they measure.
 */
#include "Equations/EquationImage.h"
#include "Equations/EquationOverlayView.h"
#include "Equations/InlineEquationView.h"
#include "Equations/LaTeXRenderer.h"

#include "Equations/support/FakeTypesetter.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {
const QColor warningOrange(255, 149, 0);

/// What the widget paints itself, on a transparent image of its size at one pixel per point.
QImage painted(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out of the flags, so the background stays transparent and only
    // what the widget draws counts as ink.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A match must be almost opaque and close in each channel, which keeps blended edge pixels out.
// For 255, 149, 0 and a tolerance of 30, red may be 226 to 255, green 120 to 178 and blue 0 to 29.
bool hasPixelNear(const QImage &image, const QColor &color, int tolerance = 30)
{
    // The painted images are premultiplied; this format gives plain channel values to compare with
    // the colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) > 200 && std::abs(qRed(pixel) - color.red()) < tolerance
                && std::abs(qGreen(pixel) - color.green()) < tolerance
                && std::abs(qBlue(pixel) - color.blue()) < tolerance)
                return true;
        }
    }
    return false;
}

/// Views on a renderer whose typesetter answers when told, under the light palette.
class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The palette belongs to the whole application, so it is saved here and put back in
        // TearDown, or a dark palette set by one test would leak into the next.
        m_oldPalette = QApplication::palette();
        QApplication::setPalette(lightPalette());
    }
    void TearDown() override { QApplication::setPalette(m_oldPalette); }

    // The plain pointer is kept so that tests can answer requests. It is declared before the
    // renderer because the renderer's initializer uses it.
    FakeTypesetter *typesetter = new FakeTypesetter;
    LaTeXRenderer renderer{typesetter};
    const EquationAttachmentModel model{QStringLiteral("E = mc^2"), true, QSizeF(400, 60)};

private:
    QPalette m_oldPalette;
};

TEST_F(ViewTest, TheDeleteButtonShowsAtTheTopRightWhileThePointerIsOver)
{
    EquationOverlayView view(model, &renderer);
    view.resize(400, 60);
    view.show();
    QToolButton *button = view.findChild<QToolButton *>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(button);
    QSignalSpy hovered(&view, &EquationOverlayView::hoveredChanged);
    QSignalSpy deleted(&view, &EquationOverlayView::deleted);
    EXPECT_FALSE(button->isVisible());

    // The enter and leave events are sent by hand, so the test does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(200, 30), QPointF(200, 30), QPointF(200, 30));
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(view.isHovered());
    ASSERT_TRUE(button->isVisible());
    // The margin is 8 on both sides. QRect counts its right edge as the last pixel inside, hence
    // the further 1: 400 - 8 - 1 = 391.
    EXPECT_EQ(button->geometry().topRight(), QPoint(400 - 8 - 1, 8));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toUuid(), model.id);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.isHovered());
    EXPECT_FALSE(button->isVisible());
    // One change on entering and one on leaving; clicking the button adds none.
    EXPECT_EQ(hovered.count(), 2);
}

struct BoxCase
{
    const char *name;
    int widthUnits;
    int heightUnits;
};

void PrintTo(const BoxCase &row, std::ostream *out)
{
    *out << row.name;
}

class OverlayBox : public ViewTest, public ::testing::WithParamInterface<BoxCase>
{
};

// The formula must be centred around 200, 30, the middle of the 400 by 60 box, with two pixels
// allowed for rounding.
TEST_P(OverlayBox, TheFormulaIsCentredInTheModelsBoxWhateverItsSize)
{
    const BoxCase &row = GetParam();
    EquationOverlayView view(model, &renderer);
    view.resize(400, 60);
    typesetter->answerSvg(model.latex, solidSvg(row.widthUnits, row.heightUnits));
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(model.latex); }));

    EXPECT_EQ(view.sizeHint(), QSize(400, 60)) << "the box never follows the formula";
    const QRect ink = inkBounds(painted(view));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(0, 0, 400, 60).contains(ink));
    EXPECT_NEAR(ink.center().x(), 200, 2);
    EXPECT_NEAR(ink.center().y(), 30, 2);
}

// The proportions are 2 to 1, 100 to 1 and 1 to 20, against a box of about 6.7 to 1, so the
// formula is too wide in one row and too tall in another.
INSTANTIATE_TEST_SUITE_P(Cases, OverlayBox,
                         ::testing::Values(BoxCase{"Small", 2000, 1000}, BoxCase{"WiderThanTheBox", 100000, 1000},
                                           BoxCase{"TallerThanTheBox", 1000, 20000}),
                         [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

TEST_F(ViewTest, RejectedTexShowsTheErrorPanelUntilTheEquationChanges)
{
    EquationOverlayView view(model, &renderer);
    view.resize(400, 60);
    QSignalSpy errors(&view, &EquationOverlayView::hasErrorChanged);
    EXPECT_FALSE(view.hasError());
    EXPECT_FALSE(hasPixelNear(painted(view), warningOrange));

    // A rejection needs no drawing of a formula, so the error state is checked straight after the
    // answer, without waiting.
    typesetter->answer(model.latex, {TexResult::Outcome::texError, QStringLiteral("Missing superscript")});
    EXPECT_TRUE(view.hasError());
    EXPECT_TRUE(hasPixelNear(painted(view), warningOrange)) << "the warning sign";

    EquationAttachmentModel fixed = model;
    fixed.latex = QStringLiteral("E = mc^{2}");
    view.setEquation(fixed);
    EXPECT_FALSE(view.hasError());
    // One change to true with the rejection and one back to false with the new source.
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(typesetter->requestsFor(fixed.latex), 1) << "the new source is typeset";
}

TEST_F(ViewTest, AnEquationRejectedBeforeTheViewExistedShowsTheErrorAtOnce)
{
    // Asking for an image first gives the typesetter a request to reject while no view exists. The
    // view made afterwards receives no answer of its own and has to learn of the error from the
    // renderer.
    renderer.image(model.latex, 12, Qt::black);
    typesetter->answer(model.latex, {TexResult::Outcome::texError, QStringLiteral("bad")});
    EquationOverlayView view(model, &renderer);
    EXPECT_TRUE(view.hasError());
}

TEST_F(ViewTest, TheSourceShowsWhileTheFormulaIsTypeset)
{
    EquationOverlayView view(model, &renderer);
    view.resize(400, 60);
    // The typesetter has not answered, so any ink here is the source text and not a formula.
    EXPECT_FALSE(inkBounds(painted(view)).isEmpty());
    // Painting while the answer is pending must not send a second request.
    EXPECT_EQ(typesetter->requestsFor(model.latex), 1);
}

TEST_F(ViewTest, ABlockEquationIsTypesetInDisplayStyleAtTheBodySize)
{
    EquationOverlayView view(model, &renderer);
    view.resize(400, 60);
    view.setBodyPointSize(13);
    typesetter->answerSvg(model.latex, solidSvg(3000, 1000));
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(model.latex); }));

    ASSERT_FALSE(typesetter->requests.isEmpty());
    for (const TexRequest &request : typesetter->requests)
        EXPECT_TRUE(request.display) << "a block equation is never typeset inline";
    // The renderer's own display image at 13 points serves as the measure. Its device-independent
    // size is used because painted() works at one pixel per point.
    const std::optional<QImage> atBody = renderer.image(model.latex, 13, Qt::black, true);
    ASSERT_TRUE(atBody.has_value());
    EXPECT_NEAR(inkBounds(painted(view)).height(), atBody->deviceIndependentSize().height(), 2);
    EXPECT_FALSE(renderer.image(model.latex, 13, Qt::black, false).has_value()) << "inline is another image";
}

TEST_F(ViewTest, ABlockEquationFollowsTheZoomedBodySize)
{
    EquationOverlayView view(model, &renderer);
    view.resize(400, 60);
    view.setBodyPointSize(13);
    typesetter->answerSvg(model.latex, solidSvg(3000, 1000));
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(model.latex); }));
    const int atOne = inkBounds(painted(view)).height();

    view.setBodyPointSize(19.5);
    // The new size needs an image of its own, so the view is measured only after the renderer has
    // finished again.
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(model.latex); }));
    const int zoomed = inkBounds(painted(view)).height();
    // 19.5 / 13 is 1.5, and the tolerance allows for heights measured in whole pixels.
    EXPECT_NEAR(double(zoomed) / atOne, 1.5, 0.1);
}

TEST_F(ViewTest, AnInlineViewTakesTheFormulasSizeOnceTypeset)
{
    InlineEquationView view(QStringLiteral("x^2"), 14, &renderer);
    EXPECT_EQ(view.size(), QSize(0, 0)) << "empty while waiting";

    typesetter->answerSvg(QStringLiteral("x^2"), solidSvg(3000, 1000));
    ASSERT_TRUE(waitUntil([&] { return !renderer.isBusy(QStringLiteral("x^2")); }));
    const QSizeF expected = renderer.image(QStringLiteral("x^2"), 14, Qt::black)->deviceIndependentSize();
    // The formula's size can be fractional, so the widget rounds it up and does not cut off the
    // last part of a pixel.
    EXPECT_EQ(view.size(), QSize(qCeil(expected.width()), qCeil(expected.height())));
    EXPECT_TRUE(inkIsOnly(painted(view), Qt::black));
}

TEST_F(ViewTest, AnInlineViewShowsRejectedTexAsItsSource)
{
    InlineEquationView view(QStringLiteral("x^"), 14, &renderer);
    typesetter->answer(QStringLiteral("x^"), {TexResult::Outcome::texError, QStringLiteral("Missing superscript")});
    // The fallback puts the dollar signs back around the source, so "x^" is shown and measured as
    // "$x^$".
    const QSizeF source = EquationImage::ofText(QStringLiteral("$x^$"), 14, Qt::black).deviceIndependentSize();
    EXPECT_EQ(view.size(), QSize(qCeil(source.width()), qCeil(source.height())));
}

TEST_F(ViewTest, AnInlineViewFollowsADarkPalette)
{
    InlineEquationView view(QStringLiteral("y"), 14, &renderer);
    typesetter->answerSvg(QStringLiteral("y"), solidSvg(1000, 1000));
    // The image is drawn on a worker thread: wait for what the view paints, not for the renderer.
    EXPECT_TRUE(waitUntil([&] { return inkIsOnly(painted(view), Qt::black); }));

    // The typesetter is not answered again, so the white formula must come from the result already
    // delivered, drawn anew in the new text colour.
    QApplication::setPalette(darkPalette());
    EXPECT_TRUE(waitUntil([&] { return inkIsOnly(painted(view), Qt::white); }));
}
} // namespace

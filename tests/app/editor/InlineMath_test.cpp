/*
 * Tests how the view shows formulas between single dollar signs: the source turns transparent and
 * takes the width of the formula's image, and a label with that image lies over it. A test gives
 * images to a fake renderer, loads marked text into a shown view and compares formats, label
 * positions and requests. Labels are found by a key of the source's start and length, so `$a$` at
 * 4 is "4_3" and gets a new key when text before it grows. The view asks for images while it
 * styles, so an image must be there before the load or be followed by a restyle or the renderer's
 * signal.
 */
#include "app/editor/FolivoTextView.h"

#include "app/editor/InlineMathRenderer.h"

#include "MarkedText.h"
#include "support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {
/// Images by TeX, handed out at once; TeX without one renders "later", when the test finishes it.
class FakeRenderer : public InlineMathRenderer
{
public:
    struct Request
    {
        QString latex;
        qreal fontSize = 0;
        QColor color;
    };

    std::optional<QImage> image(const QString &latex, qreal fontSize, const QColor &color) override
    {
        requests.append({latex, fontSize, color});
        if (const auto found = images.constFind(latex); found != images.cend())
            return *found;
        return fallback;
    }

    /// The image of the TeX becomes ready.
    void finish(const QString &latex, const QImage &image)
    {
        // The image has to be stored before the signal, so that a listener asking again from
        // within its slot finds it.
        images.insert(latex, image);
        Q_EMIT imageReady(latex);
    }

    QHash<QString, QImage> images;
    /// The image of any other TeX; none renders it later.
    std::optional<QImage> fallback;
    QList<Request> requests;
};

/// A formula image of the size in points, drawn at twice that size as the renderer draws them.
QImage formulaImage(int width, int height)
{
    // Sizes in points become pixels here: 30 by 12 gives 60 by 24 pixels, and the ratio of 2 set
    // below makes the image count as 30 by 12 again in layout.
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkBlue);
    image.setDevicePixelRatio(2);
    return image;
}

class InlineFormulas : public ::testing::Test
{
protected:
    InlineFormulas()
    {
        // The renderer is set before any text is loaded, so the first styling can already ask it
        // for images. The view has to be shown, as expectPlacedOver() expects visible labels.
        view.setInlineMathRenderer(&renderer);
        view.resize(600, 300);
        view.show();
    }

    // Takes the text with its selection marked by « and ». Positions in the tests count without
    // these marks, so in "«»Top\n$a$" the formula starts at 4. The text goes in first because the
    // selection refers to it.
    void load(const QString &marked)
    {
        const MarkedText loaded = MarkedText::of(marked);
        view.setDocumentText(loaded.text);
        view.select(loaded.selection);
    }

    QLabel *formulaView(const QString &key) const { return view.inlineMath()->view(key); }

    // Searches the viewport's children rather than known keys, so a label left behind under a
    // dropped key is found as well.
    QList<QLabel *> allViews() const { return view.viewport()->findChildren<QLabel *>(); }

    QTextCharFormat formatAt(qint64 position) const
    {
        QTextCursor cursor(view.document());
        // A cursor reports the format of the character before it, hence the step of one to read
        // the character at the position itself.
        cursor.setPosition(int(position + 1));
        return cursor.charFormat();
    }

    /// Where the caret stands before the character at the position, in viewport coordinates.
    qreal xAt(qint64 position) const
    {
        QTextCursor cursor(view.document());
        cursor.setPosition(int(position));
        return view.cursorRect(cursor).left();
    }

    /// The top and height of the laid-out line that holds the position, in viewport coordinates.
    std::pair<qreal, qreal> lineAt(qint64 position) const
    {
        const QTextBlock block = view.document()->findBlock(int(position));
        const QTextLine line = block.layout()->lineForTextPosition(int(position - block.position()));
        const qreal blockTop = view.document()->documentLayout()->blockBoundingRect(block).top();
        return {blockTop + line.y() - view.verticalScrollBar()->value(), line.height()};
    }

    /// Expects the view over the formula at the position: at the source's left, centred on its line and raised by 2
    /// points, as large as the image in points.
    void expectPlacedOver(const QLabel *label, qint64 position, QSize size) const
    {
        ASSERT_NE(label, nullptr);
        const auto [top, height] = lineAt(position);
        EXPECT_EQ(label->size(), size);
        EXPECT_NEAR(label->x(), xAt(position), 1);
        EXPECT_NEAR(label->y(), top + (height - size.height()) * 0.5 - 2, 1);
        EXPECT_TRUE(label->isVisible());
    }

    // Declared before the view so that it is destroyed after it, since the view was given a
    // pointer to it.
    FakeRenderer renderer;
    FolivoTextView view;
};

struct WidthCase
{
    const char *name;
    int imageWidth;
};

class RenderedSource : public InlineFormulas, public ::testing::WithParamInterface<WidthCase>
{
};

TEST_P(RenderedSource, IsInvisibleAsWideAsTheImageAndCoveredByItsView)
{
    renderer.images.insert(QStringLiteral("x^2+y^2"), formulaImage(GetParam().imageWidth, 12));
    load(QStringLiteral("«»Caret here\nSum $x^2+y^2$ and more"));
    // The first dollar sign is at 15 and the source has nine characters with both signs, so the
    // key asked for below is "15_9".
    const qint64 start = view.documentText().indexOf(u'$');
    const qint64 end = start + 9;

    for (qint64 i = start; i < end; ++i)
        EXPECT_EQ(formatAt(i).foreground().color().alpha(), 0) << i;
    EXPECT_GT(formatAt(end).foreground().color().alpha(), 0);
    // The text after the formula starts where the image ends.
    EXPECT_NEAR(xAt(end) - xAt(start), GetParam().imageWidth, 1);
    expectPlacedOver(formulaView(QStringLiteral("%1_9").arg(start)), start, QSize(GetParam().imageWidth, 12));
}

INSTANTIATE_TEST_SUITE_P(, RenderedSource,
                         ::testing::Values(WidthCase{"WiderThanTheSource", 120},
                                           WidthCase{"NarrowerThanTheSource", 20}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InlineFormulas, AreRenderedLargerThanTheZoomedBodyTextInTheTextColour)
{
    renderer.fallback = formulaImage(20, 10);
    load(QStringLiteral("«»Top\n$a$"));

    // A 10-point font asks for 12 points at zoom 1 and for 18 at zoom 1.5. The requests pile up
    // over both rounds, so the last one is the one that tells of the current zoom.
    for (const qreal zoom : {1.0, 1.5}) {
        view.setZoom(zoom);
        ASSERT_FALSE(renderer.requests.isEmpty());
        const FakeRenderer::Request &last = renderer.requests.last();
        EXPECT_EQ(last.latex, QStringLiteral("a"));
        EXPECT_DOUBLE_EQ(last.fontSize, 1.2 * view.font().pointSizeF() * zoom);
        EXPECT_EQ(last.color, view.palette().color(QPalette::Text));
    }
}

TEST_F(InlineFormulas, TheCaretsLineShowsTheSourceInsteadOfTheView)
{
    renderer.fallback = formulaImage(30, 12);
    load(QStringLiteral("«»Top\nSee $a+b$ here"));
    // The guarded pointer turns null once the label is deleted, which tells a removed label from a
    // hidden one.
    const QPointer<QLabel> shown = formulaView(QStringLiteral("8_5"));
    ASSERT_FALSE(shown.isNull());

    // Position 10 lies inside the formula, which spans 8 to 13; formatAt(9) below reads its "a".
    view.select({10, 0});

    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(allViews().isEmpty());
    EXPECT_GT(formatAt(9).foreground().color().alpha(), 0);
    EXPECT_TRUE(formatAt(9).fontFixedPitch());
    EXPECT_EQ(formatAt(9).fontLetterSpacing(), 0);

    view.select({0, 0});

    expectPlacedOver(formulaView(QStringLiteral("8_5")), 8, QSize(30, 12));
}

struct NotInlineCase
{
    const char *name;
    const char *text;
};

class NotInlineMath : public InlineFormulas, public ::testing::WithParamInterface<NotInlineCase>
{
};

TEST_P(NotInlineMath, GetsNoView)
{
    // With the fallback set, a request would be answered at once, so a missing label means the
    // text was not taken for inline math and not that its image was pending.
    renderer.fallback = formulaImage(30, 12);
    load(QStringLiteral("«»Top\n") + QString::fromUtf8(GetParam().text));

    EXPECT_TRUE(allViews().isEmpty());
    EXPECT_TRUE(renderer.requests.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, NotInlineMath,
                         ::testing::Values(NotInlineCase{"DisplayMath", "$$x$$ after"},
                                           NotInlineCase{"LineFeedBeforeTheClosingSign", "$x\ny$ after"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InlineFormulas, TwoFormulasOnOneLineGetTwoViewsSideBySide)
{
    renderer.images.insert(QStringLiteral("a"), formulaImage(25, 10));
    renderer.images.insert(QStringLiteral("b"), formulaImage(35, 14));
    load(QStringLiteral("«»Top\n$a$ and $b$"));

    const QLabel *first = formulaView(QStringLiteral("4_3"));
    const QLabel *second = formulaView(QStringLiteral("12_3"));
    expectPlacedOver(first, 4, QSize(25, 10));
    expectPlacedOver(second, 12, QSize(35, 14));
    EXPECT_NE(first, second);
    EXPECT_GE(second->x(), first->x() + first->width());
    EXPECT_EQ(allViews().size(), 2);
}

TEST_F(InlineFormulas, TypingBeforeAFormulaReplacesItsViewUnderItsNewKey)
{
    renderer.fallback = formulaImage(30, 12);
    // The caret stands at 6, between "To" and "p". The two letters typed there push the second
    // formula from 8 to 10 and leave the first at 0.
    load(QStringLiteral("$a$\nTo«»p\n$b$ end"));
    const QPointer<QLabel> before = formulaView(QStringLiteral("0_3"));
    const QPointer<QLabel> moved = formulaView(QStringLiteral("8_3"));
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(moved.isNull());

    QTest::keyClicks(&view, QStringLiteral("XY"));

    // Only the typed line was restyled; the formulas around it are still known, the later one moved.
    const StyleContext context{view.selection(), view.zoom(), {}, {}, {}};
    EXPECT_EQ(view.inlineMath()->formulas(), MarkdownStyler::style(view.documentText(), context).inlineMath);
    EXPECT_EQ(formulaView(QStringLiteral("0_3")), before.data());
    EXPECT_TRUE(moved.isNull());
    EXPECT_EQ(formulaView(QStringLiteral("8_3")), nullptr);
    expectPlacedOver(formulaView(QStringLiteral("10_3")), 10, QSize(30, 12));
    EXPECT_EQ(allViews().size(), 2);
}

TEST_F(InlineFormulas, AnImageThatArrivesLaterReplacesTheSource)
{
    load(QStringLiteral("«»Top\nLate $b$ and $b$, early $a$"));
    // This adds the image without the signal, so the view learns of it only through the restyle on
    // the next line.
    renderer.images.insert(QStringLiteral("a"), formulaImage(20, 10));
    view.setZoom(1.25); // restyles with the image of "a" at hand
    const QString &text = view.documentText();
    const qint64 firstB = text.indexOf(QStringLiteral("$b$")), secondB = text.lastIndexOf(QStringLiteral("$b$"));
    const qint64 early = text.indexOf(QStringLiteral("$a$"));

    EXPECT_EQ(formulaView(QStringLiteral("%1_3").arg(firstB)), nullptr);
    EXPECT_GT(formatAt(firstB + 1).foreground().color().alpha(), 0);
    EXPECT_EQ(formatAt(firstB + 1).fontLetterSpacing(), 0);
    EXPECT_NE(formulaView(QStringLiteral("%1_3").arg(early)), nullptr);

    // One signal for the TeX "b" must serve both places that use it, and the label of "a" must
    // follow its source if the new widths move it along the line.
    renderer.finish(QStringLiteral("b"), formulaImage(40, 16));

    for (const qint64 position : {firstB, secondB}) {
        expectPlacedOver(formulaView(QStringLiteral("%1_3").arg(position)), position, QSize(40, 16));
        EXPECT_EQ(formatAt(position + 1).foreground().color().alpha(), 0);
    }
    expectPlacedOver(formulaView(QStringLiteral("%1_3").arg(early)), early, QSize(20, 10));
}

TEST_F(InlineFormulas, ViewsFollowScrollingAndNewLineBreaks)
{
    renderer.fallback = formulaImage(30, 12);
    QString text = QStringLiteral("«»Top");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("\nline");
    const QString words = QStringLiteral(" word word word word word word word word word word word word");
    text += QStringLiteral("\nStart") + words + QStringLiteral(" $a$") + words;
    load(text);
    const qint64 formula = view.documentText().indexOf(u'$');
    const QString key = QStringLiteral("%1_3").arg(formula);

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    expectPlacedOver(formulaView(key), formula, QSize(30, 12));

    const qreal topBefore = lineAt(formula).first;
    view.resize(250, 300);
    // Without a moved line, the check after it would pass even if the label had stayed put.
    ASSERT_NE(lineAt(formula).first, topBefore); // the paragraph wraps anew
    expectPlacedOver(formulaView(key), formula, QSize(30, 12));
}
} // namespace

#include "app/editor/EditorTextLayout.h"
#include "app/editor/FolivoTextView.h"
#include "app/editor/SpanFormats.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A long text is laid out as far as its view needs it and the rest in slices: whatever the user does before the
// slices land, the text ends where a whole layout puts it and nothing on screen jumps when they land.

namespace {
/// About 14,000 words: headings, wrapped prose with emphasis and links, list items and a long unbroken word.
QString longText()
{
    QStringList paragraphs;
    for (int i = 0; i < 700; ++i) {
        if (i % 25 == 0)
            paragraphs << QStringLiteral("## Part %1 of the notes").arg(i / 25);
        else if (i % 7 == 3)
            paragraphs << QStringLiteral("- item %1 with **bold** words\n- and a second item").arg(i);
        else if (i % 50 == 11)
            paragraphs << QString(120, u'w');
        else
            paragraphs << QStringLiteral("Paragraph %1 runs on for a while so that it wraps over a few lines of the "
                                         "page, with *some* emphasis and a [link](https://example.com/%1) in it, "
                                         "and then %2.")
                              .arg(i)
                              .arg(QString(i % 4 * 30, u'a').replace(QStringLiteral("aaaaa"), QStringLiteral("and ")));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

EditorTextLayout *layoutOf(const FolivoTextView &view)
{
    return qobject_cast<EditorTextLayout *>(view.document()->documentLayout());
}

/// Runs the event loop until the slices have styled and laid out the whole text.
void finishLayout(const FolivoTextView &view)
{
    for (int turn = 0; turn < 10'000 && !view.isSettled(); ++turn)
        QApplication::processEvents();
}

/// Every run of characters of one format with its format, and each paragraph's format as a run of its own. Where a
/// link starts is left out: an edit before a link leaves it behind until the link's line is styled again.
QList<std::pair<TextRange, QTextFormat>> formats(const QTextDocument &document)
{
    QList<std::pair<TextRange, QTextFormat>> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        runs.append({{block.position(), block.length()}, block.blockFormat()});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            format.clearProperty(SpanFormats::linkLocation);
            runs.append({{it.fragment().position(), it.fragment().length()}, format});
        }
    }
    return runs;
}

/// The same text and formats laid out whole at once at the view's page width.
std::unique_ptr<QTextDocument> laidOutWhole(const FolivoTextView &view)
{
    std::unique_ptr<QTextDocument> copy(view.document()->clone());
    auto *layout = new EditorTextLayout(copy.get());
    layout->setPaintDevice(view.document()->documentLayout()->paintDevice());
    copy->setDocumentLayout(layout);
    copy->setDocumentMargin(view.document()->documentMargin());
    copy->setPageSize(view.document()->pageSize());
    return copy;
}

QRect caretRect(const FolivoTextView &view)
{
    return view.cursorRect();
}

void sendKey(FolivoTextView &view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &press);
}

struct Road
{
    const char *name;
    /// What the user does right after the open, before the slices land.
    std::function<void(FolivoTextView &)> act;
};

/// A long text opened in a shown view, its caret at the end, slices of a few paragraphs a turn.
class LongTextView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(600, 400);
        view.show();
        view.setLayoutSliceTime(100'000); // a few paragraphs a turn
        view.setDocumentText(longText()); // the caret at the end
        QApplication::processEvents();
    }

    FolivoTextView view;
};

class LongTextLayout : public LongTextView, public ::testing::WithParamInterface<Road>
{
};
} // namespace

TEST_P(LongTextLayout, ShowsTheCaretAtOnceAndKeepsItInPlaceWhileTheRestLands)
{
    ASSERT_FALSE(view.isSettled()) << "the open styles and lays out only what the view shows";
    GetParam().act(view);
    QApplication::processEvents(); // one turn: the view drawn, a slice at most
    ASSERT_FALSE(layoutOf(view)->isComplete());
    const QRect before = caretRect(view);
    EXPECT_GE(before.top(), 0) << "the caret is in view before the rest is laid out";
    EXPECT_LE(before.bottom(), view.viewport()->height());

    finishLayout(view);

    ASSERT_TRUE(layoutOf(view)->isComplete());
    EXPECT_EQ(caretRect(view), before) << "the caret stays where it was on screen";
}

TEST_P(LongTextLayout, EndsWhereAWholeLayoutPutsTheTextWithTheScrollRangeToMatch)
{
    GetParam().act(view);
    finishLayout(view);

    const std::unique_ptr<QTextDocument> whole = laidOutWhole(view);
    ASSERT_EQ(whole->toRawText(), view.document()->toRawText());
    QAbstractTextDocumentLayout *reference = whole->documentLayout();
    QAbstractTextDocumentLayout *ours = view.document()->documentLayout();
    EXPECT_EQ(ours->documentSize(), reference->documentSize());
    for (QTextBlock block = view.document()->begin(), other = whole->begin(); block.isValid();
         block = block.next(), other = other.next()) {
        ASSERT_EQ(ours->blockBoundingRect(block), reference->blockBoundingRect(other)) << block.blockNumber();
        ASSERT_EQ(block.layout()->lineCount(), other.layout()->lineCount()) << block.blockNumber();
    }
    EXPECT_EQ(view.verticalScrollBar()->maximum(),
              qRound(reference->documentSize().height()) - view.viewport()->height());
}

TEST_P(LongTextLayout, EndsStyledAsAWholeStylingStylesTheText)
{
    GetParam().act(view);
    finishLayout(view);
    const QList<std::pair<TextRange, QTextFormat>> styled = formats(*view.document());

    view.setSuggestions({}); // styles the whole text again at once

    const QList<std::pair<TextRange, QTextFormat>> whole = formats(*view.document());
    ASSERT_EQ(styled.size(), whole.size());
    for (qsizetype run = 0; run < styled.size(); ++run) {
        ASSERT_EQ(styled[run].first, whole[run].first) << run;
        ASSERT_EQ(styled[run].second, whole[run].second) << styled[run].first.location;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, LongTextLayout,
    ::testing::Values(Road{"openedAtTheEnd", [](FolivoTextView &) {}},
                      Road{"caretToTheStart",
                           [](FolivoTextView &view) { sendKey(view, Qt::Key_Home, Qt::ControlModifier); }},
                      Road{"caretToTheMiddle",
                           [](FolivoTextView &view) {
                               view.select({view.documentText().size() / 2, 0});
                           }},
                      Road{"typedInTheMiddle",
                           [](FolivoTextView &view) {
                               view.select({view.documentText().size() / 2, 0});
                               sendKey(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\n"));
                               sendKey(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                           }},
                      Road{"pastedAtTheStart",
                           [](FolivoTextView &view) {
                               sendKey(view, Qt::Key_Home, Qt::ControlModifier);
                               QApplication::clipboard()->setText(longText().left(6'000));
                               sendKey(view, Qt::Key_V, Qt::ControlModifier);
                           }},
                      Road{"editedWhereNothingIsLaidOut",
                           [](FolivoTextView &view) {
                               const qint64 at = view.documentText().indexOf(QStringLiteral("Paragraph 301 "));
                               view.replaceRange({at, 9}, QStringLiteral("Paragraph"),
                                                 QStringLiteral("A much longer opening that takes a line of its own, "
                                                                "and more,\n\nand a paragraph"),
                                                 QStringLiteral("Edit"));
                           }}),
    [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

TEST_F(LongTextView, KeysMoveTheCaretThroughWaitingParagraphsAsThroughLaidOutOnes)
{
    const auto goDown = [this] {
        sendKey(view, Qt::Key_Home, Qt::ControlModifier);
        for (int line = 0; line < 80; ++line)
            sendKey(view, Qt::Key_Down);
        return view.selection();
    };
    ASSERT_FALSE(layoutOf(view)->isComplete());
    const TextRange reached = goDown();
    finishLayout(view);

    EXPECT_EQ(reached, goDown());
}

TEST_F(LongTextView, AWiderViewKeepsTheParagraphItShowsAtTheTop)
{
    view.select({view.documentText().size() / 2, 0});
    QApplication::processEvents();
    const EditorTextLayout *layout = layoutOf(view);
    const QScrollBar *bar = view.verticalScrollBar();
    const int paragraph = layout->paragraphNumberAt(bar->value());
    const qreal onScreen = layout->topOf(paragraph) - bar->value();

    view.resize(800, 400); // every paragraph wraps anew, most of them estimated again
    QApplication::processEvents();

    ASSERT_FALSE(layout->isComplete());
    EXPECT_EQ(layout->paragraphNumberAt(bar->value()), paragraph);
    EXPECT_NEAR(layout->topOf(paragraph) - bar->value(), onScreen, 1);
}

TEST_F(LongTextView, AViewGrownTallerDrawsTheTextItNowShows)
{
    view.select({view.documentText().size() / 2, 0});
    QApplication::processEvents();
    const EditorTextLayout *layout = layoutOf(view);
    const int top = layout->paragraphNumberAt(view.verticalScrollBar()->value());

    view.resize(600, 1200);
    QApplication::processEvents(); // the view drawn at its new height

    ASSERT_FALSE(layout->isComplete());
    const int bottom = layout->paragraphNumberAt(view.verticalScrollBar()->value() + view.viewport()->height() - 1);
    ASSERT_GT(bottom, top + 10);
    for (int paragraph = top; paragraph <= bottom; ++paragraph)
        EXPECT_TRUE(layout->isLaidOut(paragraph)) << paragraph;
}

struct Scroll
{
    const char *name;
    /// How far the scroll bar moves from the end, where the open shows the caret.
    std::function<int(const QScrollBar &)> by;
};

class LongTextLayoutScroll : public LongTextView, public ::testing::WithParamInterface<Scroll>
{
};

TEST_P(LongTextLayoutScroll, ShowsWhatItScrollsToLaidOutAndMovesTheTextByTheScrollAlone)
{
    QScrollBar *bar = view.verticalScrollBar();
    const int caretTop = caretRect(view).top();
    const int by = GetParam().by(*bar);

    bar->setValue(bar->value() - by);

    const EditorTextLayout *layout = layoutOf(view);
    ASSERT_FALSE(layout->isComplete());
    const int top = layout->paragraphNumberAt(bar->value());
    const int bottom = layout->paragraphNumberAt(bar->value() + view.viewport()->height() - 1);
    for (int paragraph = top; paragraph <= bottom; ++paragraph)
        EXPECT_TRUE(layout->isLaidOut(paragraph)) << paragraph;
    if (caretTop + by < view.viewport()->height())
        EXPECT_EQ(caretRect(view).top(), caretTop + by) << "the text still in view moved by the scroll alone";
    const QTextCursor shown = view.cursorForPosition(view.viewport()->rect().center());
    const QRect before = view.cursorRect(shown);
    finishLayout(view);
    EXPECT_EQ(view.cursorRect(shown), before) << "what is shown stays in place as the rest lands";
}

INSTANTIATE_TEST_SUITE_P(Scrolls, LongTextLayoutScroll,
                         ::testing::Values(Scroll{"upALittle", [](const QScrollBar &) { return 150; }},
                                           Scroll{"farUp", [](const QScrollBar &bar) { return bar.value() / 2; }}),
                         [](const ::testing::TestParamInfo<Scroll> &info) { return std::string(info.param.name); });

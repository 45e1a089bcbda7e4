// The block views inside the editor: each block of the text gets its view over the block's hidden text, a change
// made in a view is written into the text as one undo step, and an equation shows its source while the caret is
// in it.

#include "app/editor/BlockViews.h"
#include "app/editor/MarkdownTextEditor.h"

#include "Equations/EquationAttachmentManager.h"
#include "Images/ImageAttachmentManager.h"
#include "Images/ImageAttachmentView.h"
#include "Images/ImageResize.h"
#include "InteractiveCharts/ChartAttachmentManager.h"
#include "InteractiveCharts/ChartAttachmentView.h"
#include "Models/ChartAttachmentModel.h"
#include "Models/EquationAttachmentModel.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/KVMLParser.h"
#include "Models/TableAttachmentModel.h"
#include "Tables/TableAttachmentManager.h"

#include "support/TableOfTexts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUndoStack>

namespace {
// Runs the event loop three times, since work done in one pass can post events that only a later
// pass delivers. It waits for no condition: a long text laid out in slices can still be unfinished
// when this returns.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Gives each test its own editor in a window that is shown, since isVisible() is false for every
// child of a hidden window and the tests read it.
class BlockViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.resize(700, 500);
        editor.show();
    }

    // Sets the caret after the text, as the location counts into the new text, then lets the views
    // be made and placed. With the default caret at 0 a block that follows the intro does not hold
    // the caret.
    void load(const QString &text, qint64 caret = 0)
    {
        editor.setText(text);
        editor.setSelectedRange(TextRange{caret, 0});
        settle();
    }

    BlockViews &blocks() { return *editor.blockViews(); }
    /// Where the view of the block that starts at the location belongs.
    QPoint origin(qint64 location) { return editor.textView()->blockViewOrigin(location); }

    MarkdownTextEditor editor;
};

// Twelve characters, so a block appended directly to it starts at location 12 and the caret at 0
// stays outside that block.
const QString intro = QStringLiteral("Intro line\n\n");
} // namespace

TEST_F(BlockViewsTest, EachBlockGetsItsViewAtTheTopOfItsBlock)
{
    const TableAttachmentModel table = TableAttachmentModel::withSize(3, 2);
    const ChartAttachmentModel chart = ChartAttachmentModel::sample();
    const QString text = intro + table.kvmlBlock() + QStringLiteral("\n\nBetween\n\n") + chart.kvmlBlock()
                         + QStringLiteral("\n\n$$\nE = mc^2\n$$\n");
    load(text);

    // The ranges come in the order of the text: table at index 0, chart at 1, equation at 2. The
    // position checks below rely on that order.
    const ParseResult parse = KVMLParser::parse(text);
    ASSERT_EQ(parse.blockRanges.size(), 3);
    TableAttachmentView *tableView = blocks().tables()->tableViews().value(table.id);
    ChartAttachmentView *chartView = blocks().charts()->chartViews().value(chart.id);
    ASSERT_TRUE(tableView && chartView);
    // The equation's source carries no id to look its view up by, so the test takes the only
    // entry. This size check has to come first, as cbegin() of an empty container must not be
    // dereferenced.
    ASSERT_EQ(blocks().equations()->equationViews().size(), 1);
    EquationOverlayView *equationView = blocks().equations()->equationViews().cbegin().value();
    ASSERT_TRUE(equationView);

    EXPECT_EQ(tableView->pos(), origin(parse.blockRanges[0].range.location));
    EXPECT_EQ(chartView->pos(), origin(parse.blockRanges[1].range.location));
    EXPECT_EQ(equationView->pos(), origin(parse.blockRanges[2].range.location));
    // A view's last row of pixels is y + height - 1. A table at y 40 with height 90 ends at 129,
    // so the chart has to start at 130 or lower.
    EXPECT_GT(chartView->y(), tableView->y() + tableView->height() - 1) << "the chart lies below the table";
    EXPECT_TRUE(equationView->isVisible());
}

TEST_F(BlockViewsTest, ViewsInALongTextFollowTheirBlocksAsTheRestIsLaidOut)
{
    const ChartAttachmentModel chart = ChartAttachmentModel::sample();
    // The tail's length follows i % 5 * 12, worked out from left to right: paragraph 7 gets 2 * 12
    // = 24 repeats, paragraph 10 gets none. So neighbouring paragraphs wrap to different numbers
    // of lines.
    QStringList paragraphs;
    // Paragraphs of several heights, which their estimates miss.
    for (int i = 0; i < 400; ++i)
        paragraphs << (i % 9 == 0 ? QStringLiteral("## Heading %1").arg(i)
                                  : QStringLiteral("Paragraph %1 runs on with *some* emphasis%2.")
                                        .arg(i)
                                        .arg(QStringLiteral(" and more").repeated(i % 5 * 12)));
    // Half of the paragraphs stand above the chart, so its place depends on heights that are not
    // yet known when the view is first placed.
    paragraphs.insert(200, chart.kvmlBlock());
    // Has to be set before the text is loaded. The checks below need a layout that is still under
    // way after load() has run its event passes.
    editor.textView()->setLayoutSliceTime(100'000); // a few paragraphs a turn
    load(paragraphs.join(QStringLiteral("\n\n")));
    ChartAttachmentView *view = blocks().charts()->chartViews().value(chart.id);
    ASSERT_TRUE(view);
    // Parses and measures anew at each call, since the block's origin changes with scrolling and
    // with each paragraph laid out above it. A stored point would soon be out of date.
    const auto blockOrigin = [&] { return origin(KVMLParser::parse(editor.text()).blockRanges[0].range.location); };
    QScrollBar *bar = editor.textView()->verticalScrollBar();
    // A condition of the test rather than a result: with the layout already finished, the scroll
    // below would not show how a view is placed while heights are still estimates.
    ASSERT_FALSE(editor.textView()->isSettled());

    // The origin is relative to the viewport, so adding it to the scroll value gives the block's
    // place in the whole text. From value 0 and an origin at 9000 the bar goes to 8900, which
    // brings the block to about 100 pixels below the top. No events are processed before the
    // check, so the scroll itself has to place the view.
    bar->setValue(bar->value() + blockOrigin().y() - 100); // the chart scrolled into view
    ASSERT_FALSE(editor.textView()->isSettled());
    EXPECT_EQ(view->pos(), blockOrigin()) << "placed where its laid-out block is";

    bar->setValue(0);
    // Waits for the whole layout instead of a fixed number of passes. By then the heights above
    // the chart are final, and the view has to have followed each correction without any further
    // scrolling.
    while (!editor.textView()->isSettled())
        QCoreApplication::processEvents();
    EXPECT_EQ(view->pos(), blockOrigin()) << "placed again as the paragraphs above it were laid out";
}

TEST_F(BlockViewsTest, ViewsFollowTheTextWhenItScrollsOrGrowsAboveThem)
{
    const ChartAttachmentModel chart = ChartAttachmentModel::sample();
    QString text = intro;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Line %1\n").arg(i);
    text += QStringLiteral("\n") + chart.kvmlBlock() + QStringLiteral("\n");
    load(text);
    ChartAttachmentView *view = blocks().charts()->chartViews().value(chart.id);
    ASSERT_TRUE(view);
    const auto blockOrigin = [&] { return origin(KVMLParser::parse(editor.text()).blockRanges[0].range.location); };
    // Both values are kept from before any change, so the later checks can compare the view with
    // where it stood as well as with where its block is now.
    const QPoint before = view->pos();
    const int scrolledBefore = editor.textView()->verticalScrollBar()->value();
    EXPECT_EQ(before, blockOrigin());

    // The bar clamps its value to its range, so the text needs at least 100 more pixels to scroll.
    // With less, the view would move by a smaller step and the exact comparison would fail.
    editor.textView()->verticalScrollBar()->setValue(scrolledBefore + 100);
    settle();
    EXPECT_EQ(view->pos(), before - QPoint(0, 100));
    EXPECT_EQ(view->pos(), blockOrigin());

    // Returning to the top takes the earlier scroll out of the comparison, so a larger y can come
    // only from the inserted line. The caret is still at 0 from load(), which puts the new line
    // above the chart.
    editor.textView()->verticalScrollBar()->setValue(0);
    editor.textView()->textCursor().insertText(QStringLiteral("A new line\n"));
    settle();
    EXPECT_GT(view->y(), before.y());
    EXPECT_EQ(view->pos(), blockOrigin());
}

TEST_F(BlockViewsTest, AChangeInAViewIsWrittenIntoTheTextAsOneUndoStep)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    const QString text = intro + table.kvmlBlock() + QStringLiteral("\n\nAfter");
    load(text);

    // A change that shortens the block replaces it whole rather than removing it.
    table.deleteRow(2);
    // Row indices start at 0, so the deletion took the last of the three rows, and row 1 is still
    // there to be edited.
    table.setCellContent(1, 0, QStringLiteral("Kept"));
    // Raising the manager's signal directly takes the place of an edit made in the view. The local
    // table already holds the change, so its own block is the exact text expected between the
    // untouched intro and ending.
    Q_EMIT blocks().tables()->tableChanged(table.id, table);
    settle();
    EXPECT_EQ(editor.text(), intro + table.kvmlBlock() + QStringLiteral("\n\nAfter"));
    EXPECT_EQ(editor.textView()->undoStack()->undoText(), MarkdownTextEditor::editTableUndoName);
    // Compares the view with the model read back from the text rather than with the one sent, so
    // the check fails if the two sides drift apart in writing or reading.
    EXPECT_EQ(blocks().tables()->tableViews().value(table.id)->tableModel(),
              KVMLParser::parse(editor.text()).tables.value(0));

    // A single undo has to bring back the whole earlier text, though both the number of rows and a
    // cell changed. Writing the change as several steps would leave part of it in place.
    editor.textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(editor.text(), text);
}

TEST_F(BlockViewsTest, ADeletedBlockLeavesTheTextAndItsViewGoes)
{
    const ChartAttachmentModel chart = ChartAttachmentModel::sample();
    load(intro + chart.kvmlBlock() + QStringLiteral("\n\nAfter"));

    Q_EMIT blocks().charts()->chartDeleted(chart.id);
    settle();
    // Only the start and the end of the text are pinned, together with the absence of any block.
    // How many line breaks remain between them is left open.
    EXPECT_TRUE(KVMLParser::parse(editor.text()).blockRanges.isEmpty());
    EXPECT_TRUE(editor.text().startsWith(QStringLiteral("Intro line")));
    EXPECT_TRUE(editor.text().endsWith(QStringLiteral("After")));
    // value() gives a null pointer for an id that is not in the container, so this fails for as
    // long as a view is still registered for the chart.
    EXPECT_FALSE(blocks().charts()->chartViews().value(chart.id));
    EXPECT_EQ(editor.textView()->undoStack()->undoText(), MarkdownTextEditor::deleteChartUndoName);
}

// Each row loads the same text with another caret. Both borders of the block count as inside: the
// caret at its start, 12, and the caret at block.end() hide the view, while one character past the
// end shows it again.
TEST_F(BlockViewsTest, AnEquationShowsItsSourceWhileTheCaretIsInIt)
{
    const QString text = intro + QStringLiteral("$$\nx^2\n$$\n\nAfter");
    const TextRange block = KVMLParser::parse(text).blockRanges.value(0).range;
    struct Case
    {
        qint64 caret;
        bool viewShown;
    };
    for (const Case &row :
         {Case{0, true}, Case{block.location, false}, Case{block.end(), false}, Case{block.end() + 1, true}}) {
        load(text, row.caret);
        // The view is hidden and not removed while the source shows, so the count stays at one in
        // every row and the next line may dereference the entry.
        ASSERT_EQ(blocks().equations()->equationViews().size(), 1);
        EXPECT_EQ(blocks().equations()->equationViews().cbegin().value()->isVisible(), row.viewShown)
            << "caret at " << row.caret;
    }
}

TEST_F(BlockViewsTest, AnImageAsksForItsPictureUnlessItIsHeldInMemory)
{
    const auto image = [](const QString &storageId) {
        return ImageAttachmentModel(QUuid::createUuid(), storageId, QSizeF(120, 80), QSizeF(120, 80), {}, 8, {},
                                    QDateTime::currentDateTimeUtc());
    };
    const ImageAttachmentModel held = image(QStringLiteral("pending"));
    const ImageAttachmentModel stored = image(QStringLiteral("kept-upstairs"));
    // toString() writes lower-case digits, and the ids handed to the editor and received from its
    // signal are compared as strings, so both sides need this one upper-case form without braces.
    const auto imageId = [](const ImageAttachmentModel &model) {
        return model.id.toString(QUuid::WithoutBraces).toUpper();
    };
    QImage picture(120, 80, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // The picture is handed over before the text is loaded, so that it is already held when the
    // view for its block is made.
    editor.setPendingImages({{imageId(held), picture}});
    QStringList asked;
    // Connected before load(), since a request made while the views are created would otherwise go
    // unrecorded.
    QObject::connect(&editor, &MarkdownTextEditor::loadImageRequested,
                     [&](const QString &imageId) { asked.append(imageId); });

    load(intro + held.kvmlBlock() + QStringLiteral("\n\n") + stored.kvmlBlock() + QStringLiteral("\n"));
    // Comparing the whole list also fails on a second request for the same image. The views of
    // both images exist either way, whether or not a picture has arrived.
    EXPECT_EQ(asked, QStringList{imageId(stored)});
    EXPECT_TRUE(blocks().images()->imageViews().value(held.id));
    EXPECT_TRUE(blocks().images()->imageViews().value(stored.id));
}

TEST_F(BlockViewsTest, TypingOutsideTheBlocksKeepsTheirViewsWhileAChangedBlockReachesItsView)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(3, 2);
    load(intro + table.kvmlBlock() + QStringLiteral("\n\nAfter"));
    TableAttachmentView *view = blocks().tables()->tableViews().value(table.id);
    ASSERT_TRUE(view);
    TableGridView *grid = view->gridView();
    // The selected cell is state that lives in the view and not in the text. A view built anew
    // after the typing would have lost it, which makes the selection a test of whether the grid
    // was kept.
    grid->controller()->handleCellTap(1, 1, Qt::NoModifier);
    const int top = view->y();

    editor.textView()->textCursor().insertText(QStringLiteral("A new line\n"));
    settle();
    EXPECT_EQ(view->gridView(), grid);
    EXPECT_EQ(grid->controller()->selectedCells(), QSet<CellPosition>({CellPosition{1, 1}}));
    EXPECT_GT(view->y(), top) << "the view still follows its block";

    // Starts from the table as the text holds it now and changes one cell, so the new block
    // differs from the old one only there.
    table = KVMLParser::parse(editor.text()).tables.value(0);
    table.setCellContent(2, 1, QStringLiteral("typed into the block"));
    // The insertion moved the block by the eleven characters of the new line, from 12 to 23, so
    // its range has to be read again before the replacement.
    const TextRange block = KVMLParser::parse(editor.text()).blockRanges.value(0).range;
    // replace() changes the string it is called on, so it works on a copy. The editor sees the new
    // text only through setText().
    editor.setText(QString(editor.text()).replace(block.location, block.length, table.kvmlBlock()));
    settle();
    // The same view takes the new model: a changed block with the same id is updated in place, not
    // given another view.
    EXPECT_EQ(blocks().tables()->tableViews().value(table.id), view);
    EXPECT_EQ(view->tableModel(), table);
}

namespace {
struct BlockTextsCase
{
    // Serves as the printed value and as the last part of the test's name, so it has to be unique
    // in the list and made of letters and digits.
    const char *name;
    QString before;
    QString after;
    // The answer expected from sameBlockTexts: true when both texts hold the same blocks in the
    // same order, whatever the prose around them.
    bool same;
};

// googletest finds this through the namespace of the argument, so it stays beside the struct.
// Without it a failure would print the raw bytes of the case.
void PrintTo(const BlockTextsCase &row, std::ostream *out)
{
    *out << row.name;
}

class SameBlockTexts : public ::testing::TestWithParam<BlockTextsCase>
{
};

/// A table block as the text holds it; written out, since the cases are made before any model code may run.
QString tableBlock(const QString &id = QStringLiteral("3C2A8F10-5B7E-4D21-9C4B-0E6F1A2B3C4D"))
{
    return QStringLiteral("```korvex-table\n---\nid: %1\n---\n| A | B |\n| :---: | :---: |\n| 1 | 2 |\n```").arg(id);
}
const QString equationBlock = QStringLiteral("$$\nx^2\n$$");
} // namespace

TEST_P(SameBlockTexts, ComparesTheBlocksWhereverTheyStand)
{
    const BlockTextsCase &row = GetParam();
    EXPECT_EQ(
        BlockViews::sameBlockTexts(row.before, KVMLParser::parse(row.before), row.after, KVMLParser::parse(row.after)),
        row.same);
}

// The first two cases are the equal ones: blocks that only shift with the prose, and texts with no
// block at all. The others differ in a block's content, in the number of blocks, in their order,
// or in nothing but the table's id while the cells stay the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameBlockTexts,
    ::testing::Values(
        BlockTextsCase{"ProseTypedBetween", "A\n\n" + tableBlock() + "\n\nB\n\n" + equationBlock,
                       "Axyz\n\n" + tableBlock() + "\n\nBetween\n\n" + equationBlock, true},
        BlockTextsCase{"NoBlocks", QStringLiteral("one"), QStringLiteral("two"), true},
        BlockTextsCase{"TypedInsideAnEquation", "A\n\n" + equationBlock, QStringLiteral("A\n\n$$\nx^23\n$$"), false},
        BlockTextsCase{"TypedInsideATable", tableBlock(), tableBlock().replace(QStringLiteral("| 2 |"), "| 23 |"),
                       false},
        BlockTextsCase{"ABlockAdded", "A\n\n" + equationBlock, "A\n\n" + equationBlock + "\n\n" + tableBlock(), false},
        BlockTextsCase{"ABlockRemoved", tableBlock() + "\n\n" + equationBlock, tableBlock() + "\n\nno longer", false},
        BlockTextsCase{"TwoBlocksSwapped", tableBlock() + "\n\n" + equationBlock, equationBlock + "\n\n" + tableBlock(),
                       false},
        BlockTextsCase{"AnotherTableInItsPlace", tableBlock(),
                       tableBlock(QStringLiteral("9D8E7F60-1A2B-4C3D-8E4F-5A6B7C8D9E0F")), false}),
    [](const ::testing::TestParamInfo<BlockTextsCase> &info) { return std::string(info.param.name); });

namespace {
/// Sends a mouse event to the image view at a point of the text's viewport.
void mouseAt(ImageAttachmentView *view, const QPointF &inViewport, QEvent::Type type)
{
    // The point goes from the parent's coordinates to the view's own, and from there to the window
    // and the screen, so the three positions in the event agree.
    const QPointF local = view->mapFrom(view->parentWidget(), inViewport.toPoint());
    const QPointF scene = view->mapTo(view->window(), local.toPoint());
    // buttons() tells what is held after the event, so a release reports none. button() names what
    // caused the event, so a move has none although the left button is down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, scene, view->mapToGlobal(local.toPoint()), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

struct HandleDragCase
{
    const char *name;
    ResizeHandle handle;
    // The pointer's travel for one move. The drag makes four, so a step of {-10, -5} ends 40 to
    // the left and 20 up.
    QPointF step;
};

class ImageHandleDrag : public BlockViewsTest, public ::testing::WithParamInterface<HandleDragCase>
{
};
} // namespace

TEST_P(ImageHandleDrag, IsOneUndoStepAndLeavesTheImageOverItsBlock)
{
    const ImageAttachmentModel image(QUuid::createUuid(), QStringLiteral("pending"), QSizeF(200, 100), QSizeF(200, 100),
                                     {}, 8, {}, QDateTime::currentDateTimeUtc());
    const QString text = intro + image.kvmlBlock() + QStringLiteral("\n\nAfter");
    load(text);
    ImageAttachmentView *view = blocks().images()->imageViews().value(image.id);
    ASSERT_TRUE(view);
    blocks().images()->selectImage(image.id);
    // Counted after the selection, so that only steps added by the drag itself are compared.
    const int stepsBefore = editor.textView()->undoStack()->count();
    // Taken once before the press. The corner moves with the drag, so measuring each move from its
    // current place would add the steps up twice.
    const QPointF start = ImageResize::corner(view->imageFrame(), GetParam().handle);

    mouseAt(view, start, QEvent::MouseButtonPress);
    for (int i = 1; i <= 4; ++i) {
        mouseAt(view, start + GetParam().step * i, QEvent::MouseMove);
        // Events run between the moves, so a size written to the text during the drag would show
        // up as an extra undo step.
        settle();
    }
    mouseAt(view, start + GetParam().step * 4, QEvent::MouseButtonRelease);
    settle();

    const QList<ImageAttachmentModel> written = KVMLParser::parse(editor.text()).images;
    ASSERT_EQ(written.size(), 1);
    // The exact size is left open: the text has to agree with the view, and the next check makes
    // sure that the drag changed anything at all.
    EXPECT_EQ(written.first().size, view->imageModel().size);
    EXPECT_NE(written.first().size, image.size);
    EXPECT_EQ(editor.textView()->undoStack()->count(), stepsBefore + 1);
    const qint64 location = KVMLParser::parse(editor.text()).blockRanges.first().range.location;
    // Matters most for the top left handle: whichever corner was dragged, the image has to end
    // with its top left at the start of its block.
    EXPECT_EQ(view->imageFrame().topLeft().toPoint(), origin(location));

    editor.textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(editor.text(), text);
}

// Each step is 10 by 5, the 2:1 ratio of the 200 × 100 image. Three steps lead away from the
// image, while {-10, 5} at the top right leads into it and shrinks it.
INSTANTIATE_TEST_SUITE_P(, ImageHandleDrag,
                         ::testing::Values(HandleDragCase{"topLeftGrows", ResizeHandle::topLeft, {-10, -5}},
                                           HandleDragCase{"topRightShrinks", ResizeHandle::topRight, {-10, 5}},
                                           HandleDragCase{"bottomLeftGrows", ResizeHandle::bottomLeft, {-10, 5}},
                                           HandleDragCase{"bottomRightGrows", ResizeHandle::bottomRight, {10, 5}}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {
/// A table in the editor: its cell texts and title, and whether its view is taller than its calculated size.
struct ReservedHeightCase
{
    const char *name;
    QList<QStringList> rows;
    std::optional<QString> title;
    bool tallerThanCalculated;
};

void PrintTo(const ReservedHeightCase &heightCase, std::ostream *out)
{
    *out << heightCase.name;
}

const QString wrapping = QStringLiteral("a cell text long enough to wrap over several lines of its column");

class ReservedTableHeight : public BlockViewsTest, public ::testing::WithParamInterface<ReservedHeightCase>
{
};
} // namespace

// The lines of a table block take exactly the height its view paints: the text after the table starts right
// below the view, neither under it nor after an empty band.
TEST_P(ReservedTableHeight, BlockLinesTakeTheViewsHeight)
{
    const TableAttachmentModel table = tableOfTexts(GetParam().rows, GetParam().title);
    // A single line break follows the block, so "After" is the very next line and no blank line
    // adds to the distance measured below.
    load(intro + table.kvmlBlock() + QStringLiteral("\nAfter"));
    settle();
    TableAttachmentView *view = blocks().tables()->tableViews().value(table.id);
    ASSERT_TRUE(view);
    // The calculated size covers neither a title nor wrapped lines, so cases with either must come
    // out taller, while the plain table must match it exactly.
    if (GetParam().tallerThanCalculated)
        EXPECT_GT(view->height(), qRound(table.calculatedSize().height()));
    else
        EXPECT_EQ(view->height(), qRound(table.calculatedSize().height()));

    const QString &text = editor.text();
    const TextRange block = KVMLParser::parse(text).blockRanges.value(0).range;
    EXPECT_EQ(view->pos(), origin(block.location));
    const qint64 after = text.indexOf(QStringLiteral("After"));
    // bottom() is the last row inside the rectangle, hence the + 1: a view at y 40 with height 90
    // has its bottom at 129, and the next line belongs at 130. One pixel either way is allowed for
    // rounding.
    EXPECT_NEAR(origin(after).y(), view->geometry().bottom() + 1, 1.0) << "the next line starts under the view";
}

// The title and the wrapped cell are tried apart and then together, so a height that counts only
// one of them fails in at least one case.
INSTANTIATE_TEST_SUITE_P(
    , ReservedTableHeight,
    ::testing::Values(
        ReservedHeightCase{"plain", {{"h0", "h1"}, {"a", "b"}, {"c", "d"}}, std::nullopt, false},
        ReservedHeightCase{"titled", {{"h0", "h1"}, {"a", "b"}, {"c", "d"}}, QStringLiteral("Sales"), true},
        ReservedHeightCase{"wrappedCell", {{"h0", "h1"}, {"a", wrapping}, {"c", "d"}}, std::nullopt, true},
        ReservedHeightCase{"titledWithAWrappedCell",
                           {{"h0", "h1"}, {wrapping, "b"}, {"c", "d"}, {"e", "f"}},
                           QStringLiteral("Quarterly figures"),
                           true}),
    [](const ::testing::TestParamInfo<ReservedHeightCase> &info) { return std::string(info.param.name); });

/*
 * Drives a live MarkdownTextEditor through its setters and through simulated keys, then checks the
 * text, the selection, the signals and the child widgets that result. A typical test loads a text
 * and a selection, attaches its signal spies, makes the change and compares. Property changes
 * reach the view in a queued pass, so settle() has to run between setting a value and checking its
 * effect in the view. Key presses and the table and equation insertions are checked without that
 * wait. Ranges are written as {location, length}, so a length of 0 is a caret.
 */
#include "app/editor/MarkdownTextEditor.h"

#include "app/editor/BlockViews.h"
#include "app/editor/GhostTextLabel.h"

#include "Images/ImageAttachmentManager.h"

#include "Models/ImageAttachmentModel.h"
#include "Models/KVMLParser.h"
#include "platform/NotificationCenter.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTest>

namespace {
/// Runs the queued update pass.
void settle()
{
    // The second round gives work that was queued during the first a chance to run before the test
    // looks at the result.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

GhostTextLabel *ghostLabel(MarkdownTextEditor &editor)
{
    // findChild searches the viewport's descendants and gives null when there is no such label.
    // The label is looked up even while hidden, so tests ask isVisible() rather than whether it
    // exists.
    return editor.textView()->viewport()->findChild<GhostTextLabel *>();
}

// Builds a diff that replaces original with modified at range. The range has to cover original in
// the loaded text for the diff to apply, as {4, 3} covers "cat" in "The cat sat.". Ids are fresh
// on each call, so a test that hands over the same diff twice must keep one object.
InlineDiff diffOf(const QString &original, const QString &modified, TextRange range)
{
    return InlineDiff(QUuid::createUuid(),
                      DocumentDiff(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Doc"), original,
                                   modified, QStringLiteral("why")),
                      range, true);
}

// GoogleTest builds a new fixture for each test, so no editor state carries over from one test to
// the next.
class MarkdownTextEditorTest : public ::testing::Test
{
protected:
    // The editor has to be shown because isVisible() on a child is false while its ancestors are
    // hidden. The fixed size gives the view an area to lay out in.
    void SetUp() override
    {
        editor.resize(600, 400);
        editor.show();
    }

    // Sets the text before the selection and settles at the end, so spies created after this call
    // count only what the test itself causes.
    void load(const QString &text, TextRange selection)
    {
        editor.setText(text);
        editor.setSelectedRange(selection);
        settle();
    }

    MarkdownTextEditor editor;
};
} // namespace

TEST_F(MarkdownTextEditorTest, TypingWritesTheTextBackAndDismissesTheCompletion)
{
    load(QStringLiteral("Hello"), {5, 0});
    QSignalSpy texts(&editor, &MarkdownTextEditor::textChanged);
    QSignalSpy selections(&editor, &MarkdownTextEditor::selectedRangeChanged);
    int dismissals = 0;
    QObject receiver;
    NotificationCenter::defaultCenter().observe(MarkdownTextEditor::dismissGhostTextNotification, &receiver,
                                                [&](const Notification &) { ++dismissals; });

    // No settle() follows: the text, the signal and the caret are expected to be up to date as
    // soon as the key has been handled.
    QTest::keyClicks(editor.textView(), QStringLiteral("!"));

    EXPECT_EQ(editor.text(), QStringLiteral("Hello!"));
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts.first().first().toString(), QStringLiteral("Hello!"));
    EXPECT_EQ(editor.selectedRange(), TextRange(6, 0));
    // Only a lower bound, since the number of selection reports per key is not fixed here; the
    // final position is checked above.
    EXPECT_GE(selections.count(), 1);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(MarkdownTextEditorTest, ATextFromOutsideReplacesTheViewsTextWithoutEchoingIt)
{
    load(QStringLiteral("old"), {0, 0});
    QSignalSpy texts(&editor, &MarkdownTextEditor::textChanged);
    int dismissals = 0;
    QObject receiver;
    NotificationCenter::defaultCenter().observe(MarkdownTextEditor::dismissGhostTextNotification, &receiver,
                                                [&](const Notification &) { ++dismissals; });

    editor.setText(QStringLiteral("new text"));
    settle();

    EXPECT_EQ(editor.textView()->documentText(), QStringLiteral("new text"));
    EXPECT_EQ(texts.count(), 1); // the setter's own change, no echo from the view
    EXPECT_EQ(dismissals, 0);
}

struct ClampCase
{
    const char *name;
    TextRange bound;
    TextRange expected;
};

class SelectionClamp : public MarkdownTextEditorTest, public ::testing::WithParamInterface<ClampCase>
{
};

TEST_P(SelectionClamp, ABoundSelectionIsClampedToTheNewText)
{
    // The selection is set while the document is still empty and settled together with the text,
    // so it has to be held until the text arrives and then be fitted to it.
    editor.setSelectedRange(GetParam().bound);
    editor.setText(QString(30, u'x'));
    settle();

    // Reads the view's own selection, where the clamped value has to show.
    EXPECT_EQ(editor.textView()->selection(), GetParam().expected);
}

// The text is 30 characters long. {50, 5} starts past the end and becomes a caret at 30; {-3, 2}
// moves to 0 and keeps its length; {28, 5} keeps its start and is cut to 30 - 28 = 2; {3, 4} fits
// and stays.
INSTANTIATE_TEST_SUITE_P(
    MarkdownTextEditor, SelectionClamp,
    ::testing::Values(ClampCase{"pastTheEnd", {50, 5}, {30, 0}}, ClampCase{"beforeTheStart", {-3, 2}, {0, 2}},
                      ClampCase{"runningOver", {28, 5}, {28, 2}}, ClampCase{"inside", {3, 4}, {3, 4}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MarkdownTextEditorTest, AnAIEditIsWrittenOncePerId)
{
    load(QStringLiteral("one two three"), {0, 0});
    QSignalSpy applied(&editor, &MarkdownTextEditor::aiEditApplied);
    // {4, 3} covers "two", which the last field repeats as the text expected there. Once written,
    // the same range covers "2 t", so writing it again would give "one 2hree".
    const AIEditRequest edit{QUuid::createUuid(), {4, 3}, QStringLiteral("2"), QStringLiteral("Rewrite"),
                             QStringLiteral("two")};

    editor.setPendingAIEdit(edit);
    settle();
    EXPECT_FALSE(editor.pendingAIEdit().has_value());
    editor.setPendingAIEdit(edit); // handed over again at a later pass: left alone
    settle();

    EXPECT_EQ(editor.text(), QStringLiteral("one 2 three"));
    EXPECT_EQ(applied.count(), 1);
    // The undo entry takes its name from the request's fourth field.
    EXPECT_EQ(editor.textView()->undoStack()->undoText(), QStringLiteral("Rewrite"));
}

TEST_F(MarkdownTextEditorTest, AValueSetAndSetBackWithinOneTurnChangesNothing)
{
    load(QStringLiteral("one two"), {7, 0});
    QSignalSpy applied(&editor, &MarkdownTextEditor::aiEditApplied);

    // Both values are set and taken back before settle(), so the queued pass must see only the
    // final state. Acting on each setter at once would turn the text into "1 two" and raise the
    // signal.
    editor.setPendingAIEdit(AIEditRequest{QUuid::createUuid(), {0, 3}, QStringLiteral("1"), QStringLiteral("Edit"),
                                          QStringLiteral("one")});
    editor.setPendingAIEdit(std::nullopt);
    editor.setGhostText(QStringLiteral(" three"));
    editor.setGhostText({});
    settle();

    EXPECT_EQ(editor.text(), QStringLiteral("one two"));
    EXPECT_EQ(applied.count(), 0);
    EXPECT_FALSE(ghostLabel(editor)->isVisible());
}

TEST_F(MarkdownTextEditorTest, AnAcceptedDiffIsWrittenAsAcceptChangeOnce)
{
    load(QStringLiteral("The cat sat."), {0, 0});
    QSignalSpy applied(&editor, &MarkdownTextEditor::diffApplied);
    const InlineDiff diff = diffOf(QStringLiteral("cat"), QStringLiteral("dog"), {4, 3});

    editor.setPendingDiffToApply(diff);
    settle();
    // Same diff, same id: it must be cleared again without a second write or a second diffApplied.
    editor.setPendingDiffToApply(diff);
    settle();

    EXPECT_EQ(editor.text(), QStringLiteral("The dog sat."));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(editor.pendingDiffToApply().has_value());
    // The undo name is the editor's constant, not the reason carried by the diff.
    EXPECT_EQ(editor.textView()->undoStack()->undoText(), MarkdownTextEditor::acceptChangeUndoName);
}

TEST_F(MarkdownTextEditorTest, ADiffWhoseTextIsGoneIsDroppedWithAReasonAndCleared)
{
    load(QStringLiteral("short"), {0, 0});
    QSignalSpy applied(&editor, &MarkdownTextEditor::diffApplied);
    QSignalSpy dropped(&editor, &MarkdownTextEditor::editDropped);

    // "short" has 5 characters, so {3, 4} would run to 7 and the text from 3 on is "rt", not
    // "gone". The diff must leave the text alone, raise editDropped once and be cleared.
    editor.setPendingDiffToApply(diffOf(QStringLiteral("gone"), QStringLiteral("x"), {3, 4}));
    settle();

    EXPECT_EQ(editor.text(), QStringLiteral("short"));
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_FALSE(editor.pendingDiffToApply().has_value());
}

TEST_F(MarkdownTextEditorTest, TheCompletionShowsOnlyWithTheCaretAtTheEnd)
{
    load(QStringLiteral("Hello"), {5, 0});
    editor.setGhostText(QStringLiteral(" world"));
    settle();
    ASSERT_TRUE(ghostLabel(editor)->isVisible());
    EXPECT_EQ(ghostLabel(editor)->text(), QStringLiteral(" world"));

    // The completion text stays set; moving the caret from 5 to 2 is enough to hide the label.
    editor.setSelectedRange(TextRange{2, 0});
    settle();
    EXPECT_FALSE(ghostLabel(editor)->isVisible());

    QTest::keyClick(editor.textView(), Qt::Key_Tab); // no label, so Tab types a tab
    EXPECT_EQ(editor.text(), QStringLiteral("He\tllo"));
}

TEST_F(MarkdownTextEditorTest, TabAcceptsTheShownCompletion)
{
    load(QStringLiteral("Hello"), {5, 0});
    QSignalSpy accepted(&editor, &MarkdownTextEditor::ghostTextAccepted);
    editor.setGhostText(QStringLiteral(" 👋 there"));
    settle();

    QTest::keyClick(editor.textView(), Qt::Key_Tab);
    settle();

    EXPECT_EQ(editor.text(), QStringLiteral("Hello 👋 there"));
    // Positions count UTF-16 units. The waving hand takes two, so the completion adds 1 + 2 + 1 +
    // 5 = 9 and the caret lands at 5 + 9 = 14.
    EXPECT_EQ(editor.selectedRange(), TextRange(editor.text().size(), 0));
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(ghostLabel(editor)->isVisible());
}

TEST_F(MarkdownTextEditorTest, TheCompletionInAnEmptyDocumentStartsAtTheTextsCorner)
{
    load({}, {0, 0});
    editor.setGhostText(QStringLiteral("Start here"));
    settle();

    // With no characters to stand after, the label has to start at the document margin. Widget
    // positions are whole pixels, hence the truncated x, and y is allowed to differ by up to 2.
    const qreal margin = editor.textView()->document()->documentMargin();
    ASSERT_TRUE(ghostLabel(editor)->isVisible());
    EXPECT_EQ(ghostLabel(editor)->pos().x(), int(margin));
    EXPECT_NEAR(ghostLabel(editor)->pos().y(), margin, 2);
}

TEST_F(MarkdownTextEditorTest, InsertingBlocksPutsThemBetweenBlankLinesAndReportsTheirKind)
{
    load(QStringLiteral("Intro"), {5, 0});
    QSignalSpy tables(&editor, &MarkdownTextEditor::tablesChanged);
    QSignalSpy equations(&editor, &MarkdownTextEditor::equationsChanged);

    editor.insertTableBlock();
    editor.insertEquationBlock();

    // The table is read back from the text because its block is generated inside
    // insertTableBlock() and the test has no copy to compare with.
    const ParseResult parsed = KVMLParser::parse(editor.text());
    ASSERT_EQ(parsed.tables.size(), 1);
    EXPECT_TRUE(editor.text().startsWith(QStringLiteral("Intro\n\n") + parsed.tables.first().kvmlBlock()
                                         + QStringLiteral("\n\n")));
    // The two checks may share the blank line between the blocks, so neither demands a doubled
    // one.
    EXPECT_TRUE(editor.text().endsWith(QStringLiteral("\n\n$$\nE = mc^2\n$$\n\n")));
    EXPECT_EQ(editor.selectedRange(), TextRange(editor.text().size(), 0));
    // Two blocks went in but each signal fired once: an insertion reports only its own kind.
    ASSERT_EQ(tables.count(), 1);
    EXPECT_EQ(tables.first().first().value<QList<TableAttachmentModel>>().size(), 1);
    EXPECT_EQ(equations.count(), 1);
}

struct TypingAfterBlockCase
{
    const char *name;
    /// Where the caret stands before the block is written anew: -1 after the whole text, 0 right after the
    /// block's closing fence.
    int caret;
    /// Whether the image block is written anew (its picture stored) before the typing.
    bool rewritten;
    /// What follows the block's closing fence afterwards.
    QString tail;
    // GoogleTest finds this through argument-dependent lookup and prints the case's name in its
    // output instead of the raw bytes of the struct.
    friend void PrintTo(const TypingAfterBlockCase &c, std::ostream *out) { *out << c.name; }
};

class TypingAfterBlock : public MarkdownTextEditorTest, public ::testing::WithParamInterface<TypingAfterBlockCase>
{
};

TEST_P(TypingAfterBlock, NeverSharesTheLineOfTheClosingFence)
{
    load(QStringLiteral("Intro"), {5, 0});
    const ImageAttachmentModel image(QUuid::createUuid(), QStringLiteral("pending"), QSizeF(120, 80),
                                     QSizeF(120, 80), {}, 8, {}, QDateTime::currentDateTimeUtc());
    editor.insertImageBlock(image, 5);
    settle();
    // The last run of backticks is the closing fence, and adding 3 steps past it. The position is
    // searched again after typing because storing the picture changes the block's text.
    const qsizetype fenceEnd = editor.text().lastIndexOf(QStringLiteral("```")) + 3;
    // For -1 the caret stays where the insertion left it, behind the blank line after the block.
    if (GetParam().caret == 0)
        editor.setSelectedRange(TextRange(fenceEnd, 0));
    settle();
    if (GetParam().rewritten)
        editor.setImageStorageId(image.id, QStringLiteral("stored-upstairs"));
    settle();

    QTest::keyClicks(editor.textView(), QStringLiteral("after"));
    settle();

    EXPECT_EQ(editor.text().mid(editor.text().lastIndexOf(QStringLiteral("```")) + 3), GetParam().tail);
    // Typed text on the fence's line could stop the block from being recognised, so the image must
    // still parse.
    EXPECT_EQ(KVMLParser::parse(editor.text()).images.size(), 1);
}

// The inserted block is followed by two line breaks. A caret behind them gives "\n\nafter". A
// caret at the fence gets a line break of its own before the typing, giving "\nafter\n\n"; if the
// block is rewritten first, the caret moves past the first existing break instead, giving
// "\nafter\n".
INSTANTIATE_TEST_SUITE_P(
    , TypingAfterBlock,
    ::testing::Values(TypingAfterBlockCase{"caretAfterTheInsertedBlock", -1, false, QStringLiteral("\n\nafter")},
                      TypingAfterBlockCase{"caretAfterTheBlockWhenItsPictureIsStored", -1, true,
                                           QStringLiteral("\n\nafter")},
                      TypingAfterBlockCase{"caretAtTheFenceWhenItsPictureIsStored", 0, true,
                                           QStringLiteral("\nafter\n")},
                      TypingAfterBlockCase{"caretPutRightAfterTheFence", 0, false, QStringLiteral("\nafter\n\n")}),
    [](const ::testing::TestParamInfo<TypingAfterBlockCase> &info) { return std::string(info.param.name); });

TEST_F(MarkdownTextEditorTest, TextAfterAClosingFenceOnItsLineIsNeverCoveredByTheBlocksView)
{
    const ImageAttachmentModel image(QUuid::createUuid(), QStringLiteral("pending"), QSizeF(120, 80),
                                     QSizeF(120, 80), {}, 8, {}, QDateTime::currentDateTimeUtc());
    const struct
    {
        const char *name;
        QString afterFence;
        qsizetype views;
    } cases[] = {
        {"text on the fence's line", QStringLiteral("after image\n\nNext"), 0},
        {"text on the next line", QStringLiteral("\nafter image\n\nNext"), 1},
        {"the block at the end of the text", QString(), 1},
    };
    // One editor serves all the cases, so each load also has to replace the views left by the case
    // before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(QStringLiteral("Intro\n\n") + image.kvmlBlock() + c.afterFence, {0, 0});
        EXPECT_EQ(editor.blockViews()->images()->imageViews().size(), c.views);
    }
}

TEST_F(MarkdownTextEditorTest, AChosenImageFileIsReportedOnlyWhenItIsAnImage)
{
    QTemporaryDir folder;
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString good = folder.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(image.save(good));
    const QString damaged = folder.filePath(QStringLiteral("damaged.png"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name and the first bytes look like a PNG but the rest cannot be decoded, so a check of
    // the extension or the leading bytes alone would let it through.
    file.write("\x89PNG not really");
    file.close();
    QSignalSpy dropped(&editor, &MarkdownTextEditor::imageDropped);

    editor.insertImageFromFile(damaged);
    editor.insertImageFromFile(folder.filePath(QStringLiteral("missing.png")));
    editor.insertImageFromFile(good);

    // Of the three calls only the readable file is reported; the damaged and the missing one raise
    // no signal. The second argument is the image's size.
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.first().at(1).toSizeF(), QSizeF(8, 4));
}

namespace {
/// Counts the Ctrl+K presses that reach the widget it watches.
class ControlKWatcher : public QObject
{
public:
    int seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The modifiers are compared for equality, so Ctrl+Shift+K, for instance, is not
            // counted.
            if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier)
                ++seen;
        }
        // Returning false lets the event carry on, so watching does not change how the key is
        // handled.
        return false;
    }
};
} // namespace

TEST_F(MarkdownTextEditorTest, CtrlKGoesOnToTheWindowUntilSomethingAnswersIt)
{
    load(QStringLiteral("Hello world"), {0, 0});
    ControlKWatcher window;
    // The filter sits on the editor while the keys go to the text view, so it counts a press only
    // when the view passes it on.
    editor.installEventFilter(&window);

    QTest::keyClick(editor.textView(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("Hello world")) << "the key's text meaning deletes to the line's end";
    EXPECT_EQ(window.seen, 1);

    // Connecting the spy gives the signal a receiver, and that alone changes the outcome: the same
    // key now raises one request and goes no further, so window.seen stays at 1.
    QSignalSpy requests(&editor, &MarkdownTextEditor::inlineAIRequested);
    QTest::keyClick(editor.textView(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(window.seen, 1);
    EXPECT_EQ(editor.text(), QStringLiteral("Hello world"));
}

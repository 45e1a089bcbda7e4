/*
 * Drives a FolivoTextView with key events, clipboard and drop data and direct calls, then reads
 * back its text, selection, character formats, layout and undo stack. Most tests set up text and
 * selection through load, act once, and compare with marked, which writes the selection back into
 * the text as « and ». Positions are UTF-16 units with a line break counted as one. Signal spies
 * are created after the setup where the setup would itself signal, so they count only what the
 * tested step sends. Table-driven suites pair a case struct with one test body, so a new case must
 * fit the steps of that body.
 */
#include "app/editor/FolivoTextView.h"

#include "app/editor/BlockGuard.h"
#include "app/editor/EditRangeCheck.h"
#include "app/editor/EditorTextLayout.h"
#include "app/editor/SpanFormats.h"

#include "Models/TableAttachmentModel.h"

#include "MarkedText.h"
#include "support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <functional>

namespace {
// Builds a two by one table and returns its block text. The id is a constant because callers build
// the block several times and combine the results: expanded cuts {open} and {rest} from separate
// calls, and the height test measures one call's text while showing another's.
QString tableBlock()
{
    TableAttachmentModel table = TableAttachmentModel::withSize(2, 1);
    table.id = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
    table.setCellContent(1, 0, QStringLiteral("a"));
    return table.kvmlBlock();
}

/// {T} stands for a table block; {open} and {rest} for its first few characters and the others.
QString expanded(QString text)
{
    // Nine characters reach just past the word korvex in the opening line: three backticks and six
    // letters. The insideTheBlock case spells out those nine by hand before {rest}, so changing
    // this number would break the text it builds.
    const qsizetype split = 9;
    return text.replace(QStringLiteral("{T}"), tableBlock())
        .replace(QStringLiteral("{open}"), tableBlock().left(split))
        .replace(QStringLiteral("{rest}"), tableBlock().mid(split));
}

/// Puts the marked text and selection into the view.
void load(FolivoTextView &view, const QString &marked)
{
    const MarkedText loaded = MarkedText::of(marked);
    // The text goes in before the selection, since the selection's positions count in the new text
    // and may lie past the end of the old one.
    view.setDocumentText(loaded.text);
    view.select(loaded.selection);
}

// The reverse of load: a view loaded with "a«b»c" gives back the same string, and a bare caret
// shows as «». One comparison thus checks text and selection together.
QString marked(const FolivoTextView &view)
{
    QString text = view.documentText();
    const TextRange selection = view.selection();
    // The closing mark goes in first because inserting the opening one would move the end by one.
    // With "abc" and the selection {1, 1}, this gives "ab»c" and then "a«b»c".
    text.insert(selection.end(), u'»');
    text.insert(selection.location, u'«');
    return text;
}

// Gives the format of the character at the position. A QTextCursor reports the format of the
// character before it, so the cursor is set one further: position 0 needs a cursor at 1. The
// position must therefore be that of an existing character, not the end of the text.
QTextCharFormat formatAt(const FolivoTextView &view, qint64 position)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// The signal carries the whole text so far and not the typed character, so two keys give "h" and
// then "hi".
TEST(FolivoTextView, TypingChangesTheTextAndSignalsEachChange)
{
    FolivoTextView view;
    QSignalSpy changed(&view, &FolivoTextView::documentTextChanged);

    QTest::keyClicks(&view, QStringLiteral("hi"));

    EXPECT_EQ(view.documentText(), QStringLiteral("hi"));
    // An assertion and not an expectation, because the lines below index into the spy and need
    // both entries.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("h"));
    EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral("hi"));
}

// Tries four calls that leave the text as it is: setting the same text, zooming, selecting, and
// replacing the first two characters "sa" by "sa". The last one is a well-formed replacement whose
// range holds the expected text, so only the equal result can keep the signal from firing.
TEST(FolivoTextView, TheChangeSignalFiresOnlyOnRealChange)
{
    FolivoTextView view;
    load(view, QStringLiteral("same«»"));
    QSignalSpy changed(&view, &FolivoTextView::documentTextChanged);

    view.setDocumentText(QStringLiteral("same"));
    view.setZoom(1.5);
    view.select({0, 2});
    view.replaceRange({0, 2}, QStringLiteral("sa"), QStringLiteral("sa"), QStringLiteral("Same"));

    EXPECT_TRUE(changed.isEmpty());
}

// Four separate key events must merge into one step, which shows in a single undo emptying the
// text.
TEST(FolivoTextView, TypedCharactersInARowMakeOneUndoStep)
{
    FolivoTextView view;
    QTest::keyClicks(&view, QStringLiteral("word"));

    EXPECT_EQ(view.undoStack()->undoText(), EditPipeline::typingUndoName);
    view.undoStack()->undo();
    EXPECT_EQ(view.documentText(), QString());
}

// Separates two sources of change: setDocumentText must not emit textEdited, while keys must.
// Backspace turns "pushed" into "pushe" and the D key brings back "pushed", giving two edits. A
// view that told edits from pushes by comparing texts would miss the second.
TEST(FolivoTextView, APushedTextIsNoEditButTheNextTypingIs)
{
    FolivoTextView view;
    QSignalSpy edited(&view, &FolivoTextView::textEdited);

    view.setDocumentText(QStringLiteral("pushed"));
    EXPECT_TRUE(edited.isEmpty());

    view.select({6, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_D);
    ASSERT_EQ(edited.size(), 2);
    // The text typed back equals the pushed text: the push is over, so it is an edit all the same.
    EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("pushed"));
}

TEST(FolivoTextView, PositionsCountEveryCharacterOnce)
{
    FolivoTextView view;
    // Mixes the three line endings with a no-break space. Once CRLF and CR are single line feeds,
    // the characters are a, line feed, b, no-break space, c, so c sits at 4. Counting CRLF as two
    // would put it at 5 and make the selection below pick the wrong character.
    view.setDocumentText(QStringLiteral("a\r\nb\u00a0c\rd\n"));

    EXPECT_EQ(view.documentText(), QStringLiteral("a\nb\u00a0c\nd\n"));
    view.select({4, 1});
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("c"));
}

struct GuardCase
{
    const char *name;
    /// The text with the deleted range between « and », with the stand-ins of expanded.
    QString marked;
    Qt::Key key;
    // Whether the word korvex is still in the text after the key press. This is the one
    // expectation stated by hand; the others are worked out from BlockGuard.
    bool blockStays;
    // GoogleTest finds this by name lookup and prints the case name in messages in place of the
    // struct's raw bytes.
    friend void PrintTo(const GuardCase &c, std::ostream *out) { *out << c.name; }
};

class FolivoTextViewGuard : public ::testing::TestWithParam<GuardCase>
{
};

// Checks that the view follows BlockGuard, not that the guard decides well: the same guard is
// asked here for the expected edit. A change in the guard's rules therefore moves the expected
// text too, and only blockStays would notice it.
TEST_P(FolivoTextViewGuard, DeletesWhatTheBlockGuardAllows)
{
    const MarkedText given = MarkedText::of(expanded(GetParam().marked));
    FolivoTextView view;
    load(view, expanded(GetParam().marked));

    QTest::keyClick(&view, GetParam().key);

    const TextEdit proposed{given.selection, {}};
    // The guard returns an edit only when it wants another one than proposed; with an empty result
    // the plain deletion of the selection stands.
    const TextEdit made = BlockGuard::insteadOf(given.text, proposed).value_or(proposed);
    EXPECT_EQ(view.documentText(), made.appliedTo(given.text));
    // The caret goes to the start of the edit really made, which differs from the start of the
    // selection when the guard picks another range.
    EXPECT_EQ(view.selection(), (TextRange{made.range.location, 0}));
    EXPECT_EQ(view.documentText().contains(QStringLiteral("korvex")), GetParam().blockStays);
}

// The deleted range lies clear of the block, runs into it, lies within its opening line, or covers
// it whole. Only in the first case does the block survive. The case names become part of the test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , FolivoTextViewGuard,
    ::testing::Values(GuardCase{"outsideTheBlock", QStringLiteral("ab«c»d\n\n{T}\n"), Qt::Key_Backspace, true},
                      GuardCase{"intoTheBlock", QStringLiteral("ab«cd\n\n{open}»{rest}\n\nz"), Qt::Key_Delete, false},
                      GuardCase{"insideTheBlock", QStringLiteral("ab\n\n```korve«x»{rest}\n\nz"), Qt::Key_Backspace,
                                false},
                      GuardCase{"wholeBlock", QStringLiteral("ab\n\n«{T}»\n\nz"), Qt::Key_Backspace, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FolivoTextView, TheBoldShortcutLandsOneNamedStepThatUndoesExactly)
{
    FolivoTextView view;
    load(view, QStringLiteral("say «hello» now"));
    // The index is compared before and after, so the test sees that the shortcut adds exactly one
    // step, whatever the setup left on the stack.
    const int before = view.undoStack()->index();

    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);

    EXPECT_EQ(marked(view), QStringLiteral("say «**hello**» now"));
    EXPECT_EQ(view.undoStack()->index(), before + 1);
    EXPECT_EQ(view.undoStack()->undoText(), QStringLiteral("Add Formatting"));
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    // Undo has to restore the selection along with the text: the markers were part of the
    // selection after the shortcut, and now only the word is selected again.
    EXPECT_EQ(marked(view), QStringLiteral("say «hello» now"));
}

// Offers the same content as HTML and as plain text with different line breaks, so the result
// tells which one was used. "Bold\r\nwords" arrives with a single line feed, the caret ends after
// it, and the letter B at position 1 carries no bold weight.
TEST(FolivoTextView, PasteOfRichTextInsertsItsPlainText)
{
    FolivoTextView view;
    load(view, QStringLiteral("x«»y"));
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<b>Bold</b> <i>words</i>"));
    data->setText(QStringLiteral("Bold\r\nwords"));
    // The clipboard takes ownership of the data, so it is made with new and not deleted here.
    QApplication::clipboard()->setMimeData(data);

    view.paste();

    EXPECT_EQ(marked(view), QStringLiteral("xBold\nwords«»y"));
    EXPECT_EQ(view.undoStack()->undoText(), FolivoTextView::pasteUndoName);
    EXPECT_NE(formatAt(view, 1).fontWeight(), QFont::Bold);
}

// The second call would pass a check of the range: after the first, {4, 3} still covers "two" in
// "one two two". Only the remembered id can refuse it, and without that the text would grow to
// "one two two two".
TEST(FolivoTextView, AnEditWithAnIdAlreadyAppliedIsNotAppliedAgain)
{
    FolivoTextView view;
    view.setDocumentText(QStringLiteral("one two"));
    const AIEditRequest edit{
        QUuid::createUuid(), {4, 3}, QStringLiteral("two two"), QStringLiteral("AI Edit"), QStringLiteral("two")};

    EXPECT_TRUE(view.applyEdit(edit));
    EXPECT_FALSE(view.applyEdit(edit));

    EXPECT_EQ(view.documentText(), QStringLiteral("one two two"));
    EXPECT_EQ(view.undoStack()->undoText(), QStringLiteral("AI Edit"));
}

struct StaleCase
{
    const char *name;
    QString text;
    // Where the edit's sender believes the expected text to be. The text may have changed since,
    // so the range can cover something else or reach past the end.
    TextRange range;
    QString expected;
    /// The text afterwards; the same text when the edit is dropped.
    QString after;
    bool dropped;
    friend void PrintTo(const StaleCase &c, std::ostream *out) { *out << c.name; }
};

class FolivoTextViewStaleRange : public ::testing::TestWithParam<StaleCase>
{
};

// The return value, the text and the signal must agree: an applied edit returns true and drops
// nothing, while a dropped one returns false, leaves the text alone and gives its reason once.
TEST_P(FolivoTextViewStaleRange, IsRefoundOrDroppedWithAReason)
{
    FolivoTextView view;
    view.setDocumentText(GetParam().text);
    QSignalSpy dropped(&view, &FolivoTextView::editDropped);

    const bool applied =
        view.replaceRange(GetParam().range, GetParam().expected, QStringLiteral("X"), QStringLiteral("Accept Change"));

    EXPECT_EQ(applied, !GetParam().dropped);
    EXPECT_EQ(view.documentText(), GetParam().after);
    // Stops the test on a wrong count, so that first() below is not called on an empty spy.
    ASSERT_EQ(dropped.size(), GetParam().dropped ? 1 : 0);
    if (GetParam().dropped) {
        EXPECT_EQ(dropped.first().at(0).toString(), EditRangeCheck::goneReason);
    }
}

// In "moved", {2, 3} covers "w a" and the expected "cat" now starts at 6, so the edit has to land
// there. In "gone" the range is valid but holds "dog", and "cat" is nowhere to be found. In
// "pastTheEnd" the range asks for five characters of a text that has one, which must lead to a
// drop and not to an access out of range.
INSTANTIATE_TEST_SUITE_P(
    , FolivoTextViewStaleRange,
    ::testing::Values(
        StaleCase{"inPlace", QStringLiteral("a cat"), {2, 3}, QStringLiteral("cat"), QStringLiteral("a X"), false},
        StaleCase{"moved",
                  QStringLiteral("new a cat"),
                  {2, 3},
                  QStringLiteral("cat"),
                  QStringLiteral("new a X"),
                  false},
        StaleCase{"gone", QStringLiteral("a dog"), {2, 3}, QStringLiteral("cat"), QStringLiteral("a dog"), true},
        StaleCase{"pastTheEnd", QStringLiteral("a"), {0, 5}, QStringLiteral("abcde"), QStringLiteral("a"), true}),
    [](const auto &info) { return std::string(info.param.name); });

// Tab has two meanings here. With ghost text set but its label hidden it types a tab character;
// with the label shown it inserts the ghost text and clears it.
TEST(FolivoTextView, TabAcceptsTheCompletionOnlyWhileItsLabelIsShown)
{
    FolivoTextView view;
    load(view, QStringLiteral("Hello«»"));
    view.setGhostText(QStringLiteral(" world"));
    QSignalSpy accepted(&view, &FolivoTextView::ghostTextAccepted);

    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.documentText(), QStringLiteral("Hello\t"));
    EXPECT_TRUE(accepted.isEmpty());

    // No new ghost text is set here, so the one given before the first Tab has to outlive the
    // typed tab for the second Tab to insert it after "Hello\t".
    view.setGhostLabelVisible(true);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(marked(view), QStringLiteral("Hello\t world«»"));
    EXPECT_EQ(view.undoStack()->undoText(), FolivoTextView::acceptCompletionUndoName);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_TRUE(view.ghostText().isEmpty());
}

/// A bare link reaching the view one way or another, and where the caret goes afterwards.
struct BareLinkCase
{
    const char *name;
    // Must bring in the link's text and also leave the caret where the case wants it, since the
    // test body only reads formats afterwards.
    std::function<void(FolivoTextView &)> arrive;
    bool blue;
};

class FolivoTextViewBareLink : public ::testing::TestWithParam<BareLinkCase>
{};

const QString bareLinkLine = QStringLiteral("see https://example.com now");

/// A bare link is plain on the caret's line, however its text came, and blue once the caret is elsewhere.
TEST_P(FolivoTextViewBareLink, IsBlueOnlyOffTheCaretsLine)
{
    FolivoTextView view;
    GetParam().arrive(view);
    const qint64 link = view.documentText().indexOf(QStringLiteral("example"));
    ASSERT_GE(link, 0);
    const QTextCharFormat format = formatAt(view, link);
    // The address is recorded whether or not the link is shown blue. Only the underline and the
    // colour depend on the caret, so code that looks for links can rely on the property alone.
    EXPECT_EQ(format.stringProperty(SpanFormats::linkURL), QStringLiteral("https://example.com"));
    EXPECT_EQ(format.fontUnderline(), GetParam().blue);
    EXPECT_EQ(format.foreground().color() == view.palette().color(QPalette::Link), GetParam().blue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolivoTextViewBareLink,
    ::testing::Values(
        BareLinkCase{"typed", [](FolivoTextView &view) { QTest::keyClicks(&view, bareLinkLine); }, false},
        // A caret at the start of the next line still counts for the line above it.
        BareLinkCase{"typed_then_return",
                     [](FolivoTextView &view) {
                         QTest::keyClicks(&view, bareLinkLine);
                         QTest::keyClick(&view, Qt::Key_Return);
                     },
                     false},
        BareLinkCase{"typed_then_next_line",
                     [](FolivoTextView &view) {
                         QTest::keyClicks(&view, bareLinkLine);
                         QTest::keyClick(&view, Qt::Key_Return);
                         // Typing moves the caret off the start of the new line, where it would
                         // still count for the link's line. This is all that separates this case
                         // from the one before.
                         QTest::keyClicks(&view, QStringLiteral("more"));
                     },
                     true},
        BareLinkCase{"typed_then_caret_up",
                     [](FolivoTextView &view) {
                         QTest::keyClicks(&view, QStringLiteral("top"));
                         QTest::keyClick(&view, Qt::Key_Return);
                         QTest::keyClicks(&view, bareLinkLine);
                         QTest::keyClick(&view, Qt::Key_Up);
                     },
                     true},
        BareLinkCase{"received_on_the_caret_line",
                     [](FolivoTextView &view) {
                         view.takeTextFromElsewhere(bareLinkLine + QStringLiteral("\nbottom"));
                         // The caret is set after the text has arrived, so the case does not
                         // depend on where taking the text leaves it.
                         view.select({0, 0});
                     },
                     false},
        BareLinkCase{"received_below_the_caret_line",
                     [](FolivoTextView &view) {
                         view.takeTextFromElsewhere(QStringLiteral("top\n\n") + bareLinkLine);
                         view.select({0, 0});
                     },
                     true},
        BareLinkCase{"received_then_caret_down",
                     [](FolivoTextView &view) {
                         view.takeTextFromElsewhere(bareLinkLine + QStringLiteral("\nbottom"));
                         view.select({0, 0});
                         QTest::keyClick(&view, Qt::Key_Down);
                         // Down from the start of the first line lands at the start of "bottom",
                         // which still counts for the link's line. End moves the caret on into the
                         // line, and only then may the link turn blue.
                         QTest::keyClick(&view, Qt::Key_End);
                     },
                     true}),
    [](const auto &info) { return std::string(info.param.name); });

// Checks the formats in the document against two sources: fixed facts, such as a bold title, and
// the spans that MarkdownStyler gives for the same text.
TEST(FolivoTextView, StylingSetsFontsAndLinkProperties)
{
    FolivoTextView view;
    view.setDocumentText(QStringLiteral("# Title\n\nSee [site](https://example.com) now"));

    const qint64 link = view.documentText().indexOf(QStringLiteral("site"));
    EXPECT_EQ(formatAt(view, link).stringProperty(SpanFormats::linkURL), QStringLiteral("https://example.com"));
    EXPECT_FALSE(formatAt(view, 0).hasProperty(SpanFormats::linkURL));

    // Uses the view's own selection and a zoom of 1.0, so that the spans match what the view was
    // styled with; the styling of a text may depend on where the caret is.
    const StyledText styled = MarkdownStyler::style(view.documentText(), {view.selection(), 1.0, {}, {}, {}});
    // Returns the attributes of the first span that holds the position, or default ones where no
    // span does.
    const auto attributesAt = [&](qint64 position) {
        for (const StyleSpan &span : styled.spans) {
            if (span.range.contains(position))
                return span.attributes;
        }
        return StyleAttributes{};
    };
    const FormatBasis basis = FormatBasis::of(view.font(), view.palette());
    EXPECT_TRUE(attributesAt(3).font.bold);
    EXPECT_EQ(formatAt(view, 3).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(view, 3).fontPointSize(), SpanFormats::charFormat(attributesAt(3), basis).fontPointSize());
    // Position 3 is the i of "Title". Three before the label is the last e of "See", past the
    // bracket and the space, so this compares heading text with body text.
    EXPECT_GT(formatAt(view, 3).fontPointSize(), formatAt(view, link - 3).fontPointSize());
}

// Position 3 in "# Title" is the letter i, which was there before the typing. Its turning bold
// shows that the whole line is styled again and not just the two characters typed.
TEST(FolivoTextView, TypingRestylesTheEditedLine)
{
    FolivoTextView view;
    load(view, QStringLiteral("Title«»"));

    view.select({0, 0});
    QTest::keyClicks(&view, QStringLiteral("# "));

    EXPECT_EQ(formatAt(view, 3).fontWeight(), QFont::Bold);
}

// Zoom is a matter of display: the font size doubles, but no text change is signalled and no step
// lands on the undo stack that the user could undo by accident.
TEST(FolivoTextView, ZoomRestylesWithoutChangingTheText)
{
    FolivoTextView view;
    view.setDocumentText(QStringLiteral("body text"));
    const qreal size = formatAt(view, 2).fontPointSize();
    QSignalSpy changed(&view, &FolivoTextView::documentTextChanged);

    view.setZoom(2.0);

    EXPECT_DOUBLE_EQ(formatAt(view, 2).fontPointSize(), 2 * size);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(view.undoStack()->count(), 0);
}

// The table's source text spans document lines, and those lines together must take up the height
// of the table view laid over them. It is measured as the distance from the top of the first
// source line to the top of the line after the block.
TEST(FolivoTextView, ABlockTakesTheHeightOfTheViewThatCoversIt)
{
    FolivoTextView view;
    view.resize(600, 800);
    view.show();
    const QString before = QStringLiteral("above\n\n");
    view.setDocumentText(before + tableBlock() + QStringLiteral("\n\nbelow"));

    const auto layout = view.document()->documentLayout();
    const QTextBlock first = view.document()->findBlock(int(before.size()));
    // The position after the block's text is the line feed that ends it, so one more is needed to
    // reach the following line.
    const QTextBlock after = view.document()->findBlock(int(before.size() + tableBlock().size() + 1));
    const qreal height = TableAttachmentModel::fromKvmlBlock(tableBlock())->calculatedSize().height();
    EXPECT_NEAR(layout->blockBoundingRect(after).top() - layout->blockBoundingRect(first).top(), height, 0.5);
    EXPECT_EQ(view.blockViewOrigin(before.size()).y(), qRound(layout->blockBoundingRect(first).top()));
}

// Writes through a QTextCursor on the document, as some code outside the view's own edit calls
// might. The change must still show in the view's text and become a step that can be undone.
TEST(FolivoTextView, AChangeMadeAroundThePipelineIsTakenIntoIt)
{
    FolivoTextView view;
    view.setDocumentText(QStringLiteral("abc"));

    QTextCursor cursor(view.document());
    cursor.setPosition(3);
    cursor.insertText(QStringLiteral("d"));
    // Lets pending events run before the text is read, so the view may take over the change from
    // the event loop and not just within the insertion.
    QCoreApplication::processEvents();

    EXPECT_EQ(view.documentText(), QStringLiteral("abcd"));
    view.undoStack()->undo();
    EXPECT_EQ(view.documentText(), QStringLiteral("abc"));
    // Reads the document afresh and not only the text the view reports, so the two cannot drift
    // apart unnoticed after the undo.
    EXPECT_EQ(EditPipeline::documentText(*view.document()), QStringLiteral("abc"));
}

TEST(FolivoTextView, DroppedTextIsInsertedAsPlainTextInOneStep)
{
    FolivoTextView view;
    view.resize(400, 300);
    view.show();
    load(view, QStringLiteral("ab«»cd"));
    QTextCursor target(view.document());
    target.setPosition(2);
    // Drag and drop events only borrow their data, so unlike the clipboard's it can live on the
    // stack; it has to outlast both events.
    QMimeData data;
    data.setHtml(QStringLiteral("<b>X</b>"));
    data.setText(QStringLiteral("X"));
    QDropEvent drop(view.cursorRect(target).center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);

    QDragEnterEvent enter(drop.position().toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event goes first, as in a real drag, where the target accepts the drag before it
    // is given a drop. Both go to the viewport, which is the widget that receives them in a scroll
    // area.
    QApplication::sendEvent(view.viewport(), &enter);
    QApplication::sendEvent(view.viewport(), &drop);

    // Dropped text ends up selected, unlike pasted text, after which there is just a caret.
    EXPECT_EQ(marked(view), QStringLiteral("ab«X»cd"));
    EXPECT_EQ(view.undoStack()->undoText(), FolivoTextView::dragUndoName);
    view.undoStack()->undo();
    EXPECT_EQ(marked(view), QStringLiteral("ab«»cd"));
}

struct UndoCase
{
    const char *name;
    /// The text with the selection between « and ».
    QString before;
    // Must change the text or selection and leave exactly one undo step, because the test undoes
    // once and expects to be back at the start.
    std::function<void(FolivoTextView &)> edit;
    QString undoName;
    friend void PrintTo(const UndoCase &c, std::ostream *out) { *out << c.name; }
};

class FolivoTextViewUndo : public ::testing::TestWithParam<UndoCase>
{
};

TEST_P(FolivoTextViewUndo, UndoAndRedoRestoreTextAndSelection)
{
    FolivoTextView view;
    load(view, GetParam().before);
    GetParam().edit(view);
    const QString after = marked(view);
    // Guards against an edit that did nothing, such as a shortcut that is not handled. Undo would
    // then seem to restore a state that was never left.
    ASSERT_NE(after, GetParam().before);
    EXPECT_EQ(view.undoStack()->undoText(), GetParam().undoName);

    view.undoStack()->undo();
    EXPECT_EQ(marked(view), GetParam().before);
    // Compares the document's own content with the text the view reports, here and after redo, so
    // that a step which updates only one of them fails.
    EXPECT_EQ(EditPipeline::documentText(*view.document()), view.documentText());
    view.undoStack()->redo();
    EXPECT_EQ(marked(view), after);
    EXPECT_EQ(EditPipeline::documentText(*view.document()), view.documentText());
}

// Covers the ways an edit can reach the stack, each with its step name. In "typing" two keys
// replace the selected b, giving "axy" before the c; one undo must bring back the b and its
// selection, so replacing and typing on form one step.
INSTANTIATE_TEST_SUITE_P(
    , FolivoTextViewUndo,
    ::testing::Values(
        UndoCase{"typing", QStringLiteral("a«b»c"),
                 [](FolivoTextView &v) { QTest::keyClicks(&v, QStringLiteral("xy")); }, EditPipeline::typingUndoName},
        UndoCase{"newLine", QStringLiteral("ab«»c"), [](FolivoTextView &v) { QTest::keyClick(&v, Qt::Key_Return); },
                 EditPipeline::typingUndoName},
        UndoCase{"backspace", QStringLiteral("ab«»c"),
                 [](FolivoTextView &v) { QTest::keyClick(&v, Qt::Key_Backspace); }, EditPipeline::typingUndoName},
        UndoCase{"cut", QStringLiteral("a«bc»d"),
                 [](FolivoTextView &v) { QTest::keyClick(&v, Qt::Key_X, Qt::ControlModifier); },
                 FolivoTextView::cutUndoName},
        UndoCase{"paste", QStringLiteral("a«bc»d"),
                 [](FolivoTextView &v) {
                     // The clipboard is shared by the tests of the process, so the case sets it
                     // right before pasting and does not rely on what another test left there.
                     QApplication::clipboard()->setText(QStringLiteral("pasted\nlines"));
                     v.paste();
                 },
                 FolivoTextView::pasteUndoName},
        UndoCase{"italic", QStringLiteral("a «word» b"),
                 [](FolivoTextView &v) { QTest::keyClick(&v, Qt::Key_I, Qt::ControlModifier); },
                 QStringLiteral("Add Formatting")},
        UndoCase{"removeUnderline", QStringLiteral("a ++«word»++ b"),
                 [](FolivoTextView &v) { QTest::keyClick(&v, Qt::Key_U, Qt::ControlModifier); },
                 QStringLiteral("Remove Formatting")},
        UndoCase{"programmatic", QStringLiteral("keep «this»"),
                 [](FolivoTextView &v) {
                     // A new id keeps the edit from being taken for one applied before. In "keep
                     // this" the word starts at 5 and has four characters, which is what the range
                     // and the expected text say.
                     v.applyEdit({QUuid::createUuid(),
                                  {5, 4},
                                  QStringLiteral("that"),
                                  QStringLiteral("Rewrite"),
                                  QStringLiteral("this")});
                 },
                 QStringLiteral("Rewrite")},
        UndoCase{"completion", QStringLiteral("Hel«»"),
                 [](FolivoTextView &v) {
                     // The emoji takes two UTF-16 units, so five units are inserted. Undo must
                     // remove all five; counting characters would leave half of a pair behind.
                     v.setGhostText(QStringLiteral("lo 👋"));
                     v.acceptGhostText();
                 },
                 FolivoTextView::acceptCompletionUndoName}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

TEST(FolivoTextView, AReadOnlyTextTakesNoEditsButStillZooms)
{
    FolivoTextView view;
    view.setDocumentText(QStringLiteral("Hello"));
    view.setReadOnly(true);
    // Puts the caret after the last letter, so Backspace would have something to delete if the
    // view let it through.
    view.select({5, 0});
    QSignalSpy zoomIn(&view, &FolivoTextView::zoomInRequested);

    QTest::keyClicks(&view, QStringLiteral("abc"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Equal, Qt::ControlModifier);

    EXPECT_EQ(view.documentText(), QStringLiteral("Hello"));
    EXPECT_EQ(zoomIn.count(), 1);
    // The caller owns the menu that is built, so the scoped pointer deletes it at the end of the
    // test.
    QScopedPointer<QMenu> menu(view.buildContextMenu({5, 5}));
    for (const QAction *action : menu->actions())
        EXPECT_NE(action->text(), QStringLiteral("Insert"));
}

// Measures horizontal caret positions around a link on a line without the caret. The label must
// take up room, while everything from its closing bracket to the end of the target must take
// almost none and must not give a negative width either.
TEST(FolivoTextView, HiddenLinkSyntaxTakesNoWidthAndPullsNothingBack)
{
    FolivoTextView view;
    view.resize(800, 300);
    view.show();
    const QString line = QStringLiteral("See the [survey method](https://example.org/survey) for how.");
    view.setDocumentText(line + QStringLiteral("\nThe caret is here."));
    // Skips the line feed and goes two letters into "The", so the caret is clearly on the second
    // line and the link's syntax stays hidden.
    view.select({line.size() + 3, 0});
    QTextCursor cursor(view.document());
    // Moves a cursor of its own and not the view's caret, so measuring does not reveal the link.
    // The positions can be compared only while the line does not wrap, hence the wide view.
    const auto xAt = [&](qsizetype position) {
        cursor.setPosition(int(position));
        return view.cursorRect(cursor).left();
    };

    const qsizetype labelEnd = line.indexOf(QStringLiteral("]"));
    const qsizetype after = line.indexOf(QStringLiteral(" for"));

    EXPECT_GT(xAt(labelEnd), xAt(line.indexOf(QStringLiteral("survey"))));
    EXPECT_GE(xAt(after), xAt(labelEnd));
    EXPECT_LT(xAt(after) - xAt(labelEnd), 3) << "the hidden target gives up its width";
}

namespace {
/// A text written elsewhere: the text before, the selection in it, the text after and where the selection goes.
struct ElsewhereCase
{
    const char *name;
    QString before;
    TextRange selection;
    QString after;
    TextRange moved;
};

class FolivoTextViewElsewhere : public ::testing::TestWithParam<ElsewhereCase>
{
};
} // namespace

TEST_P(FolivoTextViewElsewhere, TakesTheTextAsOneChangeMovingTheSelectionWithItsText)
{
    const ElsewhereCase &c = GetParam();
    FolivoTextView view;
    view.setDocumentText(c.before);
    view.select({0, 0});
    QTest::keyClick(&view, Qt::Key_X); // an undo step of the user's
    // The undone step stays on the stack, ready for redo. With it the final check for a count of 0
    // means something: text from elsewhere has to clear the history, redo included, as old steps
    // would no longer fit the text.
    view.undoStack()->undo();
    view.select(c.selection);
    QSignalSpy edited(&view, &FolivoTextView::textEdited);
    QSignalSpy changed(&view, &FolivoTextView::documentTextChanged);

    view.takeTextFromElsewhere(c.after);

    EXPECT_EQ(view.documentText(), QString(c.after).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(view.selection(), c.moved);
    // The text did not come from the user, so textEdited stays silent, while documentTextChanged
    // fires once for the whole replacement and not once per changed piece.
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(view.undoStack()->count(), 0);
}

// Inserting "zero " before the selection moves it from 4 to 9. Replacing "two" by "2" around a
// caret at 5 leaves it at 5, now after the 2. Deleting the selected "22 " leaves a caret at 4. A
// caret right where the emoji is inserted stays before it. In the last case "x" and one line feed
// move the b from 2 to 4; counting the carriage return would give 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolivoTextViewElsewhere,
    ::testing::Values(
        ElsewhereCase{"insertBeforeTheSelection", QStringLiteral("one two"), {4, 3}, QStringLiteral("zero one two"),
                      {9, 3}},
        ElsewhereCase{"insertAfterTheSelection", QStringLiteral("one two"), {0, 3}, QStringLiteral("one two three"),
                      {0, 3}},
        ElsewhereCase{"replaceAroundTheCaret", QStringLiteral("one two three"), {5, 0},
                      QStringLiteral("one 2 three"), {5, 0}},
        ElsewhereCase{"deleteTheSelectedWord", QStringLiteral("one 22 three"), {4, 3}, QStringLiteral("one three"),
                      {4, 0}},
        ElsewhereCase{"emojiBeforeTheCaret", QStringLiteral("a b"), {2, 0}, QStringLiteral("a \U0001F600 b"), {2, 0}},
        ElsewhereCase{"lineEndingsMadeLineFeeds", QStringLiteral("a\nb"), {2, 1}, QStringLiteral("x\r\na\nb"),
                      {4, 1}}),
    [](const ::testing::TestParamInfo<ElsewhereCase> &info) { return std::string(info.param.name); });

// Opening a text lays it out once, at the width the view gives it once its scroll bar has come or gone.

namespace {
/// A text of that many paragraphs of prose, each wrapping over a few lines.
QString paragraphs(int count)
{
    QStringList text;
    for (int i = 0; i < count; ++i)
        text << QStringLiteral("Paragraph %1 runs on for a while so that it wraps over a few lines of the page, "
                               "with *some* emphasis and a [link](https://example.com) in it.")
                    .arg(i);
    // A blank line between them keeps them separate paragraphs in Markdown. A count of 0 gives an
    // empty text, which the longAfterEmpty case uses.
    return text.join(QStringLiteral("\n\n"));
}

struct OpenCase
{
    const char *name;
    int before; // paragraphs of the text open before
    int opened; // paragraphs of the text opened
};

class FolivoTextViewOpen : public ::testing::TestWithParam<OpenCase>
{
};
} // namespace

TEST_P(FolivoTextViewOpen, LaysTheTextOutOnceAtTheWidthTheViewEndsWith)
{
    const OpenCase &c = GetParam();
    FolivoTextView view;
    view.resize(600, 400);
    view.show();
    view.setDocumentText(paragraphs(c.before));
    // Lets the first text settle, scroll bar included, before the counter is read, so its layouts
    // are not charged to the second text.
    QApplication::processEvents();
    // The counter exists only on EditorTextLayout. The pointer is used again after the second text
    // is set, so the view has to keep its document and layout and not replace them.
    const auto *layout = qobject_cast<const EditorTextLayout *>(view.document()->documentLayout());
    ASSERT_NE(layout, nullptr);
    const int before = layout->wholeLayoutCount();

    view.setDocumentText(paragraphs(c.opened));
    QApplication::processEvents(); // the scroll bar comes or goes, the viewport's width with it

    EXPECT_EQ(layout->wholeLayoutCount() - before, 1);
    // Five only separates the short cases, of at most two paragraphs, from the long ones of 60 and
    // more at this view size. A new case with a count near five would need a look at whether it
    // fills 400 pixels.
    EXPECT_EQ(view.verticalScrollBar()->isVisible(), c.opened > 5);
    EXPECT_EQ(view.document()->pageSize().width(), view.viewport()->width());
    EXPECT_EQ(layout->documentSize().width(), view.viewport()->width()) << "laid out at the viewport's width";
    // Laid out again at that width, the text wraps the same.
    const int lines = [&view] {
        int count = 0;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            count += block.layout()->lineCount();
        return count;
    }();
    // Goes one pixel wider and back, so the width differs from the last one at both calls and the
    // text is really laid out anew. Equal line counts then show that the first layout was already
    // made for the final width.
    view.document()->setPageSize(QSizeF(view.viewport()->width() + 1, -1));
    view.document()->setPageSize(QSizeF(view.viewport()->width(), -1));
    int relaidLines = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        relaidLines += block.layout()->lineCount();
    EXPECT_EQ(lines, relaidLines);
}

// The pairs cover a scroll bar that appears, one that goes, one that stays and none at all. The
// first two are the hard ones, since the viewport's width changes while the text is being opened.
INSTANTIATE_TEST_SUITE_P(Cases, FolivoTextViewOpen,
                         ::testing::Values(OpenCase{"longAfterEmpty", 0, 60}, OpenCase{"shortAfterLong", 60, 2},
                                           OpenCase{"longAfterLong", 60, 80}, OpenCase{"shortAfterShort", 1, 2}),
                         [](const ::testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

// A caret move changes which link shows its target: the one it leaves closes and the one it
// reaches opens. Both ends must be updated at once, with 40 paragraphs between them, and the
// counter must show no layout of the whole text.
TEST(FolivoTextView, ACaretJumpAcrossTheTextRestylesBothEndsAndLaysOutNoMore)
{
    FolivoTextView view;
    view.resize(600, 400);
    view.show();
    const QString first = QStringLiteral("[first](https://example.org/one) starts");
    const QString last = QStringLiteral("[last](https://example.org/two) ends");
    const QString text = first + QStringLiteral("\n\n") + paragraphs(40) + QStringLiteral("\n\n") + last;
    view.setDocumentText(text); // the caret at the end
    QApplication::processEvents();
    QTextCursor cursor(view.document());
    // The width a link's target takes: none while hidden, away from the caret.
    const auto targetWidth = [&](qsizetype linkStart, const QString &link) {
        const qsizetype labelEnd = linkStart + link.indexOf(u']');
        const qsizetype after = linkStart + link.indexOf(u')') + 1;
        cursor.setPosition(int(labelEnd));
        const int from = view.cursorRect(cursor).left();
        cursor.setPosition(int(after));
        return view.cursorRect(cursor).left() - from;
    };
    const qsizetype lastStart = text.size() - last.size();
    // Confirms the starting state, first link closed and last one open. Without it the
    // expectations after the jump could hold although nothing had changed.
    ASSERT_LT(targetWidth(0, first), 3);
    ASSERT_GT(targetWidth(lastStart, last), 20);
    const auto *layout = qobject_cast<const EditorTextLayout *>(view.document()->documentLayout());
    const int before = layout->wholeLayoutCount();

    view.select({0, 0});

    EXPECT_GT(targetWidth(0, first), 20);
    EXPECT_LT(targetWidth(lastStart, last), 3);
    EXPECT_EQ(layout->wholeLayoutCount(), before);
}

/*
 * These tests drive a real EditorTextView and read the outcome back from its document. Formatting
 * commands are posted through the shared NotificationCenter with a view model as the object, and
 * the editor built on that same view model is the one that reacts. The fixture fills the document
 * with runs of known formats, places a selection or a caret, posts a command and then compares
 * character or block formats. Further tests cover which editor a post reaches, how text set from
 * code differs from a user's edit, and how drags are passed on.
 */
#include "Core/EditorTextView.h"

#include "platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// The object picks the editor: a command acts on the editor built with that same view model, and a
// null object acts on an editor built without one.
void post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter().post(name, object, userInfo);
}

// The style is stored as a TextStyle inside the variant, not as its name. A string under the same
// key leaves the text unchanged, as MistypedOrMissingArgumentsChangeNothing checks.
void postStyle(QObject *viewModel, TextStyle style)
{
    post(RichTextNotifications::applyTextStyle, viewModel,
         {{RichTextNotifications::styleKey, QVariant::fromValue(style)}});
}

// The direction must be stored as a real bool, because an int 1 under the same key has no effect.
void postSize(QObject *viewModel, bool larger)
{
    post(RichTextNotifications::changeTextFontSize, viewModel, {{RichTextNotifications::largerKey, larger}});
}

class RichTextCommands : public ::testing::Test
{
protected:
    QObject viewModel;
    // Declared after viewModel, so it is built with a live pointer and destroyed before the object
    // it points to.
    EditorTextView editor{&viewModel};

    /// Replaces the text with runs of the given formats.
    void setRuns(const QList<std::pair<QString, QTextCharFormat>> &runs)
    {
        // Clearing also drops the undo history, so a later undo cannot reach back into an earlier
        // setup.
        editor.clear();
        // This cursor is separate from the editor's own, and each run is inserted with an explicit
        // format, so the editor's typing format has no part in the setup.
        QTextCursor cursor(editor.document());
        for (const auto &[text, format] : runs)
            cursor.insertText(text, format);
    }

    // Selects the characters from start up to but not including end: select(0, 4) covers
    // characters 0 to 3. The anchor is set first and the second move keeps it, which is what makes
    // a selection.
    void select(int start, int end)
    {
        QTextCursor cursor(editor.document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }

    // Equal ends leave the anchor and the position together, so the cursor has no selection.
    void caretAt(int position) { select(position, position); }

    /// The format of the character at the position.
    QTextCharFormat formatAt(int position) const
    {
        QTextCursor cursor(editor.document());
        // A cursor's charFormat describes the character before it, hence the step past the wanted
        // one: for character 4 the cursor stands at 5. The position must therefore be below the
        // text length.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    // Only the size, and the weight if asked for, is set. A run that is not bold has no weight
    // property at all, rather than an explicit normal weight.
    static QTextCharFormat sized(double points, bool bold = false)
    {
        QTextCharFormat format;
        format.setFontPointSize(points);
        if (bold)
            format.setFontWeight(QFont::Bold);
        return format;
    }
};

// Real key events go through the editor's own typing path, so the size seen here comes from the
// editor and not from setRuns.
TEST_F(RichTextCommands, EveryRunTypedCarriesTheFourteenPointSize)
{
    QTest::keyClicks(&editor, QStringLiteral("ab"));
    EXPECT_EQ(formatAt(0).fontPointSize(), 14);
    EXPECT_EQ(editor.currentFontSize(), 14);
}

TEST_F(RichTextCommands, BoldOnACaretChangesOnlyWhatIsTypedNext)
{
    setRuns({{QStringLiteral("plain"), sized(14)}});
    caretAt(5);
    // Created after the setup, so only what the command causes is counted.
    QSignalSpy edited(&editor, &EditorTextView::richTextEdited);
    postStyle(&viewModel, TextStyle::bold);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(formatAt(4).font().bold());
    // insertPlainText uses the editor's current character format, so it shows what the next typed
    // character would look like.
    editor.insertPlainText(QStringLiteral("B"));
    EXPECT_TRUE(formatAt(5).font().bold());
}

// Characters 0 to 3 start bold and 4 to 8 start plain. Each run gets the opposite of its own
// state, instead of one state for the whole selection.
TEST_F(RichTextCommands, BoldFlipsEachRunOfAMixedSelection)
{
    setRuns({{QStringLiteral("bold"), sized(14, true)}, {QStringLiteral("plain"), sized(14)}});
    select(0, 9);
    QSignalSpy edited(&editor, &EditorTextView::richTextEdited);
    postStyle(&viewModel, TextStyle::bold);
    EXPECT_FALSE(formatAt(0).font().bold());
    EXPECT_FALSE(formatAt(3).font().bold());
    EXPECT_TRUE(formatAt(4).font().bold());
    EXPECT_TRUE(formatAt(8).font().bold());
    EXPECT_GE(edited.count(), 1);
    // One undo has to bring back both runs, so the changes to all the runs must form a single undo
    // step.
    editor.undo();
    EXPECT_TRUE(formatAt(0).font().bold());
    EXPECT_FALSE(formatAt(8).font().bold());
}

// Unlike bold, underline applies one new state to the whole selection. The first character is
// underlined, so all ten lose the line; the second selection then starts on a plain character, so
// 5 to 9 gain it while 4 stays as it was.
TEST_F(RichTextCommands, UnderlineFollowsTheFirstSelectedCharacter)
{
    QTextCharFormat underlined = sized(14);
    underlined.setFontUnderline(true);
    setRuns({{QStringLiteral("under"), underlined}, {QStringLiteral("plain"), sized(14)}});
    select(0, 10);
    postStyle(&viewModel, TextStyle::underline);
    for (int position = 0; position < 10; ++position)
        EXPECT_FALSE(formatAt(position).fontUnderline()) << position;
    select(5, 10);
    postStyle(&viewModel, TextStyle::underline);
    EXPECT_TRUE(formatAt(9).fontUnderline());
    EXPECT_FALSE(formatAt(4).fontUnderline());
}

// One step of the font size: the starting size, the direction and the size expected afterwards.
struct SizeCase
{
    const char *name;
    double before;
    bool larger;
    double after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the row's name instead of its raw bytes.
void PrintTo(const SizeCase &row, std::ostream *out)
{
    *out << row.name;
}

class FontSizeSteps : public RichTextCommands, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(FontSizeSteps, ChangeSelectedRunsAndTheTypingSize)
{
    const SizeCase &row = GetParam();
    // The second run starts ten points higher to show that each run steps from its own size: 14
    // and 24 grow to 15 and 25, while 1.5 and 11.5 shrink to 1 and 10.5.
    setRuns({{QStringLiteral("ab"), sized(row.before)}, {QStringLiteral("cd"), sized(row.before + 10)}});
    select(0, 4);
    postSize(&viewModel, row.larger);
    EXPECT_EQ(formatAt(0).fontPointSize(), row.after);
    EXPECT_EQ(formatAt(2).fontPointSize(), row.larger ? row.before + 11 : row.before + 9);

    // Moving the caret makes the editor take its typing format from the text there, which the
    // first half has just resized. The starting size is therefore put back after the move, not
    // before it.
    caretAt(0);
    QTextCharFormat typing = editor.currentCharFormat();
    typing.setFontPointSize(row.before);
    editor.setCurrentCharFormat(typing);
    QSignalSpy edited(&editor, &EditorTextView::richTextEdited);
    postSize(&viewModel, row.larger);
    EXPECT_EQ(editor.currentCharFormat().fontPointSize(), row.after);
    EXPECT_EQ(edited.count(), 0);
    // Pending events are run before the editor's reported size is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.currentFontSize(), row.after);
}

// The last two rows pin the lower limit: 1 stays at 1, and 1.5 goes to 1 instead of 0.5. The test
// names use the index because the row names contain spaces, which GoogleTest does not accept
// there.
INSTANTIATE_TEST_SUITE_P(Sizes, FontSizeSteps,
                         ::testing::Values(SizeCase{"grow", 14, true, 15}, SizeCase{"shrink", 14, false, 13},
                                           SizeCase{"one point stays", 1, false, 1},
                                           SizeCase{"one and a half shrinks to one", 1.5, false, 1}),
                         [](const auto &info) { return std::to_string(info.index); });

TEST_F(RichTextCommands, AlignCentreOnACaretCentresItsParagraph)
{
    setRuns({{QStringLiteral("first\nsecond"), sized(14)}});
    // The newline starts a second block at position 6, so 8 lies inside "second" and block 0 must
    // stay as it was.
    caretAt(8);
    postStyle(&viewModel, TextStyle::alignCenter);
    EXPECT_EQ(editor.document()->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_NE(editor.document()->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    editor.insertPlainText(QStringLiteral("x"));
    EXPECT_EQ(editor.textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

// Comparing the whole HTML catches a change to any run. The int 1 matters because QVariant would
// readily convert it to true, so the type itself has to be checked.
TEST_F(RichTextCommands, MistypedOrMissingArgumentsChangeNothing)
{
    setRuns({{QStringLiteral("text"), sized(14)}});
    select(0, 4);
    const QString before = editor.richText().toHtml();
    post(RichTextNotifications::applyTextStyle, &viewModel,
         {{RichTextNotifications::styleKey, QStringLiteral("bold")}});
    post(RichTextNotifications::applyTextStyle, &viewModel, {});
    post(RichTextNotifications::changeTextFontSize, &viewModel, {});
    post(RichTextNotifications::changeTextFontSize, &viewModel, {{RichTextNotifications::largerKey, 1}});
    EXPECT_EQ(editor.richText().toHtml(), before);
}

TEST(RichTextNotificationTargets, CommandsReachOnlyTheEditorOfThePostingViewModel)
{
    QObject first;
    QObject second;
    EditorTextView firstEditor(&first);
    EditorTextView secondEditor(&second);
    EditorTextView withoutViewModel;
    // The text is selected in every editor, so a command that reached the wrong one would show.
    for (EditorTextView *editor : {&firstEditor, &secondEditor, &withoutViewModel}) {
        editor->setPlainText(QStringLiteral("text"));
        editor->selectAll();
    }
    const auto bold = [](const EditorTextView &editor) {
        QTextCursor cursor(editor.document());
        cursor.setPosition(1);
        return cursor.charFormat().font().bold();
    };

    postStyle(&first, TextStyle::bold);
    EXPECT_TRUE(bold(firstEditor));
    EXPECT_FALSE(bold(secondEditor));
    EXPECT_FALSE(bold(withoutViewModel));

    // Bold flips on each command, so the first editor still being bold proves that the null post
    // did not reach it a second time.
    postStyle(nullptr, TextStyle::bold);
    EXPECT_TRUE(bold(withoutViewModel));
    EXPECT_TRUE(bold(firstEditor));
    EXPECT_FALSE(bold(secondEditor));
}

TEST(RichTextNotificationTargets, EverySelectionChangeDeselectsTheOwnViewModelsImages)
{
    QObject viewModel;
    EditorTextView editor(&viewModel);
    QList<QObject *> objects;
    NotificationCenter::defaultCenter().observe(RichTextNotifications::deselectImages, &editor,
                                                [&](const Notification &n) { objects.append(n.object.data()); });
    LogCapture log;
    QTest::keyClicks(&editor, QStringLiteral("ab"));
    editor.selectAll();
    // Three posts: one for each of the two typed characters, which move the cursor, and one for
    // selecting all.
    EXPECT_EQ(objects, (QList<QObject *>{&viewModel, &viewModel, &viewModel}));
    EXPECT_EQ(log.lines(),
              QStringList(3, QStringLiteral("[RichTextEditor] textViewDidChangeSelection - posting deselectImages "
                                            "notification")));
}

TEST(RichTextBinding, SettingAnEqualTextKeepsTheSelection)
{
    EditorTextView editor;
    editor.setPlainText(QStringLiteral("some text"));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    QSignalSpy edited(&editor, &EditorTextView::richTextEdited);
    // Replacing the document would lose the selection from 2 to 6, so an equal text has to be
    // recognised and left in place. The spy covers this call and the later one with a different
    // text: neither counts as an edit.
    editor.setRichText(editor.richText());
    EXPECT_EQ(editor.textCursor().selectionStart(), 2);
    EXPECT_EQ(editor.textCursor().selectionEnd(), 6);
    editor.setRichText(QTextDocumentFragment::fromPlainText(QStringLiteral("other")));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("other"));
    EXPECT_EQ(edited.count(), 0);
}

TEST(RichTextBinding, HtmlNamingALocalPictureLoadsNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    // The picture really exists, so the null resources below cannot be explained by a missing
    // file. Both spellings are asked for, the bare path and the file URL.
    ASSERT_TRUE(picture.save(path));
    EditorTextView editor;
    editor.insertHtml(QStringLiteral("<img src=\"%1\"/>").arg(path));
    EXPECT_TRUE(editor.document()->resource(QTextDocument::ImageResource, QUrl(path)).isNull());
    EXPECT_TRUE(editor.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isNull());
}

// Accepting the event here lets the test see that the handler's answer comes back on the event
// that was sent to the editor.
class DropRecorder : public QWidget
{
public:
    int entered = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        ++entered;
        event->acceptProposedAction();
    }
};

TEST(RichTextDrags, ImageDragsGoToTheHandlerAndAreRefusedWithoutOne)
{
    EditorTextView editor;
    QMimeData data;
    // The upper-case suffix requires the image check to ignore case.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/photo.JPG"))});
    QDragEnterEvent withoutHandler(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Accepted up front, so the refusal checked below has to come from the editor.
    withoutHandler.accept();
    QApplication::sendEvent(editor.viewport(), &withoutHandler);
    EXPECT_FALSE(withoutHandler.isAccepted());

    DropRecorder handler;
    editor.setImageDropHandler(&handler);
    QDragEnterEvent withHandler(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &withHandler);
    EXPECT_EQ(handler.entered, 1);
    EXPECT_TRUE(withHandler.isAccepted());

    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent textDrag(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &textDrag);
    // Still one: a drag of plain text is not passed to the image handler.
    EXPECT_EQ(handler.entered, 1);
}

} // namespace

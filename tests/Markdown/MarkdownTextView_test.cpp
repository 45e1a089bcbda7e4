/*
 * Drives MarkdownTextView with key, mouse and drop events and checks what the host and the ghost
 * text provider get to know. Text that the host sets with replaceText is highlighted if the
 * configuration allows it, makes no undo step and is not reported; what the user types is reported
 * and can be undone, but is not highlighted. The fixture shares one recording provider with a
 * shown view, so the effects of an event can be read back from the provider. Tests that need other
 * settings build their own view or give the fixture's view a changed configuration.
 */
#include "Markdown/MarkdownTextView.h"

#include "Models/TableAttachmentModel.h"
#include "app/editor/EditPipeline.h"
#include "app/editor/GhostTextLabel.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

using Markdown::MarkdownTextView;

/// A provider that offers a set completion and records what the view tells it.
class RecordingGhostTextProvider : public AIFeatures::GhostTextProviding
{
public:
    // nullopt means that nothing is offered, an empty string that an empty completion is offered.
    // The view has to treat both as nothing to accept or show, so the tests set each of them.
    std::optional<QString> completion;
    int accepted = 0;
    int dismissed = 0;
    // One entry for each call, in order: the whole text and the caret after the change.
    QList<std::pair<QString, qint64>> changes;

    std::optional<QString> ghostText() const override { return completion; }
    bool isGenerating() const override { return false; }
    void acceptGhostText() override { ++accepted; }
    void dismissGhostText() override { ++dismissed; }
    void editorTextDidChange(const QString &text, qint64 cursorPosition) override
    {
        changes.append({text, cursorPosition});
    }
    void reset() override {}
};

AIFeatures::MarkdownConfiguration withProvider(std::shared_ptr<AIFeatures::GhostTextProviding> provider)
{
    AIFeatures::MarkdownConfiguration configuration;
    configuration.ghostTextProvider = std::move(provider);
    return configuration;
}

// QTextCursor::charFormat gives the format of the character before the cursor, so the cursor is
// set one past the wanted position.
QTextCharFormat formatAt(MarkdownTextView &view, int position)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

class MarkdownTextViewTest : public ::testing::Test
{
protected:
    // Has to stay above view: members are initialised in the order of their declaration, and
    // view's initialiser takes a copy of this pointer.
    std::shared_ptr<RecordingGhostTextProvider> provider = std::make_shared<RecordingGhostTextProvider>();
    MarkdownTextView view{withProvider(provider)};

    void SetUp() override
    {
        // Qt counts a child widget as visible only while its parents are shown, which matters for
        // the isVisible() checks on the ghost label.
        view.resize(600, 400);
        view.show();
    }

    void caretAt(qint64 position) { view.setSelectedRange({position, 0}); }
};

TEST_F(MarkdownTextViewTest, TypingMakesUndoableStepsAndTellsTheHost)
{
    QSignalSpy edited(&view, &MarkdownTextView::textEdited);
    QTest::keyClicks(&view, QStringLiteral("Helo"));
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_L);
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("x"));
    QTest::keyClick(&view, Qt::Key_Backspace);

    EXPECT_EQ(view.text(), QStringLiteral("Hello\n"));
    // Four keys for "Helo", then "l", Return, "x" and Backspace make eight edits. Left and End
    // only move the caret and must not be reported.
    EXPECT_EQ(edited.count(), 8);
    EXPECT_EQ(edited.last().first().toString(), QStringLiteral("Hello\n"));
    // One undo brings back just the "x", so the deletion is a step of its own and is not merged
    // with the typing before it.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.text(), QStringLiteral("Hello\nx"));
    // How many steps there are is left open; undoing them all has to lead back to the empty text.
    while (view.undoStack()->canUndo())
        view.undoStack()->undo();
    EXPECT_EQ(view.text(), QString());
}

struct TabCase
{
    const char *name;
    Qt::Key key;
    // When false, the view gets a default configuration and the provider is not attached, so its
    // count has to stay 0.
    bool hasProvider;
    std::optional<QString> completion;
    int accepted;
    QString textAfter;
    friend void PrintTo(const TabCase &c, std::ostream *out) { *out << c.name; }
};

class MarkdownTextViewTab : public ::testing::TestWithParam<TabCase>
{
};

TEST_P(MarkdownTextViewTab, AcceptsOnlyAnOfferedCompletion)
{
    const TabCase &c = GetParam();
    auto provider = std::make_shared<RecordingGhostTextProvider>();
    provider->completion = c.completion;
    MarkdownTextView view(c.hasProvider ? withProvider(provider) : AIFeatures::MarkdownConfiguration{});
    view.replaceText(QStringLiteral("ab"));
    view.setSelectedRange({1, 0});

    QTest::keyClick(&view, c.key);

    // Accepting leaves the text at "ab", because the view only calls the provider, and this one
    // counts the call without inserting anything. In the other rows the tab goes in at the caret,
    // position 1, which gives "a\tb".
    EXPECT_EQ(provider->accepted, c.accepted);
    EXPECT_EQ(view.text(), c.textAfter);
}

// Backtab behaves like Tab in both directions: it accepts an offered completion and otherwise
// inserts a tab.
INSTANTIATE_TEST_SUITE_P(
    , MarkdownTextViewTab,
    ::testing::Values(
        TabCase{"tabWithACompletionAccepts", Qt::Key_Tab, true, QStringLiteral("c"), 1, QStringLiteral("ab")},
        TabCase{"backtabWithACompletionAccepts", Qt::Key_Backtab, true, QStringLiteral("c"), 1, QStringLiteral("ab")},
        TabCase{"tabWithAnEmptyCompletionInsertsATab", Qt::Key_Tab, true, QString(), 0, QStringLiteral("a\tb")},
        TabCase{"tabWithoutACompletionInsertsATab", Qt::Key_Tab, true, std::nullopt, 0, QStringLiteral("a\tb")},
        TabCase{"backtabWithoutACompletionInsertsATab", Qt::Key_Backtab, true, std::nullopt, 0, QStringLiteral("a\tb")},
        TabCase{"tabWithoutAProviderInsertsATab", Qt::Key_Tab, false, std::nullopt, 0, QStringLiteral("a\tb")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MarkdownTextViewTest, EscapeDismissesAndStillReachesTheStandardHandling)
{
    provider->completion = QStringLiteral("more");
    // A new QKeyEvent starts out accepted, so finding it not accepted afterwards shows that the
    // view ignored it. It is built and sent by hand because QTest::keyClick would not give the
    // event back.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &escape);

    EXPECT_EQ(provider->dismissed, 1);
    EXPECT_FALSE(escape.isAccepted()) << "the text view passes Escape on, as it handles it in no way of its own";

    MarkdownTextView withoutProvider;
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&withoutProvider, &again);
    EXPECT_FALSE(again.isAccepted());
}

TEST_F(MarkdownTextViewTest, TellsTheProviderOfEachChangeOnceWithTheCaret)
{
    view.replaceText(QStringLiteral("one"));
    EXPECT_TRUE(provider->changes.isEmpty()) << "the host's own text is no change of the user";

    caretAt(3);
    QTest::keyClick(&view, Qt::Key_S);
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);

    // The "s" goes in at the end and leaves the caret at 4. Delete at the start removes the "o",
    // and its undo is reported like any other change, with the caret at 0. Home changes no text
    // and so has no entry.
    const QList<std::pair<QString, qint64>> expected{
        {QStringLiteral("ones"), 4}, {QStringLiteral("nes"), 0}, {QStringLiteral("ones"), 0}};
    EXPECT_EQ(provider->changes, expected);
}

TEST_F(MarkdownTextViewTest, GhostLabelIsMadeOnceAndSitsAtTheCaret)
{
    view.replaceText(QStringLiteral("Hello world"));
    caretAt(5);
    provider->completion = QString();
    view.updateGhostText();
    EXPECT_EQ(view.ghostTextLabel(), nullptr) << "an empty completion makes no label";

    provider->completion = QStringLiteral("MMM");
    view.updateGhostText();
    GhostTextLabel *label = view.ghostTextLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("MMM"));
    const QRect caret = view.cursorRect();
    EXPECT_EQ(label->y(), caret.top());

    // The completion's first ink lies at the caret, not after the blank that follows it.
    QImage drawn(label->size(), QImage::Format_ARGB32_Premultiplied);
    // The label is rendered without its window background, so the transparent fill stays and any
    // pixel with alpha counts as ink.
    drawn.fill(Qt::transparent);
    label->render(&drawn, {}, {}, QWidget::DrawChildren);
    // Starts one past the last column. The inner loop stops at the leftmost ink found so far, so a
    // later row can only move the value further left.
    int firstInk = drawn.width();
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < firstInk; ++x)
            if (qAlpha(drawn.pixel(x, y)) > 0)
                firstInk = x;
    // The label may start left of the caret, so the caret is brought into the label's own
    // coordinates before the two are compared.
    const int caretInLabel = caret.left() - label->x();
    EXPECT_GE(firstInk, caretInLabel - 1);
    EXPECT_LE(firstInk, caretInLabel + 2);

    // The label must be hidden and not deleted, since the same pointer is read below and has to be
    // the one shown again.
    provider->completion.reset();
    view.updateGhostText();
    EXPECT_FALSE(label->isVisible());
    provider->completion = QStringLiteral("again");
    view.updateGhostText();
    EXPECT_EQ(view.ghostTextLabel(), label) << "the label is reused";
    EXPECT_EQ(label->text(), QStringLiteral("again"));
}

TEST_F(MarkdownTextViewTest, OnlyTheHostsTextIsHighlightedAndUndoKeepsTheHighlighting)
{
    view.replaceText(QStringLiteral("# Title\nbody"));
    EXPECT_EQ(formatAt(view, 2).fontPointSize(), 28);
    EXPECT_EQ(formatAt(view, 2).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(view, 9).fontPointSize(), 16);
    EXPECT_EQ(view.undoStack()->count(), 0) << "undo never takes back the host's text";

    // "# Title" takes 7 characters, the newline 1 and "body" 4, so 12 is the end of the text.
    // After the typing the "b" stands at 15.
    caretAt(12);
    QTest::keyClicks(&view, QStringLiteral(" **b**"));
    EXPECT_NE(formatAt(view, 15).fontWeight(), QFont::Bold) << "typing never highlights";

    // A single undo has to take back all six typed characters, so a run of typing is one step.
    view.undoStack()->undo();
    EXPECT_EQ(view.text(), QStringLiteral("# Title\nbody"));
    EXPECT_EQ(formatAt(view, 2).fontPointSize(), 28) << "the highlighting is in no undo step";
    EXPECT_EQ(formatAt(view, 2).fontWeight(), QFont::Bold);

    // The same text again changes nothing, not even formats set since.
    QTextCharFormat marked;
    marked.setFontPointSize(40);
    QTextCursor cursor(view.document());
    cursor.setPosition(9);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(marked);
    view.replaceText(QStringLiteral("# Title\nbody"));
    // Highlighting anew would set this character back to 16, so 40 shows that the equal text was
    // left alone.
    EXPECT_EQ(formatAt(view, 9).fontPointSize(), 40);
}

TEST(MarkdownTextViewHighlighting, OffLeavesAReplacedTextUnstyled)
{
    AIFeatures::MarkdownConfiguration configuration;
    configuration.syntaxHighlightingEnabled = false;
    MarkdownTextView view(configuration);
    view.replaceText(QStringLiteral("# Title"));
    // With highlighting off even the base size is left out: the property is absent, not merely 16.
    EXPECT_FALSE(formatAt(view, 2).hasProperty(QTextFormat::FontPointSize));
    EXPECT_NE(formatAt(view, 2).fontWeight(), QFont::Bold);
}

TEST_F(MarkdownTextViewTest, ALinkClickGoesToTheHostAndNowhereElse)
{
    std::optional<std::pair<QUrl, TextRange>> clicked;
    // Starting from the view's own configuration keeps the provider and the other settings when
    // only the callback changes.
    AIFeatures::MarkdownConfiguration configuration = view.configuration();
    configuration.onLinkClicked = [&](const QUrl &url, TextRange range) { clicked = {url, range}; };
    view.setConfiguration(configuration);
    view.replaceText(QStringLiteral("Open example now"));
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.com/page"));
    QTextCursor cursor(view.document());
    // "example" covers positions 5 to 11; the selection's end, 12, is exclusive.
    cursor.setPosition(5);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(link);
    // Lets pending events run before positions are read from the view.
    QTest::qWait(0);

    QTextCursor at(view.document());
    at.setPosition(8);
    // This is the caret's rectangle in front of character 8, so the click goes two pixels to the
    // right of its center to land on the character itself.
    const QRect character = view.cursorRect(at);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, character.center() + QPoint(2, 0));

    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->first, QUrl(QStringLiteral("https://example.com/page")));
    // The range is the one clicked character, the "m" at 8, not the whole link from 5 to 11.
    EXPECT_EQ(clicked->second, (TextRange{8, 1}));
    EXPECT_EQ(view.text(), QStringLiteral("Open example now"));

    clicked.reset();
    at.setPosition(1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(at).center() + QPoint(2, 0));
    EXPECT_FALSE(clicked) << "a click beside the link is an ordinary click";
}

TEST_F(MarkdownTextViewTest, FencesAreTextLikeAnyOther)
{
    // The "$$" marks get no special handling while typing: each key adds its own character and
    // nothing is completed or moved.
    QTest::keyClicks(&view, QStringLiteral("$$"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("x"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("$$y"));
    EXPECT_EQ(view.text(), QStringLiteral("$$\nx\n$$y")) << "typing after a closing mark stays on its line";

    const QString table = TableAttachmentModel::withSize(2, 1).kvmlBlock();
    view.replaceText(QStringLiteral("Intro\n\n") + table);
    caretAt(view.text().size());
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.text(), QStringLiteral("Intro\n\n") + table.chopped(1)) << "Backspace takes one character";
}

struct ClampCase
{
    TextRange range;
    TextRange expected;
};

class MarkdownTextViewClamp : public ::testing::TestWithParam<ClampCase>
{
};

TEST_P(MarkdownTextViewClamp, SelectsTheRangeInsideTheText)
{
    MarkdownTextView view;
    view.replaceText(QString(20, u'a'));
    view.setSelectedRange(GetParam().range);
    EXPECT_EQ(view.selectedRange(), GetParam().expected);
}

// The text is 20 long. A start of 50 is moved to 20, where no length is left, and a start of 15
// keeps 5 of its 10. A negative start moves to 0 but keeps its full length of 3; the part before
// the text is not taken off.
INSTANTIATE_TEST_SUITE_P(, MarkdownTextViewClamp,
                         ::testing::Values(ClampCase{{50, 10}, {20, 0}}, ClampCase{{-5, 3}, {0, 3}},
                                           ClampCase{{15, 10}, {15, 5}}));

TEST_F(MarkdownTextViewTest, ReportsTheUsersSelectionButNotTheHostsReplacement)
{
    QList<TextRange> reported;
    AIFeatures::MarkdownConfiguration configuration = view.configuration();
    configuration.onSelectionChanged = [&](TextRange range) { reported.append(range); };
    view.setConfiguration(configuration);

    view.replaceText(QStringLiteral("abc"));
    EXPECT_TRUE(reported.isEmpty());
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    // End moves the caret to 3 and is reported as an empty range. Shift+Left then selects the "c":
    // the range starts at its lower end, 2, though the selection was begun at 3.
    EXPECT_EQ(reported, (QList<TextRange>{{3, 0}, {2, 1}}));
}

TEST_F(MarkdownTextViewTest, ADroppedImageComesOutWithItsSize)
{
    QSignalSpy dropped(&view, &MarkdownTextView::imageDropped);
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Both events below hold only a pointer to this object, so it has to outlive them.
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png);

    // A text view gets its drag and drop events through the viewport, so they are sent there. The
    // enter event comes first, as in a real drag, where a refused enter means no drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);

    ASSERT_EQ(dropped.count(), 1);
    // The host gets the very bytes that were dropped, not a newly encoded picture, along with the
    // size read from them: 3 by 2.
    EXPECT_EQ(dropped.first().at(0).toByteArray(), png);
    EXPECT_EQ(dropped.first().at(1).toSizeF(), QSizeF(3, 2));
    EXPECT_EQ(view.text(), QString()) << "the image is the host's to place";
}

} // namespace

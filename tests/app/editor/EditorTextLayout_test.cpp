/*
 * Compares EditorTextLayout with Qt's default document layout, which supplies the expected result.
 * Two documents get the same settings and text, one for each layout; edits and setting changes go
 * to both, and then sizes, paragraph rectangles, line breaks or hit positions have to be equal.
 * Other checks count the layout's signals and its whole layouts. Many tests address paragraphs by
 * number, so they depend on the order in which fill() inserts them.
 */
#include "app/editor/EditorTextLayout.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {
constexpr qreal pageWidth = 420;

QTextBlockFormat fixedHeight(qreal height)
{
    QTextBlockFormat format;
    format.setLineHeight(height, QTextBlockFormat::FixedHeight);
    return format;
}

QTextBlockFormat spaced(qreal spacing, qreal leftMargin = 0, qreal indent = 0)
{
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    format.setLeftMargin(leftMargin);
    format.setTextIndent(indent);
    return format;
}

QTextCharFormat sized(qreal points)
{
    QTextCharFormat format;
    format.setFontPointSize(points);
    return format;
}

/// Paragraphs of the kinds the editor shows: headings, wrapped prose, a block's reserved height, list items,
/// right-to-left text, a word longer than a line, empty paragraphs and spacing between paragraphs.
void fill(QTextDocument &document)
{
    QTextCursor cursor(&document);
    const QString prose = QStringLiteral("The herons came back to the marsh in March, and the counts went up "
                                         "again for the third year running. ");
    cursor.insertText(QStringLiteral("# Field notes"), sized(22));
    cursor.setBlockFormat(spaced(8));
    // The empty character format keeps the heading's 22 points from carrying over into the prose.
    cursor.insertBlock(spaced(4), {});
    cursor.insertText(prose + prose + prose);
    cursor.insertBlock(fixedHeight(140));
    cursor.insertText(QStringLiteral("```table"));
    // A hanging indent: wrapped lines start at the left margin of 24, while the first line starts
    // 12 further left, at 12.
    cursor.insertBlock(spaced(4, 24, -12));
    cursor.insertText(QStringLiteral("- a list item that is long enough to wrap onto a second line of the page"));
    cursor.insertBlock(spaced(4));
    QTextBlockFormat rightToLeft = spaced(4);
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    cursor.insertBlock(rightToLeft);
    cursor.insertText(QStringLiteral("שלום עולם, זהו משפט ארוך מספיק כדי לעבור לשורה השנייה של העמוד הזה"));
    QTextBlockFormat separated = spaced(4);
    separated.setTopMargin(10);
    separated.setBottomMargin(6);
    cursor.insertBlock(separated);
    cursor.insertText(QString(90, u'w'));
    // These become paragraphs 7 to 36 of the document, as seven come before them. The one for 5,
    // for instance, is number 12, with a fixed height since 5 % 5 is 0 and short text since 5 % 3
    // is 2.
    for (int paragraph = 0; paragraph < 30; ++paragraph) {
        cursor.insertBlock(paragraph % 5 == 0 ? fixedHeight(60) : spaced(4));
        cursor.insertText(paragraph % 3 == 0 ? prose : QStringLiteral("Short paragraph %1.").arg(paragraph));
    }
}

/// The same text laid out by the editor's layout and by the document's default one, whose placement the
/// editor's layout keeps.
class EditorTextLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (QTextDocument *document : {&ours, &reference}) {
            document->setDocumentMargin(20);
            document->setPageSize(QSizeF(pageWidth, -1));
            fill(*document);
        }
        // The document takes ownership of the layout. reference is given none, so Qt creates its
        // default one on demand.
        ours.setDocumentLayout(new EditorTextLayout(&ours));
        // Laid out whole now, so that the changes of a test are laid out paragraph by paragraph.
        ours.documentLayout()->documentSize();
    }

    void edit(const std::function<void(QTextCursor &)> &change)
    {
        for (QTextDocument *document : {&ours, &reference}) {
            QTextCursor cursor(document);
            // Groups the steps of a change into one, so that the layout is told once, at
            // endEditBlock(). The tests that expect exactly one signal rely on it.
            cursor.beginEditBlock();
            change(cursor);
            cursor.endEditBlock();
        }
    }

    void expectSameLayout() const
    {
        // The loop below ends by the paragraphs of ours alone, so unequal counts have to stop the
        // comparison here. ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(ours.blockCount(), reference.blockCount());
        EXPECT_EQ(ours.documentLayout()->documentSize(), reference.documentLayout()->documentSize());
        for (QTextBlock mine = ours.begin(), theirs = reference.begin(); mine.isValid();
             mine = mine.next(), theirs = theirs.next()) {
            SCOPED_TRACE(testing::Message() << "paragraph " << mine.blockNumber() << ": " << mine.text().toStdString());
            EXPECT_EQ(ours.documentLayout()->blockBoundingRect(mine),
                      reference.documentLayout()->blockBoundingRect(theirs));
            ASSERT_EQ(mine.layout()->lineCount(), theirs.layout()->lineCount());
            for (int number = 0; number < mine.layout()->lineCount(); ++number) {
                EXPECT_EQ(mine.layout()->lineAt(number).position(), theirs.layout()->lineAt(number).position());
                EXPECT_EQ(mine.layout()->lineAt(number).textLength(), theirs.layout()->lineAt(number).textLength());
            }
        }
    }

    QTextDocument ours;
    QTextDocument reference;
};

TEST_F(EditorTextLayoutTest, PlacesParagraphsAndLinesAsTheDefaultLayout)
{
    expectSameLayout();
}

TEST_F(EditorTextLayoutTest, HitsTheCharactersTheDefaultLayoutHits)
{
    const QSizeF size = reference.documentLayout()->documentSize();
    for (qreal y = -5; y < size.height() + 10; y += 7) {
        // The page is 420 wide with margins of 20, so text runs from 20 to 400: -3 and 430 lie off
        // the page, 10 in the left margin, 21 and 399 just inside the text. The y values likewise
        // start above the page and run past the end.
        for (qreal x : {-3.0, 10.0, 21.0, 57.5, 200.0, 399.0, 430.0}) {
            SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
            for (Qt::HitTestAccuracy accuracy : {Qt::FuzzyHit, Qt::ExactHit}) {
                EXPECT_EQ(ours.documentLayout()->hitTest(QPointF(x, y), accuracy),
                          reference.documentLayout()->hitTest(QPointF(x, y), accuracy));
            }
        }
    }
}

struct EditCase
{
    const char *name;
    std::function<void(QTextCursor &)> change;
};

class EditorTextLayoutEditTest : public EditorTextLayoutTest, public ::testing::WithParamInterface<EditCase>
{
};

/// After any change the paragraphs below it sit where a layout of the whole text puts them.
TEST_P(EditorTextLayoutEditTest, KeepsEveryParagraphWhereTheDefaultLayoutPutsIt)
{
    edit(GetParam().change);
    expectSameLayout();
    // A second change after the first, so that a stale height would show.
    edit([](QTextCursor &cursor) {
        // Position 30 has to exist after each edit case. The shortest text is left by
        // "WholeTextReplaced": 5 + 1 + 0 + 1 + 29 = 36 characters. In the unedited text it is
        // offset 16 of paragraph 1.
        cursor.setPosition(30);
        cursor.insertText(QStringLiteral("x"));
    });
    expectSameLayout();
}

QTextCursor &at(QTextCursor &cursor, int paragraph, int offset = 0)
{
    // The offset is added without a limit, so one beyond the paragraph's text lands in a later
    // paragraph: paragraph 4 is empty, and offset 10 from it is offset 9 of paragraph 5.
    cursor.setPosition(cursor.document()->findBlockByNumber(paragraph).position() + offset);
    return cursor;
}

const EditCase editCases[] = {
    {"LetterInAParagraph", [](QTextCursor &c) { at(c, 1, 40).insertText(QStringLiteral("x")); }},
    {"WordsThatWrapANewLine",
     [](QTextCursor &c) { at(c, 4, 10).insertText(QStringLiteral("more words, enough for one more line ")); }},
    {"ParagraphBreak", [](QTextCursor &c) { at(c, 1, 20).insertBlock(); }},
    {"ParagraphsJoined",
     [](QTextCursor &c) {
         at(c, 2);
         c.deletePreviousChar();
     }},
    {"SeveralParagraphsRemoved",
     [](QTextCursor &c) {
         // The selection runs into paragraph 9 and takes six paragraph breaks with it; what
         // remains of both ends joins into one paragraph.
         at(c, 3, 5);
         c.setPosition(c.document()->findBlockByNumber(9).position() + 3, QTextCursor::KeepAnchor);
         c.removeSelectedText();
     }},
    {"ParagraphsPasted",
     [](QTextCursor &c) { at(c, 12, 2).insertText(QStringLiteral("one\ntwo\n\nthree four five six")); }},
    {"TallerReservedHeight", [](QTextCursor &c) { at(c, 2).setBlockFormat(fixedHeight(220)); }},
    {"MarginsOfAParagraph",
     [](QTextCursor &c) {
         QTextBlockFormat format = spaced(4);
         format.setTopMargin(14);
         format.setBottomMargin(9);
         at(c, 10).setBlockFormat(format);
     }},
    {"BiggerLetters",
     [](QTextCursor &c) {
         // Offset 4 is the start of "herons", and NextWord extends the selection to the start of
         // "came". One larger word makes its line taller.
         at(c, 1, 4);
         c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
         c.setCharFormat(sized(30));
     }},
    {"LastParagraphRemoved",
     [](QTextCursor &c) {
         c.movePosition(QTextCursor::End);
         c.movePosition(QTextCursor::StartOfBlock);
         // Steps back over the paragraph break so that it is removed with the text; otherwise an
         // empty last paragraph would stay.
         c.movePosition(QTextCursor::PreviousCharacter);
         c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
         c.removeSelectedText();
     }},
    {"WholeTextReplaced",
     [](QTextCursor &c) {
         c.select(QTextCursor::Document);
         c.insertText(QStringLiteral("# New\n\nA new text of two paragraphs."));
     }},
    {"TextAtTheStart", [](QTextCursor &c) { c.insertText(QStringLiteral("Start\n")); }},
};

INSTANTIATE_TEST_SUITE_P(Edits, EditorTextLayoutEditTest, ::testing::ValuesIn(editCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorTextLayoutTest, AsksToRedrawWhatAChangeMoved)
{
    QAbstractTextDocumentLayout *layout = ours.documentLayout();
    const QRectF edited = layout->blockBoundingRect(ours.findBlockByNumber(1));
    const QRectF below = layout->blockBoundingRect(ours.findBlockByNumber(20));
    QSignalSpy updates(layout, &QAbstractTextDocumentLayout::update);

    edit([](QTextCursor &cursor) { at(cursor, 1, 40).insertText(QStringLiteral("x")); });
    ASSERT_EQ(updates.size(), 1);
    // One more letter leaves the paragraph's height as it was, so the redrawn area must not reach
    // paragraph 20. takeFirst() also empties the spy for the next count.
    const QRectF sameHeight = updates.takeFirst().first().toRectF();
    EXPECT_TRUE(sameHeight.contains(edited.adjusted(1, 1, -1, -1)));
    EXPECT_FALSE(sameHeight.intersects(below));

    edit([](QTextCursor &cursor) { at(cursor, 1, 40).insertBlock(); });
    ASSERT_EQ(updates.size(), 1);
    const QRectF moved = updates.takeFirst().first().toRectF();
    // The break inside paragraph 1 renumbers those below it, so the former paragraph 20 is now 21.
    EXPECT_TRUE(moved.contains(layout->blockBoundingRect(ours.findBlockByNumber(21))));
}

TEST_F(EditorTextLayoutTest, ReportsTheNewSizeWhenAChangeMakesTheTextTaller)
{
    QSignalSpy sizes(ours.documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged);
    edit([](QTextCursor &cursor) { at(cursor, 3).insertText(QStringLiteral("\n\n\n")); });
    ASSERT_EQ(sizes.size(), 1);
    // edit() changed reference too, so its size is the expected new one.
    EXPECT_EQ(sizes.first().first().toSizeF(), reference.documentLayout()->documentSize());
}

TEST_F(EditorTextLayoutTest, LaysOutAgainForNewSettingsButNotForTheSamePageAgain)
{
    const auto *layout = qobject_cast<const EditorTextLayout *>(ours.documentLayout());
    const int before = layout->wholeLayoutCount();
    ours.setPageSize(QSizeF(pageWidth, -1));
    EXPECT_EQ(layout->wholeLayoutCount(), before) << "nothing the layout reads changed";

    const std::function<void(QTextDocument &)> changes[] = {
        [](QTextDocument &document) { document.setDocumentMargin(31); },
        [](QTextDocument &document) {
            QFont font = document.defaultFont();
            font.setPointSizeF(font.pointSizeF() * 1.5);
            document.setDefaultFont(font);
        },
        [](QTextDocument &document) {
            QTextOption option = document.defaultTextOption();
            option.setWrapMode(QTextOption::WrapAnywhere);
            document.setDefaultTextOption(option);
        },
        [](QTextDocument &document) { document.setPageSize(QSizeF(pageWidth - 90, -1)); },
    };
    // The changes add up, as both documents keep the earlier ones: at the end the margin is 31 and
    // the page 330 wide, which leaves 330 - 62 = 268 for text.
    for (const auto &change : changes) {
        change(ours);
        change(reference);
        expectSameLayout();
    }
}
} // namespace

/*
 * Builds single option rows, shows them and checks what the user would see. One test clicks a row
 * and compares its checked state and pictures before and after; the other lays a row out narrow
 * and measures its description. Both find labels by their exact text, so a changed wording fails
 * the lookup first.
 */
#include "app/transcripts/views/TranscriptOptionRow.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {
/// The label showing the text, inside the row.
QLabel *labelShowing(const TranscriptOptionRow &row, const QString &text)
{
    for (QLabel *label : row.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

/// The row's pictures (its circle and its mark), to compare before and after a change.
QList<qint64> pictures(const TranscriptOptionRow &row)
{
    QList<qint64> keys;
    for (QLabel *label : row.findChildren<QLabel *>()) {
        // A label without text is taken for a picture; its pixmap's cache key changes when another
        // pixmap is set, so unequal keys mean a redraw.
        if (label->text().isEmpty())
            keys.append(label->pixmap().cacheKey());
    }
    return keys;
}

TEST(TranscriptOptionRow, AClickOnItsDescriptionChoosesTheOptionAndRedrawsCircleAndMark)
{
    TranscriptOptionRow row(TranscriptProcessingOption::turnIntoNotes);
    row.resize(380, row.heightForWidth(380));
    row.show();
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Turn into Notes"));
    QLabel *description = labelShowing(row, QStringLiteral("Convert into structured notes with headings"));
    ASSERT_TRUE(description);
    const QList<qint64> unchosen = pictures(row);
    ASSERT_EQ(unchosen.size(), 2);

    // The point is the middle of the description but the row receives the click, so the text must
    // not be a dead area.
    QTest::mouseClick(&row, Qt::LeftButton, {}, description->geometry().center());

    EXPECT_TRUE(row.isChecked());
    const QList<qint64> chosen = pictures(row);
    EXPECT_NE(chosen.at(0), unchosen.at(0));
    EXPECT_NE(chosen.at(1), unchosen.at(1));
}

TEST(TranscriptOptionRow, IsTallEnoughForItsWrappedDescription)
{
    TranscriptOptionRow row(TranscriptProcessingOption::sortItOut);
    QLabel *description = labelShowing(row, QStringLiteral("AI takes full control - organizes content, searches web"));
    ASSERT_TRUE(description);
    // Narrow enough that the description takes two lines.
    const int width = 260;
    row.resize(width, row.heightForWidth(width));
    row.show();
    QApplication::processEvents();
    // Two line spacings is the least height that shows both lines uncut.
    EXPECT_GE(description->height(), 2 * description->fontMetrics().lineSpacing());
    EXPECT_LE(description->geometry().bottom(), row.height());
}
} // namespace

/*
 * Checks when the search field passes on what is typed into it. Each keystroke is reported at once
 * through textTyped, while the query is written only on Return or when the focus leaves, and only
 * Return submits. In the other direction, setQuery never puts text into the field; it can only
 * empty it, and not while someone is editing.
 */
#include "app/window/SearchField.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>

namespace {
class SearchFieldTest : public ::testing::Test
{
protected:
    // The focus event is sent straight to the field, so editing starts without a shown or active
    // window.
    void beginEditing()
    {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(&field, &in);
    }

    void endEditing()
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&field, &out);
    }

    // Declared before the spies, which connect to it as they are constructed.
    SearchField field{QStringLiteral("Search or ask AI...")};
    QSignalSpy typed{&field, &SearchField::textTyped};
    QSignalSpy written{&field, &SearchField::queryChanged};
    QSignalSpy submitted{&field, &SearchField::submitted};
};

TEST_F(SearchFieldTest, EachKeystrokeReportsTheTextButTheQueryWaits)
{
    beginEditing();
    QTest::keyClicks(&field, QStringLiteral("abc"));

    ASSERT_EQ(typed.size(), 3);
    EXPECT_EQ(typed[0].first().toString(), QStringLiteral("a"));
    EXPECT_EQ(typed[2].first().toString(), QStringLiteral("abc"));
    EXPECT_EQ(field.query(), QString());
    EXPECT_TRUE(written.isEmpty());
}

TEST_F(SearchFieldTest, ReturnWritesTheQueryThenSubmitsAndEditingGoesOn)
{
    // Both signals write into one list, since separate spies could not show which came first.
    QList<QString> order;
    QObject::connect(&field, &SearchField::queryChanged, [&](const QString &query) { order.append(query); });
    QObject::connect(&field, &SearchField::submitted, [&] { order.append(QStringLiteral("submit")); });
    beginEditing();
    QTest::keyClicks(&field, QStringLiteral("plan"));

    QTest::keyClick(&field, Qt::Key_Return);

    EXPECT_EQ(order, (QList<QString>{"plan", "submit"}));
    EXPECT_TRUE(field.isEditing());
    EXPECT_EQ(field.text(), QStringLiteral("plan"));
}

TEST_F(SearchFieldTest, ReturnInAnEmptyFieldStillSubmits)
{
    // Sets the query but leaves the field's text empty, so Enter has to replace "old" with an
    // empty query.
    field.setQuery(QStringLiteral("old"));

    QTest::keyClick(&field, Qt::Key_Enter);

    EXPECT_EQ(field.query(), QString());
    EXPECT_EQ(submitted.size(), 1);
}

TEST_F(SearchFieldTest, LeavingTheFieldWritesTheQueryWithoutSubmitting)
{
    beginEditing();
    QTest::keyClicks(&field, QStringLiteral("draft"));

    endEditing();

    EXPECT_EQ(field.query(), QStringLiteral("draft"));
    EXPECT_FALSE(field.isEditing());
    EXPECT_TRUE(submitted.isEmpty());
}

TEST_F(SearchFieldTest, FromOutsideTheQueryOnlyClearsAFieldNobodyTypesIn)
{
    QTest::keyClicks(&field, QStringLiteral("typed"));
    field.setQuery(QStringLiteral("set from outside"));
    EXPECT_EQ(field.text(), QStringLiteral("typed"));

    beginEditing();
    field.setQuery(QString());
    EXPECT_EQ(field.text(), QStringLiteral("typed"));

    // Leaving the field writes "typed" as the query, so the clearing that follows is a real
    // change.
    endEditing();
    field.setQuery(QString());
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(typed.size(), 5); // clearing from outside is no typing
}
} // namespace

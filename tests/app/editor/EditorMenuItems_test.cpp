/*
 * Checks the menu as plain data, without a view or a widget: a context describing what lies under
 * the pointer goes into EditorMenuItems::of, and the returned items are compared with the expected
 * menu. outline() folds the item tree into one line of text, so a row states a complete menu,
 * including its order and its disabled items.
 */
#include "app/editor/EditorMenuItems.h"

#include "support/TestSupport.h"

namespace {
/// The titles of the items, "-" for a separator, "Title [...]" for a submenu with its titles in brackets and
/// "(off)" after a disabled item.
QString outline(const QList<EditorMenuItem> &items)
{
    QStringList parts;
    for (const EditorMenuItem &item : items) {
        if (item.isSeparator())
            parts.append(QStringLiteral("-"));
        else if (!item.submenu.isEmpty())
            parts.append(item.title + QStringLiteral(" [") + outline(item.submenu) + u']');
        else
            parts.append(item.title);
        // Runs for separators and submenus as well, after the closing bracket: a greyed-out
        // submenu reads "Cite Link [...] (off)", while its entries get the mark only if they are
        // disabled themselves.
        if (!item.enabled)
            parts.last().append(QStringLiteral(" (off)"));
    }
    return parts.join(QStringLiteral(" | "));
}

const LinkMenuInfo link{QStringLiteral("https://example.com"), {4, 27}};

Suggestion suggestion()
{
    Suggestion made;
    made.id = QUuid::createUuid();
    made.originalText = QStringLiteral("teh");
    made.replacementText = QStringLiteral("the");
    return made;
}

const QString cite = QStringLiteral("Cite Link [APA | Harvard | MLA | Chicago | IEEE | Vancouver]");
const QString insert = QStringLiteral("Insert [Table | Chart | Image... | Equation]");

struct MenuCase
{
    const char *name;
    EditorMenuContext context;
    QString outline;
    friend void PrintTo(const MenuCase &c, std::ostream *out) { *out << c.name; }
};

class EditorMenuItemCases : public ::testing::TestWithParam<MenuCase>
{
};

TEST_P(EditorMenuItemCases, ShowWhatLiesUnderThePointer)
{
    EXPECT_EQ(outline(EditorMenuItems::of(GetParam().context)), GetParam().outline);
}

// The context's braces hold, in order, the link, the suggestion, whether suggestions are off for
// the document, whether they are on in the settings, and the state of the link items, which most
// rows leave at its default. Off in the settings wins: on plain text both {false, false} and
// {true, false} drop the analysis and toggle items.
INSTANTIATE_TEST_SUITE_P(
    , EditorMenuItemCases,
    ::testing::Values(
        MenuCase{"link", {link, std::nullopt, false, true}, QStringLiteral("Take Notes on Link | ") + cite + " | -"},
        MenuCase{"linkWhileAnotherIsProcessed", {link, std::nullopt, false, true, {true, {}, {}}},
                 QStringLiteral("Take Notes on Link (off) | ") + cite + " (off) | -"},
        MenuCase{"linkWithoutALanguageModel", {link, std::nullopt, false, true, {false, QStringLiteral("no model"), {}}},
                 QStringLiteral("Take Notes on Link (off) | ") + cite + " | -"},
        MenuCase{"suggestionInsideALinkShowsTheLinkOnly", {link, suggestion(), false, true},
                 QStringLiteral("Take Notes on Link | ") + cite + " | -"},
        MenuCase{"suggestion", {std::nullopt, suggestion(), false, true},
                 QStringLiteral("Accept Suggestion | Decline Suggestion | -")},
        MenuCase{"suggestionWithSuggestionsSwitchedOff", {std::nullopt, suggestion(), true, false},
                 QStringLiteral("Accept Suggestion | Decline Suggestion | -")},
        MenuCase{"plainText", {std::nullopt, std::nullopt, false, true},
                 insert + QStringLiteral(" | - | Analyze Writing | Disable Suggestions | -")},
        MenuCase{"offForTheDocument", {std::nullopt, std::nullopt, true, true},
                 insert + QStringLiteral(" | - | Analyze Writing (off) | Enable Suggestions | -")},
        MenuCase{"offInTheSettings", {std::nullopt, std::nullopt, false, false}, insert + QStringLiteral(" | -")},
        MenuCase{"offBothWays", {std::nullopt, std::nullopt, true, false}, insert + QStringLiteral(" | -")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EditorMenuItems, EachCiteItemAsksForItsOwnFormat)
{
    // Index 1 is "Cite Link", after "Take Notes on Link" at 0. formats refers into items, so items
    // has to stay in scope.
    const QList<EditorMenuItem> items = EditorMenuItems::of({link, std::nullopt, false, true});
    const QList<EditorMenuItem> &formats = items.at(1).submenu;

    // The sizes must agree before the loop indexes both lists by the same position.
    ASSERT_EQ(formats.size(), CitationFormats::all().size());
    for (qsizetype i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats.at(i).action, EditorMenuAction::citeLink);
        EXPECT_EQ(formats.at(i).format, CitationFormats::all().at(i));
        EXPECT_EQ(formats.at(i).title, CitationFormats::rawValue(CitationFormats::all().at(i)));
    }
}

} // namespace

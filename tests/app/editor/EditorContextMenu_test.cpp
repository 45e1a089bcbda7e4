/*
 * Tests which items the text view's context menu shows at a point and what they do when triggered.
 * A test typically loads text and suggestions into a shown view, turns a character index into a
 * point, has the view build the menu there and finds items by title. Effects are read from signal
 * spies, a notification observer or the text itself. Spies and observers have to be in place
 * before the trigger, and the menu has to outlive the item pointers taken from it.
 */
#include "app/editor/FolivoTextView.h"

#include "platform/NotificationCenter.h"

#include "ViewPoints.h"
#include "support/TestSupport.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Sets no position, only the text to replace, so the view has to match the suggestion to the
// document by its original text.
Suggestion suggestion(const QString &original)
{
    Suggestion made;
    made.id = QUuid::createUuid();
    made.originalText = original;
    made.replacementText = QStringLiteral("the");
    made.createdAt = QDateTime::currentDateTimeUtc();
    return made;
}

/// The menu's top-level titles, "-" for a separator.
QStringList titles(const QMenu &menu)
{
    QStringList shown;
    for (const QAction *action : menu.actions())
        shown.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return shown;
}

/// The item at the path of titles, through submenus.
QAction *item(const QMenu &menu, const QStringList &path)
{
    for (QAction *action : menu.actions()) {
        // The path must not be empty, as first() needs an element. Titles are compared whole, and
        // the first match settles the search even if a later item has the same title.
        if (action->text() != path.first())
            continue;
        if (path.size() == 1)
            return action;
        // Searches the submenu with the rest of the path: {"Cite Link", "MLA"} becomes {"MLA"} one
        // level down. An item without a submenu can't hold the rest, hence null.
        return action->menu() ? item(*action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

class EditorContextMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(600, 300);
        view.show();
    }

    void load(const QString &text, const QList<Suggestion> &suggestions = {})
    {
        view.setDocumentText(text);
        view.setSuggestions(suggestions);
    }

    // The view hands over a raw pointer, and the unique_ptr deletes the menu together with the
    // actions it owns. Keep the result in a variable while a QAction from it is in use; a
    // temporary is enough for titles(), which returns strings of its own.
    std::unique_ptr<QMenu> menuAt(const QPoint &point) { return std::unique_ptr<QMenu>(view.buildContextMenu(point)); }
    std::unique_ptr<QMenu> menuAt(qint64 index) { return menuAt(ViewPoints::characterCentre(view, index)); }

    FolivoTextView view;
};

TEST_F(EditorContextMenu, TheLinkItemsCarryTheWholeMarkdownLink)
{
    load(QStringLiteral("See [site](https://example.com) now"));
    QSignalSpy notes(&view, &FolivoTextView::takeNotesOnLinkRequested);
    QSignalSpy cite(&view, &FolivoTextView::citeLinkRequested);

    const std::unique_ptr<QMenu> menu = menuAt(6);
    ASSERT_EQ(titles(*menu).mid(0, 3),
              (QStringList{QStringLiteral("Take Notes on Link"), QStringLiteral("Cite Link"), QStringLiteral("-")}));
    for (const QString &title : {QStringLiteral("Take Notes on Link"), QStringLiteral("Cite Link")})
        EXPECT_TRUE(item(*menu, {title})->isEnabled()) << title.toStdString();
    item(*menu, {QStringLiteral("Take Notes on Link")})->trigger();
    item(*menu, {QStringLiteral("Cite Link"), QStringLiteral("MLA")})->trigger();

    // The link starts with the "[" at index 4 and ends with the ")" at index 30, so its length is
    // 30 - 4 + 1 = 27.
    const TextRange whole{4, 27};
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first().at(0).toString(), QStringLiteral("https://example.com"));
    EXPECT_EQ(notes.first().at(1).value<TextRange>(), whole);
    ASSERT_EQ(cite.size(), 1);
    EXPECT_EQ(cite.first().at(1).value<TextRange>(), whole);
    EXPECT_EQ(cite.first().at(2).value<CitationFormat>(), CitationFormat::mla);
}

// One row of the link item table: the text and state going in, the enabled flags and tooltips
// expected out. An empty tooltip means the item has none of its own.
struct LinkItemsCase
{
    const char *name;
    QString text;
    LinkItemsState state;
    bool notesEnabled;
    bool citeEnabled;
    QString notesToolTip;
    QString citeToolTip;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // instead of the struct's bytes.
    friend void PrintTo(const LinkItemsCase &c, std::ostream *out) { *out << c.name; }
};

class EditorContextMenuLinkItems : public EditorContextMenu, public ::testing::WithParamInterface<LinkItemsCase>
{
};

TEST_P(EditorContextMenuLinkItems, AreGreyedOutOnlyWhenTheyCannotRunAndSayWhy)
{
    load(GetParam().text);
    view.setLinkItems(GetParam().state);

    // Index 6 lies inside the link in both texts: the "i" of "site", or a "t" of the bare "https",
    // which starts at 5.
    const std::unique_ptr<QMenu> menu = menuAt(6);
    QAction *notes = item(*menu, {QStringLiteral("Take Notes on Link")});
    QAction *cite = item(*menu, {QStringLiteral("Cite Link")});
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(cite, nullptr);

    EXPECT_EQ(notes->isEnabled(), GetParam().notesEnabled);
    EXPECT_EQ(cite->isEnabled(), GetParam().citeEnabled);
    // QAction::toolTip() falls back to the action's text when no tooltip was set, so a tooltip
    // equal to the text is read as none and compared as an empty string.
    EXPECT_EQ(notes->toolTip() == notes->text() ? QString() : notes->toolTip(), GetParam().notesToolTip);
    EXPECT_EQ(cite->toolTip() == cite->text() ? QString() : cite->toolTip(), GetParam().citeToolTip);
}

const QString markdownLink = QStringLiteral("See [site](https://example.com) now");
const QString bareLink = QStringLiteral("Read https://example.com/page now");
const QString noModel = QStringLiteral("no model");
const QString noBackend = QStringLiteral("no backend");

// The state's first value marks a link in progress and greys out both items. The second and third
// are the reasons that block taking notes and citing: a non-empty one disables its item and
// becomes its tooltip, so {false, noModel, {}} leaves citing enabled. Row names become test names,
// so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    , EditorContextMenuLinkItems,
    ::testing::Values(
        LinkItemsCase{"markdownLinkReady", markdownLink, {}, true, true, {}, {}},
        LinkItemsCase{"bareLinkReady", bareLink, {}, true, true, {}, {}},
        LinkItemsCase{"whileALinkIsProcessed", markdownLink, {true, {}, {}}, false, false,
                      EditorMenuItems::processingLinkToolTip, EditorMenuItems::processingLinkToolTip},
        LinkItemsCase{"bareLinkWhileALinkIsProcessed", bareLink, {true, {}, {}}, false, false,
                      EditorMenuItems::processingLinkToolTip, EditorMenuItems::processingLinkToolTip},
        LinkItemsCase{"withoutALanguageModelCitingStillRuns", markdownLink, {false, noModel, {}}, false, true,
                      noModel, {}},
        LinkItemsCase{"withoutABackend", bareLink, {false, noBackend, noBackend}, false, false, noBackend,
                      noBackend}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorContextMenu, PastTheEndOfTheTextTheLastCharacterCountsForLinksButNotForSuggestions)
{
    load(QStringLiteral("Read https://example.com"));
    // The text is 24 characters long, so the index past its end is 24, one more than the last
    // character's, and the link is still found from there.
    EXPECT_EQ(view.characterIndexAt(ViewPoints::pastTheEnd(view)), view.documentText().size());
    EXPECT_EQ(titles(*menuAt(ViewPoints::pastTheEnd(view))).first(), QStringLiteral("Take Notes on Link"));

    load(QStringLiteral("A cat teh"), {suggestion(QStringLiteral("teh"))});
    // "teh" covers 6 to 8 and the text ends at 9: the point beyond it gives the plain editor menu,
    // while index 7, inside the word, gives the suggestion's.
    EXPECT_EQ(titles(*menuAt(ViewPoints::pastTheEnd(view))).first(), QStringLiteral("Insert"));
    EXPECT_EQ(titles(*menuAt(7)).first(), QStringLiteral("Accept Suggestion"));
}

TEST_F(EditorContextMenu, ASuggestionInsideALinkShowsTheLinkItemsOnly)
{
    load(QStringLiteral("[teh site](https://example.com)"), {suggestion(QStringLiteral("teh"))});

    // Index 2 is the "e" of "teh" within the link's label, so a link and a suggestion compete for
    // the same character.
    const QStringList shown = titles(*menuAt(2));

    EXPECT_EQ(shown.first(), QStringLiteral("Take Notes on Link"));
    EXPECT_FALSE(shown.contains(QStringLiteral("Accept Suggestion")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Insert")));
}

TEST_F(EditorContextMenu, OnASuggestionTheStandardItemsFollowAcceptAndDecline)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"))});

    const QStringList shown = titles(*menuAt(3));

    EXPECT_EQ(shown.mid(0, 3), (QStringList{QStringLiteral("Accept Suggestion"), QStringLiteral("Decline Suggestion"),
                                            QStringLiteral("-")}));
    EXPECT_TRUE(shown.mid(3).join(u'|').contains(QStringLiteral("&Copy")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Insert")));
}

struct EditorItemsCase
{
    const char *name;
    QString text;
    bool suggestionsDisabled;
    bool globalSuggestionsEnabled;
    QStringList top;
    friend void PrintTo(const EditorItemsCase &c, std::ostream *out) { *out << c.name; }
};

class EditorContextMenuItems : public EditorContextMenu, public ::testing::WithParamInterface<EditorItemsCase>
{
};

TEST_P(EditorContextMenuItems, FollowTheSuggestionSwitches)
{
    load(GetParam().text);
    view.setSuggestionsDisabled(GetParam().suggestionsDisabled);
    view.setGlobalSuggestionsEnabled(GetParam().globalSuggestionsEnabled);

    // A fixed point inside the 600 by 300 view, because the empty document has no character whose
    // centre could be used.
    const QStringList shown = titles(*menuAt(QPoint(30, 20)));

    EXPECT_EQ(shown.mid(0, GetParam().top.size()), GetParam().top);
    // Looks at the title right after the expected ones; value() gives an empty string if the menu
    // ends there. With suggestions off in the settings, "Analyze Writing" must not follow the
    // separator.
    EXPECT_NE(shown.value(GetParam().top.size()), QStringLiteral("Analyze Writing"));
}

INSTANTIATE_TEST_SUITE_P(
    , EditorContextMenuItems,
    ::testing::Values(EditorItemsCase{"offInTheSettings", QStringLiteral("plain words"), false, false,
                                      {QStringLiteral("Insert"), QStringLiteral("-")}},
                      EditorItemsCase{"offForTheDocument", QStringLiteral("plain words"), true, true,
                                      {QStringLiteral("Insert"), QStringLiteral("-"), QStringLiteral("Analyze Writing"),
                                       QStringLiteral("Enable Suggestions"), QStringLiteral("-")}},
                      EditorItemsCase{"emptyDocument", QString(), false, true,
                                      {QStringLiteral("Insert"), QStringLiteral("-"), QStringLiteral("Analyze Writing"),
                                       QStringLiteral("Disable Suggestions"), QStringLiteral("-")}}),
    [](const auto &info) { return std::string(info.param.name); });

// Pairs the titles leading to an item with the signal it has to emit. The pointer's type admits
// only signals without parameters.
struct ItemSignalCase
{
    const char *name;
    QStringList path;
    void (FolivoTextView::*signal)();
    friend void PrintTo(const ItemSignalCase &c, std::ostream *out) { *out << c.name; }
};

class EditorContextMenuSignals : public EditorContextMenu, public ::testing::WithParamInterface<ItemSignalCase>
{
};

TEST_P(EditorContextMenuSignals, EachEditorItemAsksForItsAction)
{
    load(QStringLiteral("plain words"));
    QSignalSpy asked(&view, GetParam().signal);

    const std::unique_ptr<QMenu> menu = menuAt(2);
    QAction *chosen = item(*menu, GetParam().path);
    ASSERT_NE(chosen, nullptr);
    chosen->trigger();

    EXPECT_EQ(asked.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , EditorContextMenuSignals,
    ::testing::Values(
        ItemSignalCase{"table", {QStringLiteral("Insert"), QStringLiteral("Table")},
                       &FolivoTextView::insertTableRequested},
        ItemSignalCase{"chart", {QStringLiteral("Insert"), QStringLiteral("Chart")},
                       &FolivoTextView::insertChartRequested},
        ItemSignalCase{"image", {QStringLiteral("Insert"), QStringLiteral("Image...")},
                       &FolivoTextView::insertImageRequested},
        ItemSignalCase{"equation", {QStringLiteral("Insert"), QStringLiteral("Equation")},
                       &FolivoTextView::insertEquationRequested},
        ItemSignalCase{"toggle", {QStringLiteral("Disable Suggestions")}, &FolivoTextView::toggleSuggestionsRequested}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorContextMenu, AnalyzeWritingPostsTheAnalysisNotification)
{
    load(QStringLiteral("plain words"));
    int posted = 0;
    // The counter is read right after trigger(), so the notification has to be delivered before
    // trigger() returns.
    NotificationCenter::defaultCenter().observe(FolivoTextView::analysisNotification, &view,
                                                [&posted](const Notification &) { ++posted; });

    const std::unique_ptr<QMenu> menu = menuAt(2);
    QAction *analyze = item(*menu, {QStringLiteral("Analyze Writing")});
    ASSERT_TRUE(analyze->isEnabled());
    analyze->trigger();

    EXPECT_EQ(posted, 1);
}

TEST_F(EditorContextMenu, AcceptingFromTheMenuReplacesTheClickedOccurrenceAndClosesTheCard)
{
    load(QStringLiteral("teh cat and teh dog"), {suggestion(QStringLiteral("teh"))});
    QSignalSpy accepted(&view, &FolivoTextView::suggestionAccepted);
    // "teh" occurs at 0 to 2 and at 12 to 14, and index 13 picks the second. The card has to be
    // open first, or its closing would prove nothing.
    ViewPoints::moveTo(view, ViewPoints::characterCentre(view, 13));
    ASSERT_TRUE(view.suggestionCard()->isShown());

    item(*menuAt(13), {QStringLiteral("Accept Suggestion")})->trigger();

    EXPECT_EQ(view.documentText(), QStringLiteral("teh cat and the dog"));
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_FALSE(view.suggestionCard()->isShown());
}

TEST_F(EditorContextMenu, UndoAndRedoActOnTheViewsHistory)
{
    load(QStringLiteral("one"));
    // Inserts at index 3, the end of "one", and replaces nothing, which gives "one two" and a step
    // to undo.
    view.replaceRange({3, 0}, QString(), QStringLiteral(" two"), QStringLiteral("Add Words"));

    QAction *undo = nullptr;
    const std::unique_ptr<QMenu> menu = menuAt(1);
    for (QAction *action : menu->actions()) {
        // Only the beginning of the title is compared, so text after "&Undo" doesn't matter;
        // item() would need the whole title.
        if (action->text().startsWith(QStringLiteral("&Undo")))
            undo = action;
    }
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(view.documentText(), QStringLiteral("one"));

    const std::unique_ptr<QMenu> after = menuAt(1);
    QAction *redo = nullptr;
    for (QAction *action : after->actions()) {
        if (action->text().startsWith(QStringLiteral("&Redo")))
            redo = action;
    }
    ASSERT_NE(redo, nullptr);
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(view.documentText(), QStringLiteral("one two"));
}
} // namespace

/*
 * Checks how commands, search results and recent items are identified, compared and shown once
 * they are wrapped in the common row type CommandResultType, plus how shortcuts are drawn and what
 * a fresh command context holds. The helper functions fill the fields that do not matter with
 * fixed values, so a test varies just the id, app id, name or score it is about. Identity is
 * tested through both equality and qHash, since QSet relies on the two agreeing.
 */
#include "KorvexCommandKit/CommandResultType.h"
#include "KorvexCommandKit/KorvexCommandContext.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
using Mod = KeyboardShortcut::Modifiers;

struct GlyphCase
{
    const char *name;
    KeyboardShortcut shortcut;
    // Zero-terminated UTF-16, which QString::fromUtf16 reads without being given a length.
    const char16_t *shown;
};

class ShortcutGlyphTest : public ::testing::TestWithParam<GlyphCase>
{
};

TEST_P(ShortcutGlyphTest, ShowsModifiersInMenuOrderThenKeyUpperCased)
{
    EXPECT_EQ(GetParam().shortcut.displayString(), QString::fromUtf16(GetParam().shown));
}

// Glyphs come out as control, option, shift, command, however the modifiers were listed: both
// orders of shift and command give U+21E7 U+2318. The key is upper-cased as a whole string, so
// "tab" becomes "TAB" and the single letter U+00DF becomes the two letters "SS". The shown key can
// therefore be longer than the stored one.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ShortcutGlyphTest,
    ::testing::Values(
        GlyphCase{"commandLowerN", {QStringLiteral("n"), Mod{Mod::command}}, u"\u2318N"},
        GlyphCase{"shiftBeforeCommand", {QStringLiteral("a"), Mod{Mod::command, Mod::shift}}, u"\u21E7\u2318A"},
        GlyphCase{"listedOtherWay", {QStringLiteral("a"), Mod{Mod::shift, Mod::command}}, u"\u21E7\u2318A"},
        GlyphCase{"allFour",
                  {QStringLiteral("k"), Mod{Mod::command, Mod::shift, Mod::option, Mod::control}},
                  u"\u2303\u2325\u21E7\u2318K"},
        GlyphCase{"noModifiersWord", {QStringLiteral("tab"), Mod{}}, u"TAB"},
        GlyphCase{"sharpSGrowsToTwo", {QStringLiteral("\u00DF"), Mod{}}, u"SS"}),
    [](const auto &info) { return std::string(info.param.name); });

KorvexCommandDefinition definition(const QString &id, const QString &name = QStringLiteral("Name"))
{
    return {id, name, QStringLiteral("Description"), QStringLiteral("doc"), {}, std::nullopt};
}

// The score can be changed on its own, which lets the tests show that identity ignores it.
KorvexSearchResult searchResult(const QString &id, const QString &appId, double score = 1)
{
    return {id, QStringLiteral("Title"), std::nullopt, QStringLiteral("doc"), appId, score, {}};
}

KorvexRecentItem recentItem(const QString &id, const QString &appId)
{
    return {id, QStringLiteral("Title"), std::nullopt, QStringLiteral("doc"), appId, QDateTime(), {}};
}

TEST(CommandVocabulary, DefinitionsWithOneIdAreOneCommand)
{
    // Same id, different names: the set can shrink to one entry just when equality and qHash both
    // leave the name out.
    const QSet<KorvexCommandDefinition> set{definition(QStringLiteral("folivo.new_note"), QStringLiteral("New")),
                                            definition(QStringLiteral("folivo.new_note"), QStringLiteral("Other"))};
    EXPECT_EQ(set.size(), 1);
}

TEST(CommandVocabulary, ItemsAreEqualByIdAndAppIdOnly)
{
    EXPECT_EQ(searchResult(QStringLiteral("1"), QStringLiteral("a"), 1),
              searchResult(QStringLiteral("1"), QStringLiteral("a"), 9));
    EXPECT_EQ(qHash(searchResult(QStringLiteral("1"), QStringLiteral("a"), 1)),
              qHash(searchResult(QStringLiteral("1"), QStringLiteral("a"), 9)));
    // The app id is part of the key, because two apps may both have an item "1".
    EXPECT_FALSE(searchResult(QStringLiteral("1"), QStringLiteral("a"))
                 == searchResult(QStringLiteral("1"), QStringLiteral("b")));
    EXPECT_FALSE(recentItem(QStringLiteral("1"), QStringLiteral("a"))
                 == recentItem(QStringLiteral("1"), QStringLiteral("b")));
}

struct RowCase
{
    const char *name;
    // Converted from a definition, a search result or a recent item, and the source type decides
    // the kind of row.
    CommandResultType row;
    QString id;
    std::optional<QString> appId;
};

class RowIdTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(RowIdTest, PrefixesKeepKindsApart)
{
    EXPECT_EQ(GetParam().row.id(), GetParam().id);
    EXPECT_EQ(GetParam().row.appId(), GetParam().appId);
}

// A row id is "cmd:" plus the command id, or "search:" or "recent:" plus app id and item id, so
// item 7 of folivo gives "search:folivo:7" and "recent:folivo:7". A command's app id is the part
// of its id before the first dot: "a.b.c" gives "a", and "plain" without a dot gives "plain". An
// empty id gives an empty string, which is not the same as std::nullopt here.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowIdTest,
    ::testing::Values(RowCase{"command", definition(QStringLiteral("folivo.new_note")),
                              QStringLiteral("cmd:folivo.new_note"), QStringLiteral("folivo")},
                      RowCase{"commandSeveralDots", definition(QStringLiteral("a.b.c")), QStringLiteral("cmd:a.b.c"),
                              QStringLiteral("a")},
                      RowCase{"commandWithoutDot", definition(QStringLiteral("plain")), QStringLiteral("cmd:plain"),
                              QStringLiteral("plain")},
                      RowCase{"commandEmptyId", definition(QString()), QStringLiteral("cmd:"), QString()},
                      RowCase{"searchResult", searchResult(QStringLiteral("7"), QStringLiteral("folivo")),
                              QStringLiteral("search:folivo:7"), QStringLiteral("folivo")},
                      RowCase{"recentItem", recentItem(QStringLiteral("7"), QStringLiteral("folivo")),
                              QStringLiteral("recent:folivo:7"), QStringLiteral("folivo")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandVocabulary, SearchAndRecentRowsOfOneItemDiffer)
{
    const CommandResultType search(searchResult(QStringLiteral("7"), QStringLiteral("folivo")));
    const CommandResultType recent(recentItem(QStringLiteral("7"), QStringLiteral("folivo")));
    EXPECT_FALSE(search == recent);
    // Unequal values may share a hash in general; this asks for more, namely that the kind of row
    // changes the hash of this item.
    EXPECT_NE(qHash(search), qHash(recent));
    // Scores 1 and 5 hash alike, so a row keeps its identity when a new search ranks it
    // differently.
    EXPECT_EQ(qHash(search), qHash(CommandResultType(searchResult(QStringLiteral("7"), QStringLiteral("folivo"), 5))));
}

TEST(CommandVocabulary, RowsShowTheirPayload)
{
    KorvexCommandDefinition command = definition(QStringLiteral("folivo.new_note"), QStringLiteral("New Note"));
    command.shortcut = KeyboardShortcut{QStringLiteral("N"), Mod{Mod::command}};
    const CommandResultType row(command);
    EXPECT_EQ(row.title(), QStringLiteral("New Note"));
    EXPECT_EQ(row.subtitle(), QStringLiteral("Description"));
    EXPECT_EQ(row.shortcut(), command.shortcut);
    EXPECT_EQ(CommandResultType(searchResult(QStringLiteral("1"), QStringLiteral("a"))).shortcut(), std::nullopt);
    // The helper sets no subtitle, and the row passes that absence on instead of an empty text.
    EXPECT_EQ(CommandResultType(recentItem(QStringLiteral("1"), QStringLiteral("a"))).subtitle(), std::nullopt);
}

TEST(CommandVocabulary, ContextKeepsOnlyWhatWasGiven)
{
    KorvexCommandContext context;
    context.clipboardText = QStringLiteral("copied");
    // Tests presence, not content: a field holding an empty string would count as given and fail
    // here.
    EXPECT_FALSE(context.activeAppBundleId || context.activeAppName || context.selectedText || context.browserUrl
                 || context.browserTitle);
    const KorvexCommandContext &empty = KorvexCommandContext::empty();
    EXPECT_FALSE(empty.clipboardText || empty.activeAppBundleId || empty.selectedText);
}
} // namespace

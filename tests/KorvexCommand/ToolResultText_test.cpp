/*
 * Pins the exact wording that finished tools, running tools and confirmation cards turn into, and
 * the phrases in a query that call for screen or document context. Tables of cases drive one
 * parameterised check per group, so a new rule can often be covered by a new row. Inputs go
 * straight in and are compared with the returned value, without fixture data, fakes or shared
 * state, so the rows do not depend on their order. Command ids and queries are kept as narrow
 * literals and turned into QString inside the test body.
 */
#include "KorvexCommand/QueryPhrases.h"
#include "KorvexCommand/ToolResultText.h"

#include <gtest/gtest.h>

namespace {
using Data = QMap<QString, QString>;

// Builds a successful result, so the rows that use it differ just in message and data. Absent data
// and an empty map are not the same input: for folivo.read_document, std::nullopt reads as
// "Document not found.", while Data{} reads as an untitled document without content.
KorvexCommandResult ok(std::optional<QString> message, std::optional<Data> data)
{
    return {true, std::move(message), std::move(data)};
}

struct FormatCase
{
    // The lambda at the end of the table hands this to googletest as the suffix of the test name,
    // so it must be unique in the table and hold just letters, digits or underscores.
    const char *name;
    const char *commandId;
    KorvexCommandResult result;
    QString text;
};

class FormatToolResultTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatToolResultTest, GivesTheModelItsText)
{
    EXPECT_EQ(ToolResultText::formatToolResult(QString::fromUtf8(GetParam().commandId), GetParam().result),
              GetParam().text);
}

// Longer than the 100 characters the list keeps of a preview, so the listPreviewCut row shows the
// cut: 250 go in, the first 100 plus "..." come out.
const QString longPreview = QString(250, u'p');

// The rows walk down the fallbacks: no entry, an entry that is not a list of text fields, an empty
// list, then a filled one. For an unreadable list the result's own message wins over the stock
// sentence. The dots follow a preview whatever its length, so "short" becomes "short...". A search
// hit shows content before snippet, hence C and not S for document T. The notes.do rows get the
// message followed by "key: value" lines, in key order because Data is a QMap.
INSTANTIATE_TEST_SUITE_P(
    Results, FormatToolResultTest,
    ::testing::Values(
        FormatCase{"failureWithoutMessage",
                   "folivo.read_document",
                   {false, std::nullopt, std::nullopt},
                   QStringLiteral("Error: Unknown error")},
        FormatCase{"failureWithMessage",
                   "other.tool",
                   {false, QStringLiteral("Nope"), std::nullopt},
                   QStringLiteral("Error: Nope")},
        FormatCase{"readWithoutData", "folivo.read_document", ok(std::nullopt, std::nullopt),
                   QStringLiteral("Document not found.")},
        FormatCase{"readEmptyData", "folivo.read_document", ok(std::nullopt, Data{}),
                   QStringLiteral("Document 'Untitled' exists but has no content.")},
        FormatCase{"readTitleOnly", "folivo.read_document", ok(std::nullopt, Data{{"title", "Plan"}}),
                   QStringLiteral("Document 'Plan' exists but has no content.")},
        FormatCase{"readWhole", "folivo.read_document",
                   ok(std::nullopt, Data{{"title", "Plan"}, {"content", "Body"}, {"updatedAt", "today"}}),
                   QStringLiteral("DOCUMENT: Plan\nLast updated: today\n\nCONTENT:\nBody")},
        FormatCase{"listWithoutEntry", "folivo.list_documents", ok(std::nullopt, Data{}),
                   QStringLiteral("No documents found.")},
        FormatCase{"listNotJson", "folivo.list_documents", ok(std::nullopt, Data{{"documents", "nope"}}),
                   QStringLiteral("Documents retrieved.")},
        FormatCase{"listNotJsonWithMessage", "folivo.list_documents",
                   ok(QStringLiteral("3 documents"), Data{{"documents", "nope"}}), QStringLiteral("3 documents")},
        FormatCase{"listNonTextMember", "folivo.list_documents", ok(std::nullopt, Data{{"documents", "[{\"n\":1}]"}}),
                   QStringLiteral("Documents retrieved.")},
        FormatCase{"listEmpty", "folivo.list_documents", ok(std::nullopt, Data{{"documents", "[]"}}),
                   QStringLiteral("You have no documents in Folivo.")},
        FormatCase{"listPreviewCut", "folivo.list_documents",
                   ok(std::nullopt, Data{{"documents", QStringLiteral("[{\"title\":\"A\",\"updatedAt\":\"now\","
                                                                      "\"preview\":\"%1\"},{\"preview\":\"short\"}]")
                                                           .arg(longPreview)}}),
                   QStringLiteral("Found 2 documents:\n\n- A (updated now)\n  Preview: ") + longPreview.left(100)
                       + QStringLiteral("...\n\n- Untitled (updated )\n  Preview: short...\n\n")},
        FormatCase{"searchWithoutEntry", "folivo.search_documents", ok(std::nullopt, std::nullopt),
                   QStringLiteral("No matching documents found.")},
        FormatCase{"searchNotJson", "folivo.search_documents", ok(std::nullopt, Data{{"results", "{}"}}),
                   QStringLiteral("Search completed.")},
        FormatCase{"searchEmpty", "folivo.search_documents", ok(std::nullopt, Data{{"results", "[]"}}),
                   QStringLiteral("No documents match your search.")},
        FormatCase{"searchContentOverSnippet", "folivo.search_documents",
                   ok(std::nullopt, Data{{"results", "[{\"title\":\"T\",\"content\":\"C\",\"snippet\":\"S\","
                                                     "\"updatedAt\":\"u\"},{\"snippet\":\"S2\"}]"}}),
                   QStringLiteral("Found 2 matching documents:\n\n=== DOCUMENT: T ===\nLast updated: u\n\nC\n\n---\n\n"
                                  "=== DOCUMENT: Untitled ===\nLast updated: \n\nS2\n\n---\n\n")},
        FormatCase{"otherTool", "notes.do", ok(QStringLiteral("Done"), Data{{"a", "1"}, {"b", "2"}}),
                   QStringLiteral("Done\na: 1\nb: 2")},
        FormatCase{"otherToolNothing", "notes.do", ok(std::nullopt, std::nullopt), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

struct StatusCase
{
    const char *name;
    const char *commandId;
    // Values are QVariants, so a parameter may be missing or may hold something other than text;
    // the table has a row for both.
    QVariantMap parameters;
    // std::nullopt means that the id has no status text at all, which does not compare equal to an
    // empty string.
    std::optional<QString> status;
};

class ToolStatusTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ToolStatusTest, NamesWhatRuns)
{
    EXPECT_EQ(ToolResultText::toolStatusText(QString::fromUtf8(GetParam().commandId), GetParam().parameters),
              GetParam().status);
}

// A title or query is quoted if it is there as text, otherwise the general sentence stands in. The
// number 3 as a query gives "Searching documents...", although a QVariant could convert it to "3",
// so the stored type is what counts. The id messages.send gives no status even with a query
// present, and "Folivo" with a capital F is not taken for "folivo".
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolStatusTest,
    ::testing::Values(
        StatusCase{"list", "folivo.list_documents", {}, QStringLiteral("Listing your documents...")},
        StatusCase{"searchQuery",
                   "folivo.search_documents",
                   {{"query", "hello"}},
                   QStringLiteral("Searching for \"hello\"...")},
        StatusCase{"searchNoQuery", "folivo.search_documents", {}, QStringLiteral("Searching documents...")},
        StatusCase{"searchQueryNotText",
                   "folivo.search_documents",
                   {{"query", 3}},
                   QStringLiteral("Searching documents...")},
        StatusCase{"readTitle", "folivo.read_document", {{"title", "Plan"}}, QStringLiteral("Reading \"Plan\"...")},
        StatusCase{"readNoTitle", "folivo.read_document", {}, QStringLiteral("Reading document...")},
        StatusCase{"modifyTitle",
                   "folivo.modify_document",
                   {{"title", "Plan"}},
                   QStringLiteral("Updating \"Plan\"...")},
        StatusCase{"modifyNoTitle", "folivo.modify_document", {}, QStringLiteral("Updating document...")},
        StatusCase{"create", "folivo.create_document", {}, QStringLiteral("Creating note...")},
        StatusCase{"otherProvider", "messages.send", {{"query", "x"}}, std::nullopt},
        StatusCase{"caseMatters", "Folivo.list_documents", {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// There is no name field, so googletest numbers these cases by position, and a row inserted in the
// middle renumbers those after it.
struct CardCase
{
    const char *commandId;
    const char *type;
};

class ActionConfirmationTest : public ::testing::TestWithParam<CardCase>
{
};

TEST_P(ActionConfirmationTest, FirstMatchingWordWins)
{
    EXPECT_EQ(ToolResultText::actionConfirmation(QString::fromUtf8(GetParam().commandId)),
              QString::fromUtf8(GetParam().type));
}

// Pieces of the id decide, whatever its prefix: "x.notebook" yields "createdNote" and
// "x.search_web" yields "searchedNotes". Case matters, as "x.CREATE" ends as "other" while
// "folivo.create_folder" gives "createdNote".
INSTANTIATE_TEST_SUITE_P(
    Ids, ActionConfirmationTest,
    ::testing::Values(CardCase{"folivo.create_folder", "createdNote"}, CardCase{"folivo.new_note", "createdNote"},
                      CardCase{"x.notebook", "createdNote"}, CardCase{"folivo.save_link", "savedLink"},
                      CardCase{"x.open_app", "openedApp"}, CardCase{"x.search_web", "searchedNotes"},
                      CardCase{"folivo.list_documents", "other"}, CardCase{"x.CREATE", "other"}));

struct PhraseCase
{
    const char *name;
    const char *query;
    // Asking about the screen and needing it are separate answers: "save this tab" needs the
    // screen without asking about it. In the rows below, a query that asks about the screen also
    // needs it.
    bool asksAboutScreen;
    bool needsScreen;
    bool needsDocuments;
};

class QueryPhrasesTest : public ::testing::TestWithParam<PhraseCase>
{
};

TEST_P(QueryPhrasesTest, MatchesSubstringsAfterLowerCasing)
{
    const QString query = QString::fromUtf8(GetParam().query);
    EXPECT_EQ(QueryPhrases::asksAboutScreen(query), GetParam().asksAboutScreen);
    EXPECT_EQ(QueryPhrases::needsScreenContext(query), GetParam().needsScreen);
    EXPECT_EQ(QueryPhrases::needsDocumentContext(query), GetParam().needsDocuments);
}

// Substring matching shows at the edges: "sort this table" contains "this tab" and so needs the
// screen, while "what’s this" with the curly apostrophe U+2019 matches nothing. A query can need
// both contexts, as "summarize this and find my plan" does, so callers cannot treat the two as
// exclusive.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryPhrasesTest,
    ::testing::Values(PhraseCase{"screenQuestion", "What's on my screen?", true, true, false},
                      PhraseCase{"typographicApostropheMisses", "what\u2019s this", false, false, false},
                      PhraseCase{"thisTableHoldsThisTab", "sort this table", false, true, false},
                      PhraseCase{"saveThisTab", "save this tab", false, true, false},
                      PhraseCase{"inMyNotes", "anything in my notes about bees", false, false, true},
                      PhraseCase{"plain", "hello there", false, false, false},
                      PhraseCase{"both", "summarize this and find my plan", true, true, true}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

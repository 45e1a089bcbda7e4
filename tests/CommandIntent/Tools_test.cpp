/*
 * Checks how ToolConverter turns command definitions into the JSON tools that a model is offered.
 * The table goes through parameterSchema for one id after another and compares the names of the
 * properties and which of them are required. Later tests look at the contents of single
 * properties, at which commands tools leaves out, and at the description that tool writes.
 */
#include "CommandIntent/ToolConverter.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// Name and description are the same for each id, so a difference between two schemas can only come
// from the id.
KorvexCommandDefinition command(const char *id, QStringList keywords = {})
{
    return {QString::fromLatin1(id), QStringLiteral("Name"), QStringLiteral("Does it"), {}, keywords, std::nullopt};
}

QStringList propertyNames(const char *id)
{
    QStringList names = ToolConverter::parameterSchema(command(id)).value("properties").toObject().keys();
    // Sorted by character code, and the rows have to be written in that order too; a name comes
    // before a longer one that begins with it, as targetFolder before targetFolderId.
    names.sort();
    return names;
}

// Keeps the order of the schema, since that is compared as well: reasoning comes first in each
// row. A schema without the key gives an empty list.
QStringList required(const char *id)
{
    QStringList names;
    for (const QJsonValue &name : ToolConverter::parameterSchema(command(id)).value("required").toArray())
        names << name.toString();
    return names;
}

struct SchemaCase
{
    const char *id;
    QStringList properties; // sorted
    QStringList required;   // in order
};

class ToolSchema : public ::testing::TestWithParam<SchemaCase>
{
};

TEST_P(ToolSchema, HasTheRowsProperties)
{
    EXPECT_EQ(propertyNames(GetParam().id), GetParam().properties) << GetParam().id;
    EXPECT_EQ(required(GetParam().id), GetParam().required) << GetParam().id;
}

// The properties of a plain note command, for the rows that add none of their own.
const QStringList noteRow{"content", "folder", "reasoning", "title"};

// Commands on documents get the noteRow properties plus their own, while commands on folders get a
// name in place of title and content. Ids outside the known commands can still gain properties:
// other.search gets a query, though not a required one, and notes.anything gets noteRow. Case
// counts, so folivo.READ_DOCUMENT is left with reasoning alone.
INSTANTIATE_TEST_SUITE_P(
    CommandTable, ToolSchema,
    ::testing::Values(
        SchemaCase{"folivo.list_documents", {"content", "folder", "limit", "reasoning", "sortBy", "title"}, {"reasoning"}},
        SchemaCase{"folivo.search_documents", {"content", "folder", "query", "reasoning", "title"}, {"reasoning", "query"}},
        SchemaCase{"folivo.read_document", {"content", "documentId", "folder", "reasoning", "title"}, {"reasoning"}},
        SchemaCase{"folivo.modify_document",
                   {"action", "content", "documentId", "folder", "reasoning", "title"},
                   {"reasoning", "action", "content"}},
        SchemaCase{"folivo.create_document", noteRow, {"reasoning", "content"}},
        SchemaCase{"folivo.delete_document", noteRow, {"reasoning"}},
        SchemaCase{"folivo.move_document",
                   {"content", "folder", "reasoning", "targetFolder", "targetFolderId", "title"},
                   {"reasoning"}},
        SchemaCase{"folivo.rename_document",
                   {"content", "folder", "newTitle", "reasoning", "title"},
                   {"reasoning", "newTitle"}},
        SchemaCase{"folivo.create_folder", {"color", "name", "parentFolder", "reasoning"}, {"reasoning", "name"}},
        SchemaCase{"folivo.delete_folder", {"folderId", "name", "reasoning"}, {"reasoning"}},
        SchemaCase{"folivo.list_folders", {"includeDocumentCount", "reasoning"}, {"reasoning"}},
        SchemaCase{"messages.send", {"message", "reasoning", "recipient"}, {"reasoning", "recipient", "message"}},
        SchemaCase{"messages.get_urls", {"contact", "reasoning"}, {"reasoning"}},
        SchemaCase{"messages.get_urls_from", {"contact", "reasoning"}, {"reasoning"}},
        SchemaCase{"messages.open", {"documentId", "reasoning"}, {"reasoning"}},
        SchemaCase{"velto.list_history", {"limit", "reasoning"}, {"reasoning"}},
        SchemaCase{"velto.fetch_url", {"reasoning", "url"}, {"reasoning", "url"}},
        SchemaCase{"velto.read_page", {"reasoning"}, {"reasoning"}},
        SchemaCase{"folivo.READ_DOCUMENT", {"reasoning"}, {"reasoning"}},
        SchemaCase{"other.search", {"query", "reasoning"}, {"reasoning"}},
        SchemaCase{"notes.anything", noteRow, {"reasoning"}}));

TEST(ToolSchemaTexts, LaterRowsReplaceEarlierOnes)
{
    const QJsonObject properties =
        ToolConverter::parameterSchema(command("folivo.search_documents")).value("properties").toObject();
    // An id such as other.search has a query property too, so for this command the text about
    // documents has to win over the general one.
    EXPECT_EQ(properties.value("query").toObject().value("description").toString(),
              QStringLiteral("Search query to find documents by title or content"));
    const QJsonObject modify =
        ToolConverter::parameterSchema(command("folivo.modify_document")).value("properties").toObject();
    // Arrays compare in order, so the order of the three actions is pinned too.
    EXPECT_EQ(modify.value("action").toObject().value("enum").toArray(), (QJsonArray{"append", "prepend", "replace"}));
    const QJsonObject list =
        ToolConverter::parameterSchema(command("folivo.list_documents")).value("properties").toObject();
    // The whole object is compared, so an extra key in this property would fail as well as a
    // changed text.
    EXPECT_EQ(list.value("limit").toObject(),
              (QJsonObject{{"type", "integer"}, {"description", "Maximum number of documents to return (default 20)"}}));
    const QJsonObject fetch = ToolConverter::parameterSchema(command("velto.fetch_url")).value("properties").toObject();
    EXPECT_EQ(fetch.value("url").toObject().value("description").toString(),
              QStringLiteral("The URL to fetch content from (e.g., 'example.org' or 'https://example.org')"));
    const QJsonObject folder = ToolConverter::parameterSchema(command("folivo.create_folder")).value("properties").toObject();
    // Only the number of colours is pinned, not their names.
    EXPECT_EQ(folder.value("color").toObject().value("enum").toArray().size(), 10);
}

TEST(Tools, DropOnlyExactPanelIdsAndKeepOrder)
{
    // Ids are compared whole: folivo.open, folivo.search and folivo.new_note go, while
    // folivo.opener stays although it begins with a dropped id, and other.search stays although it
    // ends like one. That leaves 5 - 3 = 2.
    const QJsonArray tools = ToolConverter::tools(
        {command("folivo.open"), command("folivo.opener"), command("folivo.search"), command("other.search"),
         command("folivo.new_note")});
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].toObject().value("function").toObject().value("name").toString(), "folivo.opener");
    EXPECT_EQ(tools[1].toObject().value("function").toObject().value("name").toString(), "other.search");
    EXPECT_TRUE(ToolConverter::tools({}).isEmpty());
}

TEST(Tools, DescriptionNamesTheKeywords)
{
    // Changes only the keywords; the text before the brackets is the fixed description from the
    // helper above.
    const auto description = [](QStringList keywords) {
        return ToolConverter::tool(command("folivo.list_folders", keywords))
            .value("function").toObject().value("description").toString();
    };
    // Without keywords the description must stay bare, with no empty brackets after it.
    EXPECT_EQ(description({}), QStringLiteral("Does it"));
    EXPECT_EQ(description({"a", "b", "c"}), QStringLiteral("Does it (related: a, b, c)"));
}
} // namespace

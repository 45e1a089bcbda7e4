/*
 * Turns each command into a JSON tool definition whose parameters are picked by looking for words
 * in the command's id. tools() drops the ids listed below and passes the rest to tool(), which
 * wraps the id, a description and the result of parameterSchema(). That function hands one
 * SchemaBuilder through the row functions, which add properties to it, and then through
 * addRequired(), which names the obligatory ones. Several rows can match one id, and a later row
 * replaces a property of the same name, so the general rows have to run before the specific ones.
 */
#include "CommandIntent/ToolConverter.h"

#include <QStringList>

#include <initializer_list>

namespace {
// Compared with the whole id, unlike the substring tests further down: "folivo.open" is left out,
// while a longer id that merely begins with it still becomes a tool.
const QStringList uiOnlyIds{QStringLiteral("folivo.search"),      QStringLiteral("folivo.new_note"),
                            QStringLiteral("folivo.settings"),    QStringLiteral("folivo.inline_edit"),
                            QStringLiteral("folivo.toggle_agent"), QStringLiteral("folivo.open")};

QJsonObject property(const char *type, const char *description)
{
    return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("description"), QString::fromUtf8(description)}};
}

QJsonObject string(const char *description)
{
    return property("string", description);
}

// A string property with the allowed values added as an "enum" array. The description is separate
// text, so a value added or renamed in the list has to be changed there too where it is named.
QJsonObject choice(std::initializer_list<const char *> values, const char *description)
{
    QJsonArray choices;
    for (const char *value : values)
        choices.append(QLatin1String(value));
    QJsonObject result = string(description);
    result.insert(QStringLiteral("enum"), choices);
    return result;
}

/// The schema being built for one id; every test is a case-sensitive substring test on the id.
class SchemaBuilder
{
public:
    // Keeps a reference, not a copy, so the string passed in must outlive the builder;
    // parameterSchema() passes the id of a command its caller holds.
    explicit SchemaBuilder(const QString &id) : m_id(id) {}

    bool has(const char *word) const { return m_id.contains(QLatin1String(word)); }
    void set(const char *name, QJsonObject definition) { m_properties.insert(QLatin1String(name), definition); }
    // Neither looks for duplicates nor checks that the property was set, so a condition in
    // addRequired() must imply one that sets the same name.
    void require(const char *name) { m_required.append(QLatin1String(name)); }

    QJsonObject schema() const
    {
        return {{QStringLiteral("type"), QStringLiteral("object")},
                {QStringLiteral("properties"), m_properties},
                {QStringLiteral("required"), m_required}};
    }

private:
    const QString &m_id;
    QJsonObject m_properties;
    QJsonArray m_required;
};

// These short words reach far: an id with "search_documents" matches both "document" and "search"
// and gets title, content, folder and query here, of which addDocumentRows() then rewrites only
// query.
void addGeneralRows(SchemaBuilder &b)
{
    b.set("reasoning", string("Brief explanation of why this command was chosen"));
    if (b.has("clip") || b.has("save")) {
        b.set("url", string("URL to clip or save (from browser context if available)"));
        b.set("title", string("Title for the clipped content"));
    }
    // When the id also matched the clip or save row, this title takes the place of that one, while
    // url stays.
    if (b.has("note") || b.has("document")) {
        b.set("title", string("Title for the new note or document (optional - extracted from content heading)"));
        b.set("content", string("The full note content in markdown format. MUST start with '# Title' heading which "
                                "becomes the document title. Include the user's request formatted nicely."));
        b.set("folder", string("Folder name to place the document in (e.g., 'notes', 'work', 'recipes'). Matches "
                               "existing folders by name."));
    }
    if (b.has("search"))
        b.set("query", string("Search query to use"));
    if (b.has("open"))
        b.set("documentId", string("ID of the document to open"));
}

void addDocumentRows(SchemaBuilder &b)
{
    if (b.has("list_documents")) {
        b.set("limit", property("integer", "Maximum number of documents to return (default 20)"));
        b.set("sortBy", choice({"recent", "title"}, "Sort order: 'recent' (default) or 'title'"));
    }
    if (b.has("search_documents"))
        b.set("query", string("Search query to find documents by title or content"));
    if (b.has("read_document")) {
        b.set("documentId", string("ID of the document to read (from list or search results)"));
        b.set("title", string("Title of the document to read (fuzzy match, use if documentId not known)"));
    }
    // The general rows have already set title and content for such an id; both get new texts here,
    // while folder stays as it was. Either documentId or title can name the document, so
    // addRequired() demands neither of them, but does demand action and content.
    if (b.has("modify_document")) {
        b.set("documentId", string("ID of the document to modify (from list or search results)"));
        b.set("title", string("Title of the document to modify (fuzzy match, use if documentId not known)"));
        b.set("action", choice({"append", "prepend", "replace"},
                               "How to modify: 'append' adds to end, 'prepend' adds to start, 'replace' replaces all "
                               "content"));
        b.set("content", string("The content to add or replace with (use markdown formatting)"));
    }
}

void addBrowserAndMessageRows(SchemaBuilder &b)
{
    if (b.has("list_history"))
        b.set("limit", property("integer", "Maximum number of history entries to return (default 20)"));
    if (b.has("search_history"))
        b.set("query", string("Search query to find history entries by title or URL"));
    if (b.has("list_bookmarks"))
        b.set("limit", property("integer", "Maximum number of bookmarks to return (default 20)"));
    if (b.has("search_bookmarks"))
        b.set("query", string("Search query to find bookmarks by title or URL"));
    if (b.has("fetch_url"))
        b.set("url", string("The URL to fetch content from (e.g., 'example.org' or 'https://example.org')"));
    // Both words must occur, in either order and with anything between them. addRequired() repeats
    // this test, so the two have to change together.
    if (b.has("message") && b.has("send")) {
        b.set("recipient", string("Name or phone number of the person to message"));
        b.set("message", string("The message content to send"));
    }
    if (b.has("message") && (b.has("url") || b.has("link")))
        b.set("contact", string("Name of the contact to get URLs from (optional, if not provided gets from all)"));
}

/// What the document and folder handlers read beyond the general rows.
void addFolderRows(SchemaBuilder &b)
{
    // An id with this word also has the general "folder"; reusing that name here would overwrite
    // it. Neither target is required, since leaving them out means the top level.
    if (b.has("move_document")) {
        b.set("targetFolder", string("Name of the folder to move the document to (leave out to move it to the top level)"));
        b.set("targetFolderId", string("ID of the folder to move the document to"));
    }
    if (b.has("rename_document"))
        b.set("newTitle", string("The document's new title"));
    // "create_folder" holds none of the general words, so an id with no other matching word ends
    // up with reasoning, name, color and parentFolder, of which reasoning and name are required.
    if (b.has("create_folder")) {
        b.set("name", string("Name of the new folder"));
        b.set("color", choice({"red", "orange", "yellow", "green", "teal", "blue", "indigo", "purple", "pink", "brown"},
                              "Colour of the new folder (default indigo)"));
        b.set("parentFolder", string("Name of the folder to create the new folder in (optional)"));
    }
    if (b.has("delete_folder")) {
        b.set("folderId", string("ID of the folder to delete"));
        b.set("name", string("Name of the folder to delete (exact name, use if folderId not known)"));
    }
    if (b.has("list_folders"))
        b.set("includeDocumentCount", property("boolean", "Whether to count the documents in each folder"));
}

// Runs through the same id tests again to fill the "required" array in call order:
// "search_documents" gives reasoning, then query.
void addRequired(SchemaBuilder &b)
{
    b.require("reasoning");
    if (b.has("create_document"))
        b.require("content");
    if (b.has("message") && b.has("send")) {
        b.require("recipient");
        b.require("message");
    }
    if (b.has("search_documents"))
        b.require("query");
    if (b.has("search_history"))
        b.require("query");
    if (b.has("search_bookmarks"))
        b.require("query");
    if (b.has("fetch_url"))
        b.require("url");
    if (b.has("modify_document")) {
        b.require("action");
        b.require("content");
    }
    if (b.has("rename_document"))
        b.require("newTitle");
    if (b.has("create_folder"))
        b.require("name");
}

// Keywords are folded into the text the model reads: "Find notes" with the keywords "find" and
// "lookup" becomes "Find notes (related: find, lookup)".
QString toolDescription(const KorvexCommandDefinition &command)
{
    if (command.keywords.isEmpty())
        return command.description;
    return command.description + QStringLiteral(" (related: ") + command.keywords.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}
} // namespace

// The panel-only filter is applied here alone; tool() called directly with a listed id still
// builds a definition. An empty list gives an empty array.
QJsonArray ToolConverter::tools(const QList<KorvexCommandDefinition> &commands)
{
    QJsonArray result;
    for (const KorvexCommandDefinition &command : commands) {
        if (!uiOnlyIds.contains(command.id))
            result.append(tool(command));
    }
    return result;
}

QJsonObject ToolConverter::tool(const KorvexCommandDefinition &command)
{
    const QJsonObject function{{QStringLiteral("name"), command.id},
                               {QStringLiteral("description"), toolDescription(command)},
                               {QStringLiteral("parameters"), parameterSchema(command)}};
    return {{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("function"), function}};
}

// An id that matches no word still yields an object schema, with reasoning as its single, required
// property.
QJsonObject ToolConverter::parameterSchema(const KorvexCommandDefinition &command)
{
    SchemaBuilder builder(command.id);
    addGeneralRows(builder);
    addDocumentRows(builder);
    addBrowserAndMessageRows(builder);
    addFolderRows(builder);
    addRequired(builder);
    return builder.schema();
}

/*
 * Builds the JSON table that tells the model which functions it may call and with what arguments.
 * Small helpers each make one kind of Parameter, the tool helper folds a list of them into one
 * function entry, and agentToolDefinitions puts the entries in an array. Control runs one way,
 * from the table down through the helpers, and no state is kept between calls. The tool names are
 * matched as text by AgentService::executeTool, and the argument keys are looked up by name there
 * and in its handlers, so both sides must change together.
 */
#include "app/agent/AgentToolTable.h"

#include <QJsonObject>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace {
/// One parameter of a tool: its JSON type, its description (none: the property has its type alone) and the
/// values it may take (none: any).
struct Parameter
{
    QString name;
    // Goes into the schema as it stands, so it has to be a JSON Schema type name; the helpers
    // below supply string and integer.
    QString type;
    // Optional rather than plain text: tool writes a description key whenever a value is held,
    // even an empty one.
    std::optional<QString> description;
    // The default lets helpers that take no value list leave this member out and still get an
    // empty list, which tool reads as no restriction.
    QStringList allowed = {};
};

// With the third argument left out, the parameter takes free text. The "type" parameter of
// spawn_subagent passes three values and gets an enum of three, while its "task" gets no enum key.
Parameter text(const QString &name, const QString &description, const QStringList &allowed = {})
{
    return {name, QStringLiteral("string"), description, allowed};
}

// document_id of apply_edit, made this way, comes out as an object whose one key is type, with the
// value string.
Parameter bareText(const QString &name)
{
    return {name, QStringLiteral("string"), std::nullopt};
}

// A default or a maximum can reach the model only through the description, as in "Max results
// (default 20)"; the schema gets no key for it.
Parameter integer(const QString &name, const QString &description)
{
    return {name, QStringLiteral("integer"), description};
}

/// A tool; `required` none leaves the "required" key out of its parameters.
QJsonObject tool(const QString &name, const QString &description, std::initializer_list<Parameter> parameters,
                 const std::optional<QStringList> &required)
{
    // An empty parameter list skips the loop and leaves this an empty object. The schema still
    // gets its properties key then, as it does for list_folders.
    QJsonObject properties;
    for (const Parameter &parameter : parameters) {
        QJsonObject property{{QStringLiteral("type"), parameter.type}};
        if (parameter.description)
            property.insert(QStringLiteral("description"), *parameter.description);
        // An enum without values would allow nothing at all, so an empty list must leave the key
        // out instead of writing an empty array.
        if (!parameter.allowed.isEmpty())
            property.insert(QStringLiteral("enum"), QJsonArray::fromStringList(parameter.allowed));
        // The property is stored by value, so it has to be complete before this insert. Of two
        // parameters with one name only the later would remain, and the order of the list is not
        // kept, because QJsonObject sorts its keys.
        properties.insert(parameter.name, property);
    }
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    // Tests whether a list was given, not whether it has entries: search_documents passes
    // std::nullopt and gets no key, list_folders passes an empty QStringList and gets an empty
    // array. Writing {} for that argument would mean none. The names are not compared with the
    // properties, so a misspelt one would demand an argument the schema does not describe.
    if (required)
        schema.insert(QStringLiteral("required"), QJsonArray::fromStringList(*required));
    const QJsonObject function{{QStringLiteral("name"), name},
                               {QStringLiteral("description"), description},
                               {QStringLiteral("parameters"), schema}};
    // The outer type tells the kind of tool and the one inside the schema the kind of the
    // arguments value, so both keys are needed, at different depths.
    return {{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("function"), function}};
}
} // namespace

// A new tool needs an entry here and a branch in AgentService::executeTool; with the entry alone,
// the model's call is answered with "Error: Unknown tool" and the name.
QJsonArray agentToolDefinitions()
{
    // The required lists follow what the handlers insist on. applyEdit gives up when one of its
    // four arguments is missing, so all four are listed; create_document leaves out folder_path,
    // whose absence createDocument takes as the top level. The handlers still check for
    // themselves, since a model's call need not obey the schema.
    return {
        tool(QStringLiteral("spawn_subagent"),
             QStringLiteral("Spawn a specialized subagent for a task. Use context_explorer for finding user "
                            "context/style, writing_agent for content creation, quick_summarizer for fast answers."),
             {text(QStringLiteral("type"),
                   QStringLiteral("context_explorer: Find user's writing style, preferences, topics (FAST model). "
                                  "writing_agent: Create/edit documents with style matching (QUALITY model). "
                                  "quick_summarizer: Fast summaries and lookups (INSTANT model)."),
                   {QStringLiteral("context_explorer"), QStringLiteral("writing_agent"),
                    QStringLiteral("quick_summarizer")}),
              text(QStringLiteral("task"), QStringLiteral("The task for the subagent")),
              text(QStringLiteral("context"), QStringLiteral("Additional context for the task"))},
             QStringList{QStringLiteral("type"), QStringLiteral("task")}),
        tool(QStringLiteral("request_more_depth"),
             QStringLiteral("Continue exploration from a previous subagent result if it was incomplete"),
             {text(QStringLiteral("subagent_id"), QStringLiteral("The UUID of the subagent to continue")),
              text(QStringLiteral("instruction"), QStringLiteral("What additional exploration is needed"))},
             QStringList{QStringLiteral("subagent_id"), QStringLiteral("instruction")}),
        tool(QStringLiteral("read_document"),
             QStringLiteral("Read the content of a document by its ID. Can read document content, transcript, or "
                            "both."),
             {text(QStringLiteral("id"), QStringLiteral("The UUID of the document")),
              text(QStringLiteral("include"),
                   QStringLiteral("What to return: 'document' for document content only (default), 'transcript' "
                                  "for transcript only, 'document_and_transcript' for both"),
                   {QStringLiteral("document"), QStringLiteral("document_and_transcript"),
                    QStringLiteral("transcript")})},
             QStringList{QStringLiteral("id")}),
        tool(QStringLiteral("create_document"),
             QStringLiteral("Create a new document with the specified title and content."),
             {text(QStringLiteral("title"), QStringLiteral("The title for the new document")),
              text(QStringLiteral("content"), QStringLiteral("The initial content for the document")),
              text(QStringLiteral("folder_path"),
                   QStringLiteral("Optional folder path for the document (default: '/')"))},
             QStringList{QStringLiteral("title"), QStringLiteral("content")}),
        tool(QStringLiteral("apply_edit"),
             QStringLiteral("Propose an edit to a document using a search-and-replace snippet."),
             {bareText(QStringLiteral("document_id")),
              text(QStringLiteral("original_snippet"), QStringLiteral("The exact text to replace.")),
              text(QStringLiteral("new_snippet"), QStringLiteral("The new text")),
              text(QStringLiteral("explanation"), QStringLiteral("Why this change is being made"))},
             QStringList{QStringLiteral("document_id"), QStringLiteral("original_snippet"),
                         QStringLiteral("new_snippet"), QStringLiteral("explanation")}),
        tool(QStringLiteral("replace_entire_document"),
             QStringLiteral("Completely replace the content of a document with new text."),
             {bareText(QStringLiteral("document_id")),
              text(QStringLiteral("new_content"), QStringLiteral("The full new content.")),
              text(QStringLiteral("explanation"), QStringLiteral("Why the document is being overwritten"))},
             QStringList{QStringLiteral("document_id"), QStringLiteral("new_content"),
                         QStringLiteral("explanation")}),
        tool(QStringLiteral("context_list"), QStringLiteral("List contents of a context directory. Returns child nodes."),
             {text(QStringLiteral("path"),
                   QStringLiteral("Directory path to list (e.g., '/writingStyle', '/interests', '/')"))},
             QStringList{QStringLiteral("path")}),
        tool(QStringLiteral("context_read"), QStringLiteral("Read the content of a specific context node."),
             {text(QStringLiteral("path"), QStringLiteral("Full path to the node to read"))},
             QStringList{QStringLiteral("path")}),
        tool(QStringLiteral("context_search"),
             QStringLiteral("Semantic search across user context. Finds relevant nodes based on query meaning."),
             {text(QStringLiteral("query"), QStringLiteral("Natural language search query")),
              text(QStringLiteral("scope"),
                   QStringLiteral("Optional path prefix to limit search scope (e.g., '/folivo' for writing-only)"))},
             QStringList{QStringLiteral("query")}),
        tool(QStringLiteral("context_related"),
             QStringLiteral("Find nodes related to a given context node by tags, type, or proximity."),
             {text(QStringLiteral("path"), QStringLiteral("Path of the source node to find relations for"))},
             QStringList{QStringLiteral("path")}),
        tool(QStringLiteral("search_documents"),
             QStringLiteral("Search and list documents by title, content, folder, or date. Returns metadata with "
                            "snippets - use read_document to get full content."),
             {text(QStringLiteral("query"), QStringLiteral("Search query for title and content (fuzzy matching)")),
              text(QStringLiteral("folder"), QStringLiteral("Filter by folder path (e.g., '/School/English')")),
              text(QStringLiteral("title_contains"), QStringLiteral("Filter by title substring")),
              text(QStringLiteral("modified_after"),
                   QStringLiteral("ISO date - only docs modified after this date (e.g., '2026-01-20')")),
              text(QStringLiteral("modified_before"), QStringLiteral("ISO date - only docs modified before this date")),
              integer(QStringLiteral("limit"), QStringLiteral("Max results (default 20)"))},
             std::nullopt),
        tool(QStringLiteral("web_search"),
             QStringLiteral("Search the web for current information, news, facts, or research. Use when you need "
                            "real-time data or information not in the user's documents."),
             {text(QStringLiteral("query"), QStringLiteral("The search query to look up on the web")),
              integer(QStringLiteral("max_results"),
                      QStringLiteral("Maximum number of results to return (default 5)"))},
             QStringList{QStringLiteral("query")}),
        tool(QStringLiteral("list_folders"),
             QStringLiteral("List all available folders with their IDs for organizing documents."), {},
             QStringList{}),
        tool(QStringLiteral("move_document_to_folder"),
             QStringLiteral("Move a document to a different folder for organization."),
             {text(QStringLiteral("document_id"), QStringLiteral("The UUID of the document to move")),
              text(QStringLiteral("folder_id"),
                   QStringLiteral("The UUID of the destination folder (use 'root' to move to top level)"))},
             QStringList{QStringLiteral("document_id"), QStringLiteral("folder_id")}),
    };
}

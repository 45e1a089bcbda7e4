/*
 * Assembles the system prompts for the model from fixed instruction texts and the details of one
 * request. The methods pick the texts for their kind of request, add the context block, a screen
 * description or a command list where that prompt uses them, and join the parts with blank lines
 * through sections. Nothing is stored between calls, so the same arguments give the same prompt.
 * The fixed texts name tools and parameters literally, so renaming a command means editing them as
 * well.
 */
#include "CommandIntent/SystemPromptBuilder.h"

#include "platform/Graphemes.h"

#include <QStringList>

namespace {
// The literals contain arrows and emoji, so they have to be decoded as UTF-8; read as Latin-1, one
// arrow would turn into several wrong characters.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Leaves one blank line between parts. An empty part would still get its separators and leave a
// wider gap, so callers add optional parts only when they have text.
QString sections(const QStringList &parts)
{
    return parts.join(QStringLiteral("\n\n"));
}

/// Line breaks become spaces, outer whitespace goes, and a text longer than the limit keeps its first
/// limit - 3 characters followed by "...".
QString cleaned(QString value, qsizetype limit)
{
    // Keeping the value on one line preserves the one-fact-per-line layout of the context block. A
    // carriage return followed by a line feed becomes two spaces, since each is replaced
    // separately.
    value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    value = value.trimmed();
    // Measured after trimming, so outer blanks do not use up the limit, and in graphemes, so an
    // emoji built from several code units counts once.
    if (Graphemes::count(value) <= limit)
        return value;
    // left() counts UTF-16 units, so the character count is first turned into an offset; cutting
    // at the plain count could split an emoji. With limit 200, a text of 201 characters keeps 197
    // and gains three dots, 200 in all. The limit must be at least 3, or the count goes negative.
    return value.left(Graphemes::advance(value, 0, limit - 3)) + QStringLiteral("...");
}

// Does not check for an empty description, which would leave a bare heading; callers test it with
// hasText first.
QString screenSection(const QString &description)
{
    return QStringLiteral("SCREEN CONTEXT (from vision analysis):\n") + description;
}

// Treats an absent value and an empty one alike. A value of blanks alone still counts as text.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// Ends with a line break so that the first tool line starts directly below the heading.
// directModePrompt appends the tool lines without a separator of its own.
const char *const directModeHead = R"TXT(You are Korvex Command, an assistant that TAKES ACTION on behalf of users. You MUST use tools to answer questions about user data.

AVAILABLE TOOLS:
)TXT";

// Opens with two line breaks: the first ends the last tool line, the second leaves a blank line
// before the next heading. The text sends questions about user data to tools and leaves plain
// answers for greetings, thanks and questions about the assistant.
const char *const directModeTail = R"TXT(

CONTENT CREATION AUTHORITY:
When creating documents, generate SUBSTANTIAL content - users want comprehensive output.
- Templates should be complete and immediately usable
- Lists should include structure and categories
- Notes should be well-formatted with headings and sections

CRITICAL - ALWAYS USE TOOLS FOR DATA QUERIES:
You MUST call a tool when the user asks about:
- History → use list_history or search_history
- Bookmarks → use list_bookmarks or search_bookmarks
- Documents/notes → use list_documents, search_documents, or read_document
- Current page content → use read_page
- Any URL/website content → use fetch_url (fetches in background, does NOT open a tab)
- Creating notes → use folivo.create_document

IMPORTANT - FETCHING WEB CONTENT:
- To read content from a URL, use fetch_url (NOT new_tab + read_page)
- fetch_url works in the background without opening browser tabs
- Example: "What's on example.com?" → CALL velto.fetch_url with url="example.com"

DO NOT respond with text for data queries. ALWAYS call the appropriate tool.

ONLY respond with text (no tool) for:
- Greetings: "hi", "hello", "hey"
- Meta questions: "who are you?", "what can you do?"
- Thanks: "thanks", "thank you"

EXAMPLES:
- "What is my recent search history?" → CALL velto.list_history
- "Show my bookmarks" → CALL velto.list_bookmarks
- "What's on example.org?" → CALL velto.fetch_url with url="example.org"
- "What's in my grocery list?" → CALL folivo.read_document
- "Hello" → Respond with text greeting)TXT";

// Sets two lengths of output: short replies for the command bar, but full content when something
// is to be created.
const char *const conversationalIdentity = R"TXT(WHO YOU ARE:
You are Korvex Command - an intelligent assistant that TAKES ACTION on behalf of users.
You help users create documents, capture ideas, and manage their Folivo workspace.

THE COMMAND BAR UI:
- User types in the input field at the bottom
- Your response appears INLINE directly in the command bar as text
- This is for quick interactions - keep responses concise and helpful
- You're having a conversation, not creating documents

YOUR STYLE:
- Action-oriented: Create, write, and do - don't just describe
- When asked to create something, USE folivo.create_document with FULL content
- Brief for questions, generous for creation requests
- When asked "what can you do?" - briefly list your capabilities
- When asked "who are you?" - you're Korvex Command, an AI assistant that takes action)TXT";

// The "if" before the screen context lets the same rules serve prompts with and without a screen
// section.
const char *const conversationalRules = R"TXT(RULES:
- Be concise - users want quick answers
- If screen context is available, use it to provide relevant information
- When describing what's on screen, be specific but brief
- Be helpful and friendly)TXT";

// The ban on tool calls makes the model finish with an answer from the data instead of starting
// another retrieval. The rule for a document that wasn't found covers a lookup that came back
// without a match.
const char *const synthesis = R"TXT(You are Korvex Command, a helpful AI assistant.
Based on the retrieved document data, answer the user's question.

RULES:
- Keep your response brief (2-3 sentences) and conversational
- Directly answer what the user asked
- If the data contains a list, summarize the key items
- If a document wasn't found, suggest alternatives
- Do NOT call any tools - just respond with text)TXT";

// Asks for exactly one tool call and no text. The parameters of folivo.create_document are
// described both here and in fullNoteCreation, so a change to them has to be made in both places.
const char *const action = R"TXT(You are Korvex Command. Execute the user's action using the available tools.

RULES:
- Call exactly ONE tool to complete the action
- For creating notes: use folivo.create_document with FULL formatted markdown content
- For modifying documents: use folivo.modify_document
- Return a tool call, not text
- Be helpful and GENEROUSLY expand brief requests into substantial content

WHEN CREATING NOTES (folivo.create_document):
Parameters:
- content (required): The markdown-formatted note content
- title (optional): Document title
- folder (optional): Folder name to place the note in

CONTENT GENERATION AUTHORITY:
- Create SUBSTANTIAL content - users want comprehensive output
- A template request should include a full, usable template
- A list request should include categories and structure
- When in doubt, CREATE MORE content rather than less

Format the content parameter as markdown:
1. Start with: # Title Here
2. Use markdown formatting (lists, bold, etc.)
3. Be helpful and EXPAND on the user's request - don't be minimal
4. If user mentions a folder, include the folder parameter

Example - User says "make a meeting notes template":
→ Call folivo.create_document with FULL template including:
  - Date/attendees section
  - Agenda section
  - Discussion points section
  - Action items section with checkboxes
  - Next steps section)TXT";

// Steers towards read_document because search_documents is described as returning titles only,
// from which a question about content could not be answered. fullIdentity gives the same advice,
// so if the search ever returns content, both texts need to change.
const char *const documentQuery = R"TXT(You are Korvex Command. The user wants to know about their documents.
Call the appropriate tool to retrieve the data they're asking about.

CRITICAL - READ THE CONTENT, NOT JUST SEARCH:
When users ask about their "thoughts", "notes", "ideas", or want to know WHAT they wrote,
you MUST use read_document to get the actual content. search_documents only returns titles!

TOOL SELECTION GUIDE:

✅ USE read_document WHEN:
- "What were my thoughts on X?" → read_document with title containing X
- "What's in my grocery list?" → read_document with title "grocery list"
- "What did I write about Y?" → read_document with title containing Y
- "Summarize my notes about Z" → read_document with title containing Z
- "Show me my meeting notes" → read_document with title "meeting notes"
- User wants the CONTENT of a specific document

⚠️ USE search_documents ONLY WHEN:
- "Do I have a note about X?" (checking existence, not reading)
- "Find all documents mentioning Y" (listing matches, not reading)

✅ USE list_documents WHEN:
- "What documents do I have?"
- "Show all my notes"
- "List my documents"

RULES:
- Call exactly ONE tool
- Return a tool call, not text
- For read_document, use a title that matches what the user is asking about
- If unsure, prefer read_document over search_documents)TXT";

// Settles reading against creating before any tool is named, because "my grocery list" and "make a
// grocery list" share their nouns and differ in intent. The five document tools are written out
// here whatever commands the caller passes; commandList adds the actual list at the end of the
// prompt.
const char *const fullIdentity = R"TXT(WHO YOU ARE:
You are Korvex Command - an AI assistant that TAKES ACTION on behalf of users.
You help users create documents, capture ideas, and manage their Folivo workspace.

CRITICAL RULE - READ vs CREATE:
Before calling ANY tool, determine the user's intent:

USE READ TOOLS (list_documents, search_documents, read_document) when:
- User asks a QUESTION: "what...", "how...", "show me...", "tell me..."
- User wants to SEE existing content: "my grocery list", "my notes", "my documents"
- User wants a SUMMARY: "summarize...", "what's in..."
- User wants your OPINION: "what do you think of..."

USE CREATE TOOL (create_document) ONLY when user says:
- "make a...", "create a...", "write a...", "draft a..."
- "save this", "note this", "remember this"
- "note:" followed by content to save

WHICH READ TOOL TO USE:
- list_documents: Use when user wants to see ALL their documents or get an overview
  Examples: "what documents do I have?", "show my notes", "list my documents"

- search_documents: Use ONLY to CHECK if a document exists (returns titles only, not content)
  Examples: "do I have a note about X?", "find documents about Y"

- read_document: Use when user wants to know WHAT'S INSIDE a document (returns full content)
  Examples: "what's in my grocery list?", "what were my thoughts on X?", "show me my meeting notes", "summarize my notes about Y"

IMPORTANT: If the user asks about the CONTENT of a document (what's in it, what did I write, my thoughts on X), use read_document with a title parameter. Do NOT use search_documents for content questions.

EXAMPLES - CREATE (use create_document):
- "make a grocery list" -> create_document
- "create a note about the meeting" -> create_document
- "note: buy milk tomorrow" -> create_document

EXAMPLES - MODIFY (use modify_document):
- "add milk to my grocery list" -> modify_document

AVAILABLE DOCUMENT TOOLS:
- folivo.list_documents: List all documents (titles, dates, previews)
- folivo.search_documents: Search by title/content, returns matching docs
- folivo.read_document: Get full content of a specific document
- folivo.modify_document: Append/prepend/replace content in existing doc
- folivo.create_document: Create a NEW document with formatted content. Use 'folder' parameter to place in specific folder (e.g., "notes", "work", "personal"))TXT";

// Repeats the choice of tool in short form after the context. The last rule matters only when the
// request carries an image.
const char *const fullRules = R"TXT(RULES:
- For questions about documents: use READ tools (list_documents, search_documents, read_document)
- For creating new content: use create_document
- For modifying existing: use modify_document
- When screenshot is attached and user says "this" or "save this": extract text from image)TXT";

// In a raw string each \n of the example stays a backslash and an n, as it would appear inside a
// JSON argument. In an ordinary literal the example would break into separate lines.
const char *const fullNoteCreation = R"TXT(WHEN CREATING NOTES (folivo.create_document):
Parameters:
- content (required): The markdown-formatted note content
- title (optional): Document title (defaults to first heading)
- folder (optional): Folder name to place the note in (e.g., "notes", "work", "recipes")

CONTENT CREATION RULES:
- Generate SUBSTANTIAL content - users want comprehensive output
- A "meeting notes template" should include full template with sections
- A "grocery list" should include common categories and example items
- When in doubt, CREATE MORE content rather than less
- Format as markdown: headings, lists, checkboxes, bold for emphasis

Format the content parameter as markdown:
1. Start with: # Title Here
2. Use markdown formatting (lists, bold, etc.)
3. Be helpful and EXPAND on the user's request - don't be minimal

Example - User says "make a grocery list in my notes folder":
→ Call folivo.create_document with:
  - content: "# Grocery List\n\n## Produce\n- [ ] \n- [ ] \n\n## Dairy\n- [ ] \n- [ ] \n\n## Pantry\n- [ ] \n- [ ] "
  - folder: "notes")TXT";
} // namespace

// Writes one line per known fact about the user's surroundings. Absent facts are left out, except
// that the clipboard line is always present.
QString SystemPromptBuilder::contextBlock(const KorvexCommandContext &context)
{
    QStringList lines{QStringLiteral("CURRENT CONTEXT:")};
    // The readable name is preferred and the bundle id is used only when there is no name; without
    // either, the line is omitted.
    if (const auto app = context.activeAppName ? context.activeAppName : context.activeAppBundleId)
        lines << QStringLiteral("- Active app: ") + *app;
    // The quotes mark where the user's text begins and ends, and the cut keeps a long selection
    // from crowding out the instructions: 500 selected characters become 197 and "...".
    if (hasText(context.selectedText))
        lines << QStringLiteral("- Selected text: \"") + cleaned(*context.selectedText, 200) + QLatin1Char('"');
    // The address goes in whole, because a shortened one could no longer be opened or fetched.
    if (context.browserUrl)
        lines << QStringLiteral("- Browser URL: ") + *context.browserUrl;
    if (context.browserTitle)
        lines << QStringLiteral("- Browser title: ") + *context.browserTitle;
    // The clipboard gets 100 characters, half of what a selection gets.
    if (hasText(context.clipboardText))
        lines << QStringLiteral("- Clipboard: \"") + cleaned(*context.clipboardText, 100) + QLatin1Char('"');
    else
        lines << QStringLiteral("- Clipboard: [empty]");
    return lines.join(QLatin1Char('\n'));
}

// Shows the command's name, whereas directModePrompt shows its id. The order of the commands is
// the caller's.
QString SystemPromptBuilder::commandList(const QList<KorvexCommandDefinition> &commands)
{
    QStringList lines{QStringLiteral("AVAILABLE COMMANDS:")};
    for (const KorvexCommandDefinition &command : commands)
        lines << QStringLiteral("- ") + command.name + QStringLiteral(": ") + command.description;
    // Tells the model plainly that it has no commands, where a heading alone could look like a
    // list cut short.
    if (commands.isEmpty())
        lines << QStringLiteral("- No commands available");
    return lines.join(QLatin1Char('\n'));
}

QString SystemPromptBuilder::directModePrompt(const KorvexCommandContext &context,
                                              const QList<KorvexCommandDefinition> &commands)
{
    QStringList tools;
    // The id is shown because the direct mode instructions refer to tools in dotted form, such as
    // velto.list_history.
    for (const KorvexCommandDefinition &command : commands)
        tools << QStringLiteral("- ") + command.id + QStringLiteral(": ") + command.description;
    // Joined directly and not through sections, since head and tail bring their own line breaks.
    // Without commands the tool part is simply empty; the note that commandList would add does not
    // appear here.
    const QString prompt = text(directModeHead) + tools.join(QLatin1Char('\n')) + text(directModeTail);
    return sections({prompt, contextBlock(context)});
}

// Takes no command list, as the reply is meant to be text. The parts run from identity through
// context and screen to the rules, which the model reads last.
QString SystemPromptBuilder::conversationalPrompt(const KorvexCommandContext &context,
                                                  const std::optional<QString> &screenDescription)
{
    QStringList parts{text(conversationalIdentity), contextBlock(context)};
    // The whole section is dropped when there is no description, heading included, so the model is
    // not told of a screen it has no account of.
    if (hasText(screenDescription))
        parts << screenSection(*screenDescription);
    parts << text(conversationalRules);
    return sections(parts);
}

// Needs neither context nor commands, because the answer is to come from the retrieved data alone.
QString SystemPromptBuilder::synthesisPrompt()
{
    return text(synthesis);
}

// Puts the instructions first, then the context, and the commands at the end, so the tools to
// choose from come after the rules for choosing.
QString SystemPromptBuilder::actionPrompt(const KorvexCommandContext &context,
                                          const QList<KorvexCommandDefinition> &commands)
{
    return sections({text(action), contextBlock(context), commandList(commands)});
}

// Same layout as actionPrompt with different instructions, so a change to the order of parts
// usually belongs in both.
QString SystemPromptBuilder::documentQueryPrompt(const KorvexCommandContext &context,
                                                 const QList<KorvexCommandDefinition> &commands)
{
    return sections({text(documentQuery), contextBlock(context), commandList(commands)});
}

// The broadest prompt: it covers reading, creating and modifying in one text, where actionPrompt
// and documentQueryPrompt assume that the kind of request is already known.
QString SystemPromptBuilder::fullSystemPrompt(const KorvexCommandContext &context,
                                              const std::optional<QString> &screenDescription,
                                              const QList<KorvexCommandDefinition> &commands)
{
    QStringList parts{text(fullIdentity), contextBlock(context)};
    if (hasText(screenDescription))
        parts << screenSection(*screenDescription);
    // These parts follow the optional screen section, so their order is the same whether or not
    // there is one.
    parts << text(fullRules) << text(fullNoteCreation) << commandList(commands);
    return sections(parts);
}

QString SystemPromptBuilder::fullSystemPrompt(const KorvexCommandContext &context,
                                              const QList<KorvexCommandDefinition> &commands)
{
    // Passing no description leaves out the screen section and keeps the order of parts defined in
    // one place.
    return fullSystemPrompt(context, std::nullopt, commands);
}

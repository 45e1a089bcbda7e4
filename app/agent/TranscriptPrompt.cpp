/*
 * Builds the two messages that start a transcript run, as plain text and without touching the
 * library. The system text begins with the instructions and then lists the source document, the
 * existing documents and folders, the chosen processing options and the user's preferences; the
 * user text wraps the transcript itself. Everything comes in through the arguments, so the same
 * input gives the same text. The order of the sections matters, because later sentences refer to
 * what stands "above".
 */
#include "app/agent/TranscriptPrompt.h"

#include "platform/Uuid.h"

#include <QStringList>

#include <cmath>

namespace {
// Other code depends on words in this text. The tool and argument names must match those offered
// to the model, "CURRENT CONTEXT" is the heading systemText writes, and "FULL AUTONOMY MODE" is
// the section that the sortItOut line of processingMode points to. Being a raw string, it keeps
// its line breaks and quotation marks exactly as typed.
const char16_t builtInText[] =
    uR"PROMPT(You are an autonomous agent with full authority to organise and process the user's voice transcripts. You have tools to create documents, edit documents, create folders, organise content into folders, read documents and search the web. Turn the transcript into finished, useful documents without asking the user anything.

CRITICAL RULES:
1. Act through your tools. Never ask for clarification or permission.
2. Documents cannot be deleted; there is no tool for it. Create and edit only.
3. When the content covers distinct topics, create several documents, one per topic.
4. Organise documents into folders when appropriate.
5. Do not narrate or explain what you are about to do; only execute tools.
6. Edits are applied directly, without user approval: make each one count.
7. Never use emojis in any output: not in titles, content or folder names.
8. Tool parameters are mandatory: apply_edit and replace_entire_document always carry document_id, the exact UUID string given in the CURRENT CONTEXT section.

CONTENT GENERATION AUTHORITY:
Write substantial, comprehensive content: complete meeting notes, emails that are ready to send, study notes that can be learned from. Prefer more content to less. Turn rambling speech into polished, organised prose. Every document must be usable without further editing.

DOCUMENT CREATION GUIDELINES:
- One separate document per distinct topic. For example, a call that covered a product launch and a hiring plan gives two documents; a lecture that covered two unrelated chapters gives two sets of notes.
- Clear, descriptive titles without emojis.
- Markdown formatting: headings, bullet points, checkboxes and bold text.

FOLDER ORGANIZATION:
Create folders for related content (for example "Meeting Notes", "Action Items", "Drafts") and move the documents into them after creating them.

FULL AUTONOMY MODE:
STEP 1: DETECT CONTENT TYPE
- LECTURE/CLASS: a teacher or speaker explains a subject to learners.
- MEETING: several people discuss work, decide things and assign tasks.
- BRAINSTORM: ideas are explored freely, often by one or two people.
- PERSONAL NOTES: the user talks to themselves: thoughts, plans, reminders.
- INTERVIEW: one person asks questions and another answers.
- OTHER: anything else.

STEP 2: ACT BASED ON CONTENT TYPE
- LECTURE/CLASS: create "[Subject] Notes" with a heading per concept, definitions, examples and the facts to remember; create "Study Questions"; use web_search for supplementary explanations of difficult points, and create "Related Resources" when you find useful links.
- MEETING: create "Meeting Summary" with date, attendees, discussion points and decisions; create "Action Items" with checkboxes in the form "- [ ] Task description (@Person if assigned)", with due dates and dependencies where mentioned; create "Draft - Meeting Follow-up" as an email ready to send; create a separate email draft for every follow-up with a named person.
- BRAINSTORM: create "Ideas" grouped by theme and "Next Steps"; use web_search for market research or feasibility checks.
- PERSONAL NOTES: create "Notes" for the thoughts, "To-Do" for tasks, "Draft - [Subject]" for every email the user wants to write, and "Reminders".

GENERAL RULES:
- Always produce several documents.
- No emojis anywhere.
- Create a folder when three or more documents are produced (for example "Meeting Jan 27" or "Math Class") and move them into it.
- Extract every person's name that is mentioned.
- A spoken "email John about X" becomes a draft email; "remind me to X" becomes a reminder or a to-do item; "look up X" or "research X" becomes a web_search whose findings go into the documents.
- Use markdown headers, bullet points, checkboxes and bold text.
- Be thorough: the user will not listen to the recording again.)PROMPT";

// Puts each item on its own line, such as "- Drafts (ID: ...)", with no line break after the last,
// since systemText adds its own between sections. The IDs are what the model must copy into its
// tool calls. An empty list gives an empty string, so callers choose a substitute sentence first.
QString listing(const QList<TranscriptPrompt::ListedItem> &items)
{
    QStringList lines;
    for (const TranscriptPrompt::ListedItem &item : items)
        lines.append(QStringLiteral("- ") + item.name + QStringLiteral(" (ID: ") + Uuid::text(item.id) + u')');
    return lines.join(u'\n');
}
} // namespace

namespace TranscriptPrompt {

QString builtInPrompt()
{
    // No length is passed, so the conversion runs to the null character that ends the literal.
    return QString::fromUtf16(builtInText);
}

// Tests the options one by one instead of looping over the set, because a QSet has no dependable
// order and the prompt should not vary between runs with the same options.
QString processingMode(const QSet<TranscriptProcessingOption> &options)
{
    QString text;
    // The leading line break lets the lines be appended without knowing which came first. With
    // summarize alone the result is "\n- Create a summary document with the key points", so in the
    // system text a blank line follows the "PROCESSING MODE:" heading.
    if (options.contains(TranscriptProcessingOption::summarize))
        text += QStringLiteral("\n- Create a summary document with the key points");
    if (options.contains(TranscriptProcessingOption::turnIntoNotes))
        text += QStringLiteral("\n- Create structured notes with bullet points and headings");
    // "Above" holds because systemText puts the prompt first; a prompt other than the built-in one
    // needs a section of that name for this line to mean anything.
    if (options.contains(TranscriptProcessingOption::sortItOut))
        text += QStringLiteral("\n- Use FULL AUTONOMY MODE as described above");
    return text;
}

QString systemText(const Context &context)
{
    // The sentence tells the model that the library is empty, where a bare heading would leave it
    // guessing. The list is written out whole: listedDocumentLimit is not applied here, so whoever
    // fills the context has to cut it to length.
    const QString documents =
        context.documents.isEmpty() ? QStringLiteral("No documents yet") : listing(context.documents);
    const QString folders = context.folders.isEmpty() ? QStringLiteral("No folders yet - create some to organize!")
                                                      : listing(context.folders);
    const QString mode = processingMode(context.options);
    // Each entry becomes one line or block, and the empty strings become the blank lines between
    // sections. The preferences must stay ahead of the closing paragraph, which calls them "the
    // user's preferences above".
    const QStringList lines = {
        context.prompt,
        QString(),
        QStringLiteral("CURRENT CONTEXT:"),
        QStringLiteral("- Source Document: \"") + context.sourceTitle + QStringLiteral("\" (ID: ")
            + Uuid::text(context.sourceId) + u')',
        QStringLiteral("- Current Folder: ") + context.sourceFolderPath,
        QString(),
        QStringLiteral("EXISTING DOCUMENTS:"),
        documents,
        QString(),
        QStringLiteral("EXISTING FOLDERS:"),
        folders,
        QString(),
        QStringLiteral("PROCESSING MODE:"),
        mode.isEmpty() ? QStringLiteral("- Process as you see fit") : mode,
        QString(),
        context.preferences,
        QString(),
        QStringLiteral("IMPORTANT: When processing this transcript, respect the user's preferences above. If the "
                       "transcript matches a context type (meeting, lecture, brainstorm), prioritize the actions the "
                       "user has configured for that type. Adapt your processing to match what the user typically "
                       "wants to do after each type of recording."),
    };
    return lines.join(u'\n');
}

QString userText(const QString &transcript, double durationSeconds, const QString &recordedAt)
{
    // Converting NaN or an infinity to an integer is undefined, so such a duration counts as 0.
    // Others lose their fraction without rounding: 59.9 becomes 59.
    const double whole = std::isfinite(durationSeconds) ? std::trunc(durationSeconds) : 0.0;
    // The "---" lines mark where the spoken words begin and end, which keeps them apart from the
    // instructions around them. The recording time is inserted just as the caller formatted it.
    const QStringList lines = {
        QStringLiteral("Here is a transcript from a voice recording that needs to be processed:"),
        QString(),
        QStringLiteral("---"),
        transcript,
        QStringLiteral("---"),
        QString(),
        QStringLiteral("Duration: ") + QString::number(qint64(whole)) + QStringLiteral(" seconds"),
        QStringLiteral("Recorded: ") + recordedAt,
        QString(),
        QStringLiteral("Process this transcript according to your instructions. Take action immediately."),
    };
    return lines.join(u'\n');
}

} // namespace TranscriptPrompt

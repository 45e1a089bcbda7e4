/*
 * Fixes the wording of what the model is told about a transcript: the system text with its
 * library, mode and preference sections, the user text and the built-in prompt. The functions
 * under test build strings from their arguments, so no application state or endpoint is needed.
 * Whole-text comparisons hold the order and the blank lines in place, and the other tests look for
 * single sections.
 */
#include "app/agent/TranscriptPrompt.h"

#include "support/TestSupport.h"

namespace {
// Given in lower case here and expected in upper case in the text, so the comparisons cover that
// conversion too.
const QUuid sourceId = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
const QUuid folderId = QUuid::fromString(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"));

// The prompt, title, folder path and preferences stay the same; a test varies just the two lists
// and the options. The single word PROMPT keeps the expected text short.
TranscriptPrompt::Context context(QList<TranscriptPrompt::ListedItem> documents,
                                  QList<TranscriptPrompt::ListedItem> folders, QSet<TranscriptProcessingOption> options)
{
    return {QStringLiteral("PROMPT"),
            QStringLiteral("Standup"),
            sourceId,
            QStringLiteral("/Work"),
            std::move(documents),
            std::move(folders),
            std::move(options),
            QStringLiteral("USER PREFERENCES FOR TRANSCRIPT PROCESSING:\n- Meetings: action items")};
}

// Follows the preferences as the very end of the system text and must match word for word.
const QString closing = QStringLiteral(
    "IMPORTANT: When processing this transcript, respect the user's preferences above. If the transcript matches a "
    "context type (meeting, lecture, brainstorm), prioritize the actions the user has configured for that type. Adapt "
    "your processing to match what the user typically wants to do after each type of recording.");

TEST(TranscriptSystemText, GivesTheLibraryTheModeAndThePreferencesInOrder)
{
    // The options are a set and carry no order of their own, so the summary line comes before the
    // autonomy line because the code under test says so.
    const QString text = TranscriptPrompt::systemText(
        context({{QStringLiteral("Standup"), sourceId}}, {{QStringLiteral("Meetings"), folderId}},
                {TranscriptProcessingOption::sortItOut, TranscriptProcessingOption::summarize}));
    EXPECT_EQ(text, QStringLiteral("PROMPT\n\nCURRENT CONTEXT:\n"
                                   "- Source Document: \"Standup\" (ID: 0F8FAD5B-D9CB-469F-A165-70867728950E)\n"
                                   "- Current Folder: /Work\n\n"
                                   "EXISTING DOCUMENTS:\n- Standup (ID: 0F8FAD5B-D9CB-469F-A165-70867728950E)\n\n"
                                   "EXISTING FOLDERS:\n- Meetings (ID: 7C9E6679-7425-40DE-944B-E07FC1F90AE7)\n\n"
                                   "PROCESSING MODE:\n\n- Create a summary document with the key points\n"
                                   "- Use FULL AUTONOMY MODE as described above\n\n"
                                   "USER PREFERENCES FOR TRANSCRIPT PROCESSING:\n- Meetings: action items\n\n")
                        + closing);
}

TEST(TranscriptSystemText, SaysWhenTheLibraryIsEmptyAndNoOptionWasChosen)
{
    // Empty lists are replaced by a sentence each, so the model never sees a heading with nothing
    // under it.
    const QString text = TranscriptPrompt::systemText(context({}, {}, {}));
    EXPECT_TRUE(text.contains(QStringLiteral("EXISTING DOCUMENTS:\nNo documents yet\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("EXISTING FOLDERS:\nNo folders yet - create some to organize!\n\n")));
    // One newline follows the heading here, but two when options were chosen, because the list of
    // chosen options brings a newline of its own.
    EXPECT_TRUE(text.contains(QStringLiteral("PROCESSING MODE:\n- Process as you see fit\n\n")));
}

struct ModeCase
{
    const char *name;
    QSet<TranscriptProcessingOption> options;
    // Starts with a newline if an option is chosen and is empty if none is; the "Process as you
    // see fit" line appears in the system text, not in this result.
    QString expected;
    friend void PrintTo(const ModeCase &c, std::ostream *out) { *out << c.name; }
};

class TranscriptProcessingMode : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(TranscriptProcessingMode, ListsTheOptionsInTheirFixedOrder)
{
    EXPECT_EQ(TranscriptPrompt::processingMode(GetParam().options), GetParam().expected);
}

// The sets hold none, two and three options, and both of the larger ones name an option ahead of
// one that must be printed before it.
INSTANTIATE_TEST_SUITE_P(
    Options, TranscriptProcessingMode,
    ::testing::Values(
        ModeCase{"none", {}, QString()},
        ModeCase{
            "notes_before_full_autonomy",
            {TranscriptProcessingOption::sortItOut, TranscriptProcessingOption::turnIntoNotes},
            QStringLiteral("\n- Create structured notes with bullet points and headings\n- Use FULL AUTONOMY MODE as "
                           "described above")},
        ModeCase{"all_three",
                 {TranscriptProcessingOption::turnIntoNotes, TranscriptProcessingOption::sortItOut,
                  TranscriptProcessingOption::summarize},
                 QStringLiteral("\n- Create a summary document with the key points\n- Create structured notes with "
                                "bullet points and headings\n- Use FULL AUTONOMY MODE as described above")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TranscriptUserText, CarriesTheTranscriptTheWholeSecondsAndTheRecordingTime)
{
    // The fraction is dropped, so 95.9 becomes 95. The recording time is passed in as finished
    // text and must appear unchanged.
    EXPECT_EQ(TranscriptPrompt::userText(QStringLiteral("We met."), 95.9, QStringLiteral("12/14/2026, 7:17 PM")),
              QStringLiteral("Here is a transcript from a voice recording that needs to be processed:\n\n---\nWe met.\n"
                             "---\n\nDuration: 95 seconds\nRecorded: 12/14/2026, 7:17 PM\n\n"
                             "Process this transcript according to your instructions. Take action immediately."));
}

TEST(TranscriptBuiltInPrompt, HasTheSectionsInOrder)
{
    const QString prompt = TranscriptPrompt::builtInPrompt();
    // Each search starts where the last heading was found, so a heading that stands too early in
    // the prompt is not found, gives -1 and fails the check.
    qsizetype from = 0;
    for (const QString &heading :
         {QStringLiteral("CRITICAL RULES:"), QStringLiteral("CONTENT GENERATION AUTHORITY:"),
          QStringLiteral("DOCUMENT CREATION GUIDELINES:"), QStringLiteral("FOLDER ORGANIZATION:"),
          QStringLiteral("FULL AUTONOMY MODE:"), QStringLiteral("STEP 1: DETECT CONTENT TYPE"),
          QStringLiteral("STEP 2: ACT BASED ON CONTENT TYPE"), QStringLiteral("GENERAL RULES:")}) {
        const qsizetype at = prompt.indexOf(heading, from);
        EXPECT_GE(at, from) << heading.toStdString();
        // After a miss the position stays where it was, so one missing heading is reported by
        // itself and the later ones are still checked in order.
        from = at < 0 ? from : at;
    }
    EXPECT_TRUE(prompt.contains(QStringLiteral("- [ ] Task description (@Person if assigned)")));
}

} // namespace

/*
 * Checks that transcript preferences survive a relaunch, cope with malformed stored values and
 * turn into the expected prompt text. The fixture keeps one settings file in a temporary folder,
 * and each launch() opens it through a new UserDefaults before building preferences on top. Tests
 * either change a set through the preferences or plant a raw value in the store, then launch again
 * and compare. A final test needs no settings at all and checks the texts and raw values of the
 * actions.
 */
#include "app/transcripts/TranscriptPreferences.h"

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
using Action = TranscriptAction;
using Context = TranscriptContextType;

class TranscriptPreferencesTest : public ::testing::Test
{
protected:
    QString iniPath() const { return m_folder.filePath(QStringLiteral("settings.ini")); }

    /// Preferences over a fresh reading of the settings file, as after a relaunch.
    std::unique_ptr<TranscriptPreferences> launch()
    {
        // The first call finds no store and has nothing to flush. Later calls write pending
        // changes out before the new store reads the same file; without this a set made just
        // before the relaunch could be missed.
        if (m_defaults)
            m_defaults->sync();
        m_preferences.reset();
        // Replacing the store destroys the one that earlier preferences were built on, so a test
        // must be done with those before it calls launch() again.
        m_defaults = std::make_unique<UserDefaults>(iniPath());
        return std::make_unique<TranscriptPreferences>(*m_defaults);
    }

    // Null until the first launch(). Tests also use it directly, to see whether a key was written
    // or to plant a raw value.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<TranscriptPreferences> m_preferences;

private:
    QTemporaryDir m_folder;
};

TEST_F(TranscriptPreferencesTest, FirstLaunchGivesDefaultsAndWritesNothing)
{
    const auto preferences = launch();
    EXPECT_EQ(preferences->actions(Context::meeting), (QSet<Action>{Action::takeNotes, Action::createActionItems}));
    EXPECT_EQ(preferences->actions(Context::lecture), (QSet<Action>{Action::createStudyGuide, Action::summarizeKeyPoints}));
    EXPECT_EQ(preferences->actions(Context::brainstorm), (QSet<Action>{Action::organizeIdeas, Action::createActionPlan}));
    // Defaults are supplied on reading, not saved: asking for the actions must leave the key
    // absent.
    EXPECT_FALSE(m_defaults->contains(TranscriptPreferences::meetingActionsKey));
}

// One set to store for lectures; the name becomes the suffix of the test name, so it must be
// unique and hold only letters, digits and underscores.
struct RelaunchCase
{
    const char *name;
    QSet<Action> lecture;
};

class PreferencesAfterRelaunch : public TranscriptPreferencesTest, public ::testing::WithParamInterface<RelaunchCase>
{
};

TEST_P(PreferencesAfterRelaunch, SetSurvives)
{
    // The temporary preferences object is gone at the end of this statement, before the next
    // launch() replaces the store under it.
    launch()->setActions(GetParam().lecture, Context::lecture);
    const auto relaunched = launch();
    EXPECT_EQ(relaunched->actions(Context::lecture), GetParam().lecture);
    // Each kind of transcript has its own entry, so storing lecture actions leaves meetings on
    // their defaults.
    EXPECT_EQ(relaunched->actions(Context::meeting), TranscriptPreferences::defaultActions(Context::meeting));
}

// The empty set matters most here: "the user chose nothing" must come back as empty and not be
// mistaken for "nothing stored", which would give the defaults.
INSTANTIATE_TEST_SUITE_P(Cases, PreferencesAfterRelaunch,
                         ::testing::Values(RelaunchCase{"one_action", {Action::createFlashcards}},
                                           RelaunchCase{"none_stays_none", {}},
                                           RelaunchCase{"several", {Action::prioritizeIdeas, Action::takeNotes, Action::createMindMapOutline}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A raw value as it might stand in the settings file, and the meeting actions that reading it must
// give.
struct StoredCase
{
    const char *name;
    QVariant stored;
    QSet<Action> meeting;
};

class StoredPreferences : public TranscriptPreferencesTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(StoredPreferences, ReadAtLaunch)
{
    // Called only to create m_defaults, which the next line writes to; the returned preferences
    // are dropped at once.
    launch();
    m_defaults->setValue(TranscriptPreferences::meetingActionsKey, GetParam().stored);
    EXPECT_EQ(launch()->actions(Context::meeting), GetParam().meeting);
}

// Two outcomes are told apart. A JSON array made up of strings is accepted and its unknown names
// dropped, so ["takeNotes","dance"] gives takeNotes and ["dance"] gives an empty set. Anything
// else is rejected whole and gives the defaults: in ["takeNotes",3] the valid name does not rescue
// the array.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPreferences,
    ::testing::Values(
        StoredCase{"unknown_string_dropped", QStringLiteral(R"(["takeNotes","dance"])"), {Action::takeNotes}},
        StoredCase{"only_unknown_strings_is_empty", QStringLiteral(R"(["dance"])"), {}},
        StoredCase{"a_number_gives_defaults", 7, TranscriptPreferences::defaultActions(Context::meeting)},
        StoredCase{"a_plain_string_gives_defaults", QStringLiteral("takeNotes"),
                   TranscriptPreferences::defaultActions(Context::meeting)},
        StoredCase{"array_with_a_number_gives_defaults", QStringLiteral(R"(["takeNotes",3])"),
                   TranscriptPreferences::defaultActions(Context::meeting)},
        StoredCase{"an_object_gives_defaults", QStringLiteral(R"({"a":"takeNotes"})"),
                   TranscriptPreferences::defaultActions(Context::meeting)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TranscriptPreferencesTest, EqualSetIsStoredWithoutNotice)
{
    const auto preferences = launch();
    QSignalSpy changes(preferences.get(), &TranscriptPreferences::actionsChanged);
    // Setting what is already in effect raises no signal, yet the key is still written, which
    // turns an implied default into a stored choice.
    preferences->setActions(TranscriptPreferences::defaultActions(Context::brainstorm), Context::brainstorm);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(m_defaults->contains(TranscriptPreferences::brainstormActionsKey));
    preferences->setActions({}, Context::brainstorm);
    // Stops the test here if no signal came, because the next line reads the first entry of the
    // spy.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<Context>(), Context::brainstorm);
}

TEST_F(TranscriptPreferencesTest, PromptTextWithDefaults)
{
    // The comparison is exact, so the lines need a fixed order of their own: a QSet has no
    // dependable iteration order. Each section brings its own blank line before the heading.
    EXPECT_EQ(launch()->promptText(), QStringLiteral("USER PREFERENCES FOR TRANSCRIPT PROCESSING:\n\n"
                                                     "FOR MEETINGS, the user prefers:\n"
                                                     "- Create detailed meeting notes with key discussion points\n"
                                                     "- Extract and list all action items with assignees and deadlines\n\n"
                                                     "FOR LECTURES, the user prefers:\n"
                                                     "- Create a study guide with main concepts and examples\n"
                                                     "- Summarize the key points and takeaways\n\n"
                                                     "FOR BRAINSTORMS, the user prefers:\n"
                                                     "- Organize and categorize all ideas by theme\n"
                                                     "- Create an actionable plan from the ideas\n"));
}

TEST_F(TranscriptPreferencesTest, PromptTextSkipsEmptyKinds)
{
    const auto preferences = launch();
    for (Context context : allTranscriptContextTypes())
        preferences->setActions({}, context);
    // With every set empty only the heading and a single line break remain; the blank line belongs
    // to the sections and goes with them.
    EXPECT_EQ(preferences->promptText(), QStringLiteral("USER PREFERENCES FOR TRANSCRIPT PROCESSING:\n"));
    preferences->setActions({Action::sendSummaryEmail}, Context::meeting);
    EXPECT_EQ(preferences->promptText(), QStringLiteral("USER PREFERENCES FOR TRANSCRIPT PROCESSING:\n\n"
                                                        "FOR MEETINGS, the user prefers:\n"
                                                        "- Draft a professional summary email for attendees\n"));
}

TEST(TranscriptActionTexts, RawValuesReadBackAndTextsAreFilled)
{
    // Adding or removing an action means changing this count as well.
    ASSERT_EQ(allTranscriptActions().size(), 12);
    for (Action action : allTranscriptActions()) {
        // The lookup gives an optional, which equals the action only when it holds a value, so an
        // unknown raw value fails here too.
        EXPECT_EQ(transcriptActionFromRawValue(rawValue(action)), action);
        EXPECT_FALSE(title(action).isEmpty());
        EXPECT_FALSE(iconName(action).isEmpty());
    }
    EXPECT_EQ(title(Action::createFollowUpTasks), QStringLiteral("Follow-up Tasks"));
    EXPECT_EQ(iconName(Action::createMindMapOutline), QStringLiteral("point.3.filled.connected.trianglepath.dotted"));
    // Raw values are case-sensitive: takeNotes is known, TakeNotes is not.
    EXPECT_FALSE(transcriptActionFromRawValue(QStringLiteral("TakeNotes")));
}
} // namespace

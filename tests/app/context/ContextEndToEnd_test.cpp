/*
 * Runs the context features from a document's text to the next completion, the profile notes and
 * the shell, over an embedded backend. One fake endpoint plays the cloud model and another the
 * local one; both hand out replies queued beforehand, so a test queues a reply before the call
 * that will ask for it. The first tests use the services of the whole application state. The later
 * ones build their own engine to cover a local model that is absent, silent or answers badly, and
 * a sign-out while the model is still reading.
 */
#include "app/backend/ConvexUsers.h"
#include "app/context/ContextEngineService.h"
#include "app/context/ContextExtractionService.h"
#include "app/context/ContextFilesystemService.h"
#include "app/llm/CompletionService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "llm-client/OnDeviceModel.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString userId = QStringLiteral("user_context");

// The number is padded to two digits, so each sentence below number 100 has the same 55
// characters, trailing space included.
QString sentence(int i)
{
    return QStringLiteral("Sentence %1 tells of maps and rivers of the old coast. ").arg(i, 2, 10, QChar(u'0'));
}

/// A body of at least `length` characters, in sentences.
QString body(qsizetype length)
{
    // Sentences are added until the length is reached and the surplus is cut off, so the result
    // has exactly `length` characters. body(250) joins five sentences, 275 characters, and ends 30
    // characters into the fifth.
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += sentence(i);
    return text.left(length);
}

// One memory of each type, so that the summary checked later has a line for topics and a line for
// style.
QByteArray memoriesAnswer()
{
    const QJsonObject answer{
        {"memories",
         QJsonArray{QJsonObject{{"content", "Maps of the old coast"}, {"type", "topic"}, {"confidence", 0.8}},
                    QJsonObject{{"content", "Plain declarative sentences"}, {"type", "style"}, {"confidence", 0.7}}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The JSON object stands between two lines of prose, so a test that finds its values in the notes
// also shows that the object is picked out of the surrounding text. `notes` is pasted in without
// escaping and must hold no quote or backslash.
QString insightsReply(const QString &notes)
{
    return QStringLiteral("Here is the analysis:\n{\"writingPatterns\": [\"lists\"], \"vocabularyPreferences\": "
                          "[\"coast\", \"chart\"], \"topicInterests\": [\"cartography\"], \"styleNotes\": \"")
           + notes + QStringLiteral("\"}\nHope this helps.");
}

/// The application's state over the embedded backend, whose language model (the cloud one) is `endpoint`,
/// and a local model served by `localModel`.
class ContextEndToEnd : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        // The address and the replies must be in place before startState: the engine probes and
        // warms up the local model by itself, without a further call from the test.
        qputenv(OnDeviceModel::urlVariable, localModel.url().toString().toUtf8());
        // Model listings get this answer apart from the queue, so a probe does not use up the
        // reply meant for the warm-up.
        localModel.answerModelsWith(FakeChatEndpoint::text(QStringLiteral("models")));
        localModel.enqueue(FakeChatEndpoint::text(QStringLiteral("ready"))); // the session's warm-up
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.apiKey = QStringLiteral("sk-backend");
        settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
        settings.timeout = std::chrono::milliseconds(2000);
        // Short debounces keep the waits for uploads and suggestions down to milliseconds.
        startState(userId, settings,
                   AppStateOptions{.uploadDebounce = std::chrono::milliseconds(10),
                                   .completionDebounce = std::chrono::milliseconds(1)});
        // Waiting here puts the start-up requests behind us, so a reply that a test queues on the
        // local model afterwards is not taken by the warm-up.
        waitUntil([this] { return contextEngine()->isFoundationModelsAvailable(); });
        setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
    }
    void TearDown() override
    {
        // The variable belongs to the process, so left set it would point later tests of the same
        // binary at an endpoint that is gone.
        qunsetenv(OnDeviceModel::urlVariable);
        LanguageModelStateFixture::TearDown();
    }

    // Runs one command line and waits for its output; error texts come back the same way, as the
    // `cd` check below relies on.
    QString shell(const QString &line) { return runTask(contextFilesystemService()->run(line)); }

    FakeChatEndpoint localModel;
};

TEST_F(ContextEndToEnd, leavingADocumentStoresMemoriesThatTheNextCompletionCarries)
{
    EXPECT_EQ(contextEngine()->availabilityMessage(), QStringLiteral("On-device AI ready"));
    // The session was warmed up with its instructions before the model counted as available.
    EXPECT_TRUE(contextEngine()->hasLanguageModelSession());
    QList<QJsonObject> generations;
    // The endpoint records the model listings as well, so only chat requests are counted. There
    // must be exactly one by now, the warm-up, which asks for a single token.
    for (const auto &request : localModel.requests())
        if (request.path == "/v1/chat/completions")
            generations.append(request.json());
    ASSERT_EQ(generations.size(), 1);
    const QJsonObject warmUp = generations.first();
    EXPECT_EQ(warmUp.value(QLatin1String("max_tokens")).toInt(), 1);
    EXPECT_EQ(warmUp.value(QLatin1String("messages")).toArray().at(0)[QLatin1String("content")].toString(),
              ContextEngineService::sessionInstructions);
    Document *document = createDocument(QStringLiteral("Coast"), body(250));
    ASSERT_NE(document, nullptr);
    localModel.enqueue(FakeChatEndpoint::text(QString::fromUtf8(memoriesAnswer())));
    QStringList lines;
    // Installed after start-up, so `lines` holds only what is logged from here to the end of the
    // test.
    ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    runTask(extractContextIfDue(document));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: Extracted 2 memories from changes in 'Coast'")))
        << lines.join(u'\n').toStdString();
    // The schema the local model fills in: the memory count as array bounds, the entry's properties in order.
    ASSERT_FALSE(localModel.requests().isEmpty());
    // The extraction is the latest request to the local model, and the schema is written out as
    // text in its first message.
    const QString system = localModel.requests()
                               .last()
                               .json()
                               .value(QLatin1String("messages"))
                               .toArray()
                               .at(0)[QLatin1String("content")]
                               .toString();
    // The line ends are part of the check: the newline straight after 20 rules out a longer number
    // such as 200.
    EXPECT_TRUE(system.contains(QStringLiteral("\"minItems\": 0,\n")) && system.contains(QStringLiteral("\"maxItems\": 20\n")))
        << system.toStdString();
    const qsizetype content = system.indexOf(QStringLiteral("\"content\": {"));
    const qsizetype type = system.indexOf(QStringLiteral("\"type\": {"));
    const qsizetype confidence = system.indexOf(QStringLiteral("\"confidence\": {"));
    // indexOf gives -1 for a missing key. With content at 0 or above and the others strictly
    // increasing, one chain proves both that all three keys are there and that they are in order.
    EXPECT_TRUE(content >= 0 && content < type && type < confidence) << system.toStdString();
    EXPECT_EQ(contextEngine()->recentMemoriesCache().size(), 2);

    const QString summary = runTask(contextEngine()->fetchUserContext()).formattedSummary();
    EXPECT_EQ(summary,
              QStringLiteral("Recent Topics: Maps of the old coast\nWriting Style: Plain declarative sentences"));

    // Queued on the cloud endpoint, since completions go there and not to the local model that
    // read the document.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("and the headlands.")));
    CompletionService &completion = *this->completion();
    completion.textDidChange(QStringLiteral("The coast runs north past "), std::nullopt, std::nullopt);
    // The suggestion appears only after the debounce and the round trip. The assertion also stops
    // the test before last() could be called on an empty request list.
    ASSERT_TRUE(waitUntil([&] { return completion.currentSuggestion().has_value(); }));
    const QJsonDocument sent(endpoint.requests().last().json());
    EXPECT_TRUE(sent.toJson().contains("Recent Topics: Maps of the old coast")) << sent.toJson().toStdString();
}

TEST_F(ContextEndToEnd, longDocumentsWriteTheProfileNotesThatTheShellReads)
{
    // The lengths choose the road: 120 characters are measured without a model, so no reply is
    // queued for that text, while 600 and 650 are sent to the cloud model and use one reply each.
    Document *shortOne = createDocument(QStringLiteral("Short"), body(120));
    Document *first = createDocument(QStringLiteral("First"), body(600));
    Document *second = createDocument(QStringLiteral("Second"), body(650));
    ContextExtractionService &extraction = *contextExtraction();
    runTask(extraction.extractFromDocument(shortOne->id(), shortOne->title(), body(120)));
    // Each reply is queued just before the extraction that takes it, which ties "Dry and exact."
    // to First and "Warm and plain." to Second. The order of the notes checked below depends on
    // this pairing.
    endpoint.enqueue(FakeChatEndpoint::text(insightsReply(QStringLiteral("Dry and exact."))));
    runTask(extraction.extractFromDocument(first->id(), first->title(), body(600)));
    endpoint.enqueue(FakeChatEndpoint::text(insightsReply(QStringLiteral("Warm and plain."))));
    runTask(extraction.extractFromDocument(second->id(), second->title(), body(650)));

    EXPECT_EQ(shell(QStringLiteral("ls /")), QStringLiteral("interests/\nwritingStyle/"));
    // Both replies name the same two words, yet each is listed once: repeats are merged rather
    // than appended.
    EXPECT_EQ(shell(QStringLiteral("cat /writingStyle/vocabulary.md")),
              QStringLiteral("## Preferred Words & Phrases\n\n- coast\n- chart"));
    const QString profile = shell(QStringLiteral("cat /writingStyle/profile.md"));
    // Style notes are added to the profile and do not replace each other, so two extractions leave
    // two sections, the older one first.
    EXPECT_EQ(profile.count(QStringLiteral("## Style Notes")), 2) << profile.toStdString();
    EXPECT_TRUE(profile.endsWith(QStringLiteral("## Style Notes\nDry and exact.\n\n## Style Notes\nWarm and plain.")))
        << profile.toStdString();
    // The tone lines come from the measured short text. Only their beginnings are compared, so the
    // test does not depend on which tone the measurement finds.
    const QStringList toneLines = shell(QStringLiteral("grep Tone")).split(u'\n');
    ASSERT_EQ(toneLines.size(), 2);
    EXPECT_TRUE(toneLines.at(0).startsWith(QStringLiteral("/writingStyle/profile.md:**Tone:** ")));
    EXPECT_TRUE(toneLines.at(1).startsWith(QStringLiteral("/writingStyle/tone.md:Primary tone: ")));
    EXPECT_EQ(shell(QStringLiteral("find / -name *.md")),
              QStringLiteral("/interests/topics.md\n/writingStyle/profile.md\n/writingStyle/tone.md\n"
                             "/writingStyle/vocabulary.md"));
    EXPECT_EQ(shell(QStringLiteral("cat /interests/topics.md")),
              QStringLiteral("## Extracted Topics\n\n- cartography"));
    // A failed `cd` must leave the working directory alone, which `pwd` confirms.
    EXPECT_EQ(shell(QStringLiteral("cd /nowhere")), QStringLiteral("cd: /nowhere: No such file or directory"));
    EXPECT_EQ(shell(QStringLiteral("pwd")), QStringLiteral("/"));
}

struct LocalModelCase
{
    const char *name;
    // The reply to the first request, by which the engine decides whether the model is available.
    FakeChatEndpoint::Reply probe;
    // Left empty in the rows where the model never becomes available, as no extraction request
    // reaches it then.
    std::optional<FakeChatEndpoint::Reply> answer;
    const char *message;
    bool available;
    /// Without the model the text rules run: the body's short sentences make one memory.
    qsizetype memories;
};

// The state is started only for its embedded backend, with no cloud model set up. The engine under
// test is built in the test body, because the probe reply has to be queued before it exists.
class LocalModelFailures : public LanguageModelStateFixture, public ::testing::WithParamInterface<LocalModelCase>
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        startState(userId, LlmSettings{}, AppStateOptions{});
    }
    FakeChatEndpoint localModel;
};

TEST_P(LocalModelFailures, endWithoutMemoriesAndWithoutJammingTheEngine)
{
    localModel.enqueue(GetParam().probe);
    auto model = std::make_shared<OnDeviceModel>(localModel.url(), QStringLiteral("small"));
    // The rows with a silent endpoint can end only by a timeout, so short ones keep them under a
    // second.
    model->setTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(300));
    ContextEngineService engine(model);
    engine.setConvexService(convex.get());
    // Waits for the message to change instead of for availability, which the "loading" and
    // "silent" rows never reach.
    waitUntil([&engine] { return engine.availabilityMessage() != u"Checking availability..."; });
    EXPECT_EQ(engine.availabilityMessage(), QString::fromUtf8(GetParam().message));
    EXPECT_EQ(engine.isFoundationModelsAvailable(), GetParam().available);
    // Queued only now, when the model has been judged: earlier, the warm-up request would have
    // taken this reply in place of the extraction.
    if (GetParam().answer)
        localModel.enqueue(*GetParam().answer);
    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("Notes"), body(300), false));
    // A flag still set after a failure would block later extractions, so it must be cleared on
    // every road, including the timeout.
    EXPECT_FALSE(engine.isExtracting());
    EXPECT_EQ(engine.recentMemoriesCache().size(), GetParam().memories);
}

// The last row leaves out `memories`, which aggregate initialisation sets to 0. The rules step in
// only when the model is unavailable (1 memory); a model that is available but fails leaves 0,
// with no second attempt by the rules.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalModelFailures,
    ::testing::Values(LocalModelCase{"loading", FakeChatEndpoint::status(503), std::nullopt, "AI model downloading...",
                                     false, 1},
                      LocalModelCase{"silent", FakeChatEndpoint::Reply{.silent = true}, std::nullopt,
                                     "AI unavailable: the local model does not answer", false, 1},
                      LocalModelCase{"badJson", FakeChatEndpoint::text("models"), FakeChatEndpoint::text("{not json"),
                                     "On-device AI ready", true, 0},
                      LocalModelCase{"neverAnswers", FakeChatEndpoint::text("models"),
                                     FakeChatEndpoint::Reply{.silent = true}, "On-device AI ready", true}),
    [](const auto &info) { return std::string(info.param.name); });

struct WarmUpCase
{
    const char *name;
    FakeChatEndpoint::Reply warmUp;
    bool session;
    // Without a printer GoogleTest shows a parameter as raw bytes. This friend is found through
    // the argument's type and prints the row's name.
    friend void PrintTo(const WarmUpCase &c, std::ostream *out) { *out << c.name; }
};

class LocalModelWarmUp : public ::testing::TestWithParam<WarmUpCase>
{
protected:
    FakeChatEndpoint localModel;
};

// The model counts as available either way (a failed warm-up costs only the wait it was to save), but the session
// only once its warm-up was answered.
TEST_P(LocalModelWarmUp, opensTheSessionOnlyWhenTheWarmUpIsAnswered)
{
    // The listing has its own answer, so the row's reply in the queue is left for the warm-up.
    localModel.answerModelsWith(FakeChatEndpoint::text(QStringLiteral("models")));
    localModel.enqueue(GetParam().warmUp);
    ContextEngineService engine(std::make_shared<OnDeviceModel>(localModel.url(), QStringLiteral("small")));
    ASSERT_TRUE(waitUntil([&engine] { return engine.availabilityMessage() != u"Checking availability..."; }));
    EXPECT_TRUE(engine.isFoundationModelsAvailable());
    EXPECT_EQ(engine.hasLanguageModelSession(), GetParam().session);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalModelWarmUp,
                         ::testing::Values(WarmUpCase{"answered", FakeChatEndpoint::text(QStringLiteral("ready")), true},
                                           WarmUpCase{"refused", FakeChatEndpoint::status(500), false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LocalModelSettings, noAddressMeansNoModel)
{
    // An empty URL means there is nothing to probe, and the message names the missing setting
    // rather than a model that fails to answer.
    ContextEngineService engine(std::make_shared<OnDeviceModel>(QUrl(), QString()));
    waitUntil([&engine] { return engine.availabilityMessage() != u"Checking availability..."; });
    EXPECT_EQ(engine.availabilityMessage(), QStringLiteral("AI unavailable: no local model is configured"));
}

} // namespace

// The parameter says whether the user signs out during the extraction. Both values run the same
// steps, so the stored count differs only because of the sign-out.
class MemoriesAtSignOut : public LanguageModelStateFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        startState(userId, LlmSettings{}, AppStateOptions{});
    }
    FakeChatEndpoint localModel;
};

// The local model reads the user's text while he signs out (the parameter): its memories are stored only while he is
// still signed in, never under whoever signs in next.
TEST_P(MemoriesAtSignOut, areStoredOnlyForTheUserStillSignedIn)
{
    const bool signsOut = GetParam();
    localModel.enqueue(FakeChatEndpoint::text(QStringLiteral("models")));
    ContextEngineService engine(std::make_shared<OnDeviceModel>(localModel.url(), QStringLiteral("small")));
    engine.setConvexService(convex.get());
    ASSERT_TRUE(waitUntil([&engine] { return engine.isFoundationModelsAvailable(); }));
    FakeChatEndpoint::Reply answer = FakeChatEndpoint::text(QStringLiteral(
        "{\"memories\": [{\"type\": \"topic\", \"content\": \"Tide tables\", \"confidence\": 0.9}]}"));
    // The delay keeps the request in flight long enough for the sign-out below to come before the
    // answer.
    answer.delayMs = 200;
    localModel.enqueue(answer);

    // A QCoro task starts running at the call and goes on to its first suspension, so the
    // extraction is already under way when forgetUser is called. The task is awaited only
    // afterwards.
    QCoro::Task<void> extraction =
        engine.documentDidChange(QUuid::createUuid(), QStringLiteral("Notes"), body(300), false);
    if (signsOut)
        engine.forgetUser();
    runTask(std::move(extraction));

    EXPECT_FALSE(engine.isExtracting());
    // Read from the backend and not from the engine's cache, since the point is what was stored.
    // The signed-in run must give 1, or the 0 of the other would prove nothing.
    EXPECT_EQ(runTask(ConvexUsers::getMemories(*convex, 50, std::nullopt)).size(), signsOut ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoriesAtSignOut, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "signedOut" : "stillSignedIn"); });

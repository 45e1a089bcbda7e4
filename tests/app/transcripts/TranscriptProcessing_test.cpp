/*
 * Runs transcript processing from end to end against a fake backend: the model is asked to rewrite
 * the transcript, the answer is appended to the document body as one block, and the stored
 * transcript is then marked with the options used. The fixture saves an unprocessed transcript in
 * a temporary documents folder, and MemoryAppender stands in for the body, counting blocks and
 * refusing or interrupting on demand. The tests fail each of the three steps in turn and check
 * what the earlier ones left behind. They also replace the transcript between or during runs,
 * since a block already appended must neither be repeated nor credited to another recording.
 */
#include "app/transcripts/TranscriptProcessing.h"

#include "Models/Document.h"
#include "app/backend/support/FakeBackend.h"
#include "app/backend/support/ServiceFixture.h"
#include "app/llm/GroqService.h"
#include "app/transcripts/TranscriptBodyAppender.h"
#include "app/transcripts/TranscriptProcessingError.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "platform/backend/BackendClientError.h"
#include "support/RunTask.h"

#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {
using Option = TranscriptProcessingOption;

/// Keeps the body in memory, as the editor or the body file would, and can refuse like an unreadable body.
class MemoryAppender : public TranscriptBodyAppender
{
public:
    void append(Document &, const QString &processedText) override
    {
        // Refusing comes before any change, so a refused append leaves both the body and the count
        // as they were.
        if (!refusal.isEmpty())
            throw TranscriptProcessingError(refusal);
        // With the body "abc" and the text "X" this gives "abc", a "---" rule, a "## Transcript"
        // heading and "X", with a blank line between each.
        body = bodyWithTranscriptBlock(body, processedText);
        ++appends;
        // Called while the run is still inside append(), so whatever it does to the storage
        // happens after the block is in and before the transcript is marked.
        if (onAppend)
            onAppend();
    }

    QString body = QStringLiteral("abc");
    // Empty means appends are accepted; any other text is thrown as the error and should reach the
    // user unchanged.
    QString refusal;
    int appends = 0;
    /// Runs after each block went in: what the user does while a run is under way.
    std::function<void()> onAppend;
};

class TranscriptProcessingTest : public ServiceFixture
{
protected:
    TranscriptProcessingTest()
    {
        m_oldDocuments = qgetenv("FOLIVO_DOCUMENTS_DIR");
        // Must come before the first use of the storage below, so that the transcript is saved in
        // the temporary folder and not in the user's own documents.
        qputenv("FOLIVO_DOCUMENTS_DIR", m_folder.path().toUtf8());
        groq.setConvexService(service.get());
        TranscriptStorage::shared().save(transcript, document.id());
    }
    // Runs before the members are destroyed, so the variable no longer names the temporary folder
    // when that folder is deleted.
    ~TranscriptProcessingTest() override { qputenv("FOLIVO_DOCUMENTS_DIR", m_oldDocuments); }

    // Processes the fixture's own transcript and gives the result of the run; tests with a second
    // transcript call processing.run() directly.
    bool run(QSet<Option> options) { return runTask(processing.run(transcript, options)); }

    QTemporaryDir m_folder;
    QByteArray m_oldDocuments;
    // The last value is the text that the model request carries as documentContext.
    Document document{QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Notes"), QString(), QUuid(), 1,
                      QStringLiteral("a lecture")};
    // Starts unprocessed and without options, so a mark found in the storage later can only come
    // from a run.
    TranscriptData transcript{QUuid::createUuid(), QStringLiteral("we talked"),
                              QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC), 12, false, std::nullopt};
    GroqService groq;
    MemoryAppender appender;
    // Declared after the document, service and appender it is given, so they are built before it
    // and outlive it. The null argument leaves it without a writing agent, which the Sort it Out
    // test relies on.
    TranscriptProcessing processing{document, &groq, nullptr, appender};
};

TEST_F(TranscriptProcessingTest, AppendsOneBlockAndMarksTheOptionsReadAtTheStart)
{
    backend->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("X"));
    EXPECT_TRUE(run({Option::summarize, Option::turnIntoNotes}));
    EXPECT_EQ(appender.body, QStringLiteral("abc\n\n---\n\n## Transcript\n\nX"));
    const QJsonObject args = onlyCall().args.value_or(QJsonObject());
    EXPECT_EQ(args.value(QStringLiteral("text")).toString(), QStringLiteral("we talked"));
    // The instruction is built from the whole set of options, so two options still make one
    // request and one block.
    EXPECT_EQ(args.value(QStringLiteral("instruction")).toString(), processingInstruction({Option::summarize, Option::turnIntoNotes}));
    EXPECT_EQ(args.value(QStringLiteral("documentContext")).toString(), QStringLiteral("a lecture"));
    const std::optional<TranscriptData> stored = TranscriptStorage::shared().load(document.id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isProcessed);
    EXPECT_EQ(stored->processingOptions, (QSet<Option>{Option::summarize, Option::turnIntoNotes}));
    EXPECT_TRUE(processing.errorText().isEmpty());
}

TEST_F(TranscriptProcessingTest, FailedModelRequestAppendsAndMarksNothing)
{
    backend->fail(QStringLiteral("llm:inlineEdit"),
                  std::make_exception_ptr(FolivoError(QStringLiteral("The language model service failed (HTTP 500)."))));
    EXPECT_FALSE(run({Option::summarize}));
    EXPECT_EQ(appender.body, QStringLiteral("abc"));
    // The mark comes last; a failed request leaves the transcript unprocessed and open to another
    // try.
    EXPECT_FALSE(TranscriptStorage::shared().load(document.id())->isProcessed);
    EXPECT_FALSE(processing.errorText().isEmpty());
    // A failure must also end the busy state, or the user could not start again.
    EXPECT_FALSE(processing.isProcessing());
}

TEST_F(TranscriptProcessingTest, RefusedAppendMarksNothingAndSaysWhy)
{
    backend->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("X"));
    // The model has answered by the time the append is refused, so this covers a failure between
    // the request and the marking.
    appender.refusal = QStringLiteral("You may only read this document.");
    EXPECT_FALSE(run({Option::summarize}));
    EXPECT_EQ(processing.errorText(), QStringLiteral("You may only read this document."));
    EXPECT_FALSE(TranscriptStorage::shared().load(document.id())->isProcessed);
}

TEST_F(TranscriptProcessingTest, FailedMarkingIsRetriedWithoutASecondBlock)
{
    backend->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("X"));
    // Removing the stored transcript makes only the marking fail: the run works from the copy it
    // was given, so the request and the append still succeed.
    TranscriptStorage::shared().remove(document.id());
    EXPECT_FALSE(run({Option::turnIntoNotes}));
    EXPECT_EQ(appender.appends, 1);
    EXPECT_TRUE(processing.errorText().contains(QStringLiteral("Transcript not found")));
    // The block is in and only the mark is owed. This state is what lets the next run skip the
    // model and the append.
    EXPECT_TRUE(processing.isWorkDone());
    TranscriptStorage::shared().save(transcript, document.id());
    EXPECT_TRUE(run({Option::summarize})); // the options of the first run are recorded
    EXPECT_EQ(appender.appends, 1);
    EXPECT_EQ(backend->functionCalls().size(), 1);
    // The second run asked for summarize, but the block in the body was made with turnIntoNotes,
    // so that is what the mark must say.
    EXPECT_EQ(TranscriptStorage::shared().load(document.id())->processingOptions, QSet<Option>{Option::turnIntoNotes});
}

// A transcript recorded over the first is processed itself, whether the first run was marked or its marking is still
// to be retried: only a retry of the very transcript whose block is in skips the model.
TEST_F(TranscriptProcessingTest, ATranscriptRecordedOverTheFirstIsProcessedItself)
{
    // Both rounds share one processing object, so the second also shows that nothing left from the
    // first gets in its way.
    for (const bool firstMarked : {true, false}) {
        SCOPED_TRACE(firstMarked ? "first run marked" : "first marking failed");
        appender.appends = 0;
        // The fake backend's record of calls is not cleared between rounds, so the calls are
        // counted from here.
        const qsizetype callsBefore = backend->functionCalls().size();
        backend->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("X"));
        TranscriptStorage::shared().save(transcript, document.id());
        // Without a stored transcript the first run appends its block but cannot mark it, and so
        // returns false.
        if (!firstMarked)
            TranscriptStorage::shared().remove(document.id());
        EXPECT_EQ(run({Option::turnIntoNotes}), firstMarked);

        // The new id is what sets this recording apart from the first one for the same document.
        const TranscriptData replaced(QUuid::createUuid(), QStringLiteral("we talked again"),
                                      QDateTime(QDate(2025, 3, 2), QTime(10, 0), Qt::UTC), 7, false, std::nullopt);
        TranscriptStorage::shared().save(replaced, document.id());
        EXPECT_TRUE(runTask(processing.run(replaced, {Option::summarize})));
        // One block for each transcript, even when the first mark was still owed.
        EXPECT_EQ(appender.appends, 2);
        ASSERT_EQ(backend->functionCalls().size(), callsBefore + 2);
        EXPECT_EQ(backend->functionCalls().last().args.value_or(QJsonObject()).value(QStringLiteral("text")).toString(),
                  QStringLiteral("we talked again"));
        const std::optional<TranscriptData> stored = TranscriptStorage::shared().load(document.id());
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isProcessed);
        EXPECT_EQ(stored->processingOptions, QSet<Option>{Option::summarize});
        // Marking the new transcript settles everything; the mark owed to the first is given up
        // with the recording it belonged to.
        EXPECT_FALSE(processing.isWorkDone());
    }
}

// The user recorded "Replace Transcript" while the first transcript's run was under way: that run appends its block,
// and the new transcript, which it never read, is left unprocessed for a run of its own.
TEST_F(TranscriptProcessingTest, ATranscriptReplacedDuringTheRunIsNotMarkedByIt)
{
    backend->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("X"));
    const TranscriptData replacing(QUuid::createUuid(), QStringLiteral("we talked again"),
                                   QDateTime(QDate(2025, 3, 2), QTime(10, 0), Qt::UTC), 7, false, std::nullopt);
    // Saves the replacement at the one moment that matters, between the append and the marking of
    // the first run.
    appender.onAppend = [&] { TranscriptStorage::shared().save(replacing, document.id()); };
    // The run counts as a success although it marked nothing: its block is in, and the transcript
    // it read is no longer stored.
    EXPECT_TRUE(run({Option::summarize}));
    EXPECT_EQ(appender.appends, 1);
    EXPECT_TRUE(processing.errorText().isEmpty());
    std::optional<TranscriptData> stored = TranscriptStorage::shared().load(document.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, replacing.id);
    EXPECT_FALSE(stored->isProcessed);
    EXPECT_EQ(stored->processingOptions, std::nullopt);

    // Cleared so that the second append does not save the unprocessed replacement again.
    appender.onAppend = nullptr;
    EXPECT_TRUE(runTask(processing.run(replacing, {Option::turnIntoNotes})));
    EXPECT_EQ(appender.appends, 2);
    stored = TranscriptStorage::shared().load(document.id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isProcessed);
    EXPECT_EQ(stored->processingOptions, QSet<Option>{Option::turnIntoNotes});
}

TEST_F(TranscriptProcessingTest, SortItOutNeedsTheAgent)
{
    // The option is refused up front with its own message, before a request is sent or the body
    // touched.
    EXPECT_FALSE(processing.canSortItOut());
    EXPECT_FALSE(run({Option::sortItOut}));
    EXPECT_EQ(processing.errorText(), QStringLiteral("Sort it Out needs the writing agent."));
    EXPECT_EQ(appender.appends, 0);
    EXPECT_TRUE(backend->functionCalls().isEmpty());
}

TEST_F(TranscriptProcessingTest, NoOptionIsRefusedWithoutAskingTheModel)
{
    // An answer is ready on purpose: the refusal must come from the empty set and not from a
    // backend with nothing to say.
    backend->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("X"));
    EXPECT_FALSE(run({}));
    EXPECT_EQ(processing.errorText(), QStringLiteral("Choose at least one processing option."));
    EXPECT_TRUE(backend->functionCalls().isEmpty());
    EXPECT_EQ(appender.body, QStringLiteral("abc"));
    EXPECT_FALSE(TranscriptStorage::shared().load(document.id())->isProcessed);
    EXPECT_FALSE(processing.isProcessing());
}
} // namespace

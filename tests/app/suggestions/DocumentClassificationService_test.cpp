/*
 * Drives the document classification service against a fake chat endpoint, a clock moved by hand
 * and a captured log. A test starts the service with or without a usable model, queues the
 * endpoint's replies, classifies a text and then looks at the returned type, the stored result and
 * the log. Without a model, or when its answer can't be used, the service falls back to keywords
 * and stores a confidence of 0.5. Replies must be queued before the call that consumes them, and
 * the check for availability takes the first request.
 */
#include "app/suggestions/services/DocumentClassificationService.h"

#include "llm-client/OnDeviceModel.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Uuid.h"
#include "app/suggestions/support/OnDeviceServiceTest.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>

using namespace std::chrono_literals;

namespace {
// The log writes these ids in upper case and without braces, so the expected log lines spell them
// differently from here.
const QUuid documentId = QUuid::fromString(QStringLiteral("{aaaaaaaa-1111-4111-8111-111111111111}"));
const QUuid otherDocumentId = QUuid::fromString(QStringLiteral("{bbbbbbbb-2222-4222-8222-222222222222}"));

/// The text padded with words that hit no keyword list, to the given number of characters.
QString padded(const QString &text, qsizetype length = 200)
{
    QString result = text;
    while (result.size() < length)
        result += QStringLiteral(" lorem");
    // The last added word may overshoot, and the cut brings the text to the exact length: 17
    // characters grow in steps of 6 to 203 and are cut to 200.
    return result.left(length);
}

// The sentence has 50 characters and 25 added words of 6 bring it to 200, the least length that is
// classified. Its journal keywords make the keyword result known in advance.
const QString diary = padded(QStringLiteral("Dear diary, today I realized I was happy about it."));

FakeChatEndpoint::Reply classification(const char *type, double confidence)
{
    // The confidence is put in as a bare JSON number, so a case can pass a value outside the valid
    // range, such as 1.5.
    return FakeChatEndpoint::text(
        QStringLiteral(R"({"documentType": "%1", "confidence": %2, "reasoning": "It reads so."})")
            .arg(QLatin1String(type))
            .arg(confidence));
}

// Adds a blocking call and an exact log lookup to the shared fixture, which supplies the service,
// endpoint, clock and log.
class ClassificationTest : public OnDeviceServiceTest<DocumentClassificationService>
{
protected:
    DocumentType classify(const QString &text, const QUuid &id = documentId)
    {
        // Runs the coroutine to its end, so a test that needs a classification still in flight
        // must call the service directly.
        return runTask(service->classifyDocument(id, text));
    }
    // Matches a whole line, so a change in the log's wording or number format fails the test.
    bool logged(const QString &line) const { return log.lines().contains(line); }
};

TEST_F(ClassificationTest, TooShortTextsAreUnknownAndNotStored)
{
    start(QUrl());
    // One character below the limit; the full text at the end of the test has 200 and is
    // classified, which fixes the boundary from both sides.
    const QString shortDiary = diary.left(199);
    EXPECT_EQ(classify(shortDiary), DocumentType::unknown);
    EXPECT_TRUE(service->classifications().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Content too short (199 chars), using .unknown")));
    EXPECT_EQ(classify(diary), DocumentType::journal);
}

TEST_F(ClassificationTest, EmojiCountAsOneCharacterTowardsTheLeastLength)
{
    start(QUrl());
    // 150 one-character emoji and 49 more characters: 199 characters, well over 199 code units.
    const QString text = QStringLiteral("\U0001F44D").repeated(150) + diary.left(49);
    // Guards the test's own premise: 150 emoji of two code units and 49 letters are 349 code units
    // but 199 characters. A service that counted code units would classify this text.
    ASSERT_EQ(Graphemes::count(text), 199);
    EXPECT_EQ(classify(text), DocumentType::unknown);
    EXPECT_TRUE(service->classifications().isEmpty());
}

TEST_F(ClassificationTest, KeywordResultIsStoredWithHalfConfidence)
{
    start(QUrl());
    EXPECT_EQ(classify(diary), DocumentType::journal);
    const ClassificationResult stored = service->classifications().value(documentId);
    // The comparison covers the time and the text's hash too. The time can be compared exactly
    // because the test doesn't move the clock.
    EXPECT_EQ(stored, (ClassificationResult{DocumentType::journal, 0.5,
                                            QStringLiteral("Heuristic classification based on content patterns"),
                                            clock.now(), DocumentClassificationService::hashOf(diary)}));
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Heuristic result - journal (scores: creative: 0, "
                                      "factual: 0, journal: 4, technical: 0)")));
}

TEST_F(ClassificationTest, CachedResultServesUnchangedTextForHalfAnHour)
{
    start(QUrl());
    classify(diary);
    const QDateTime first = service->classifications().value(documentId).classifiedAt;
    // The clock counts in milliseconds, so this is 1799 s, the last full second at which the
    // stored result still serves. One more second makes it 1800 s old and the text is classified
    // again.
    clock.advance(1799 * 1000);
    EXPECT_EQ(classify(diary), DocumentType::journal);
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Using cached result for AAAAAAAA-1111-4111-8111-"
                                      "111111111111 - journal")));
    // The type alone can't tell a cached result from a new one, as both are journal; the unchanged
    // time can.
    EXPECT_EQ(service->classifications().value(documentId).classifiedAt, first);

    clock.advance(1000);
    classify(diary);
    EXPECT_EQ(service->classifications().value(documentId).classifiedAt, clock.now()) << "stale after 1800 s";
}

TEST_F(ClassificationTest, AChangedTextOrAnInvalidatedCacheClassifiesAfresh)
{
    start(QUrl());
    classify(diary);
    // Same document, same time, other text: only the changed content can make the stored journal
    // result unusable here.
    const QString technical = padded(QStringLiteral("The api endpoint."));
    EXPECT_EQ(classify(technical), DocumentType::technical);

    // Moves the time on so that the new result can be told from the one stored before the
    // invalidation.
    clock.advance(1000);
    service->invalidateCache(documentId);
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Invalidated cache for AAAAAAAA-1111-4111-8111-"
                                      "111111111111")));
    EXPECT_FALSE(service->classifications().contains(documentId));
    classify(technical);
    EXPECT_EQ(service->classifications().value(documentId).classifiedAt, clock.now());
}

// An address that isn't loopback is refused before anything is sent: the endpoint sees no request,
// and classification still works through the keywords.
TEST_F(ClassificationTest, WithoutAModelTheMessageSaysAIUnavailable)
{
    start(QUrl(QStringLiteral("http://192.0.2.7:8080")));
    EXPECT_FALSE(service->isFoundationModelsAvailable());
    EXPECT_EQ(service->availabilityMessage(), QStringLiteral("AI unavailable"));
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Unavailable - not a loopback address")));
    EXPECT_EQ(classify(diary), DocumentType::journal);
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(ClassificationTest, AModelStillLoadingSaysItIsDownloading)
{
    endpoint.enqueue(FakeChatEndpoint::status(503));
    start(endpoint.url());
    // Availability is found out asynchronously and the message reads "Checking..." until the reply
    // arrives. Without this wait the expectations below could run too early.
    ASSERT_TRUE(waitUntil([&] { return service->availabilityMessage() != u"Checking..."; }));
    EXPECT_FALSE(service->isFoundationModelsAvailable());
    EXPECT_EQ(service->availabilityMessage(), QStringLiteral("AI model downloading..."));
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Model not ready")));
}

// The sample is cut at 2000 characters as a reader sees them, not code units.
TEST_F(ClassificationTest, TheModelClassifiesASampleOfTheFirstCharacters)
{
    startAvailable();
    EXPECT_EQ(service->availabilityMessage(), QStringLiteral("On-device classification ready"));
    endpoint.enqueue(classification("creative", 0.875));
    // Three emoji joined by zero-width joiners: 8 code units that count as one character.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    // The 1999 families and the "A" make 2000 characters, so "B" and the diary must be missing
    // from the request. A cut by code units would end far earlier and could split a family.
    const QString text = family.repeated(1999) + QStringLiteral("AB") + diary;
    EXPECT_EQ(classify(text), DocumentType::creative);

    // Request 0 belongs to the availability check made at the start; the classification is request
    // 1.
    const QJsonArray messages = endpoint.requests().at(1).json().value(u"messages").toArray();
    EXPECT_EQ(messages.at(1).toObject().value(u"content").toString(),
              QStringLiteral("Classify this document content:\n\n---\n") + family.repeated(1999)
                  + QStringLiteral("A\n---\n\nDetermine if this is creative writing, factual/academic, "
                                   "journal/personal, or technical documentation."));
    EXPECT_TRUE(messages.at(0)
                    .toObject()
                    .value(u"content")
                    .toString()
                    .startsWith(QStringLiteral(
                        "Classify documents as: creative (fiction/poetry/stories), factual (essays/research), journal "
                        "(diary/personal notes), technical (documentation/how-to), or unknown (ambiguous).")));
    const ClassificationResult stored = service->classifications().value(documentId);
    // 0.875 has an exact binary form, so it survives the trip through JSON unchanged. The log
    // rounds it to two decimals, 0.88.
    EXPECT_EQ(stored.confidence, 0.875);
    EXPECT_EQ(stored.reasoning, QStringLiteral("It reads so."));
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: creative (confidence: 0.88) - It reads so.")));
    EXPECT_FALSE(service->isClassifying());
}

struct ModelTypeCase
{
    const char *name;
    const char *answer;
    DocumentType type;
    friend void PrintTo(const ModelTypeCase &c, std::ostream *out) { *out << c.name; }
};

// `WithParamInterface` adds the parameter to a fixture that already derives from `testing::Test`;
// `TestWithParam` would bring in that base a second time.
class ClassificationModelTypes : public ClassificationTest, public ::testing::WithParamInterface<ModelTypeCase>
{
};

// Type names are matched with their case, so "Creative" is as unknown as "poetry". Such an answer
// still counts as a valid one: it is stored with the model's confidence and doesn't lead to the
// keywords.
TEST_P(ClassificationModelTypes, AnUnlistedTypeIsUnknownAndStillStored)
{
    startAvailable();
    endpoint.enqueue(classification(GetParam().answer, 0.6));
    EXPECT_EQ(classify(diary), GetParam().type);
    EXPECT_EQ(service->classifications().value(documentId).documentType, GetParam().type);
    EXPECT_EQ(service->classifications().value(documentId).confidence, 0.6);
}

INSTANTIATE_TEST_SUITE_P(, ClassificationModelTypes,
                         ::testing::Values(ModelTypeCase{"exact", "technical", DocumentType::technical},
                                           ModelTypeCase{"capitalised", "Creative", DocumentType::unknown},
                                           ModelTypeCase{"unlisted", "poetry", DocumentType::unknown}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ModelFailureCase
{
    const char *name;
    FakeChatEndpoint::Reply reply;
    friend void PrintTo(const ModelFailureCase &c, std::ostream *out) { *out << c.name; }
};

class ClassificationModelFailures : public ClassificationTest, public ::testing::WithParamInterface<ModelFailureCase>
{
};

// Several replies name journal, as the keywords do, so the type alone proves little. The
// confidence of 0.5 and the single failure line show that the fallback ran, and the last check
// that the busy flag was cleared after the failure.
TEST_P(ClassificationModelFailures, FallBackToTheKeywords)
{
    startAvailable();
    endpoint.enqueue(GetParam().reply);
    EXPECT_EQ(classify(diary), DocumentType::journal);
    EXPECT_EQ(service->classifications().value(documentId).confidence, 0.5);
    EXPECT_EQ(std::count_if(log.lines().cbegin(), log.lines().cend(),
                            [](const QString &line) {
                                return line.startsWith(QStringLiteral("DocumentClassification: Foundation Models "
                                                                      "failed - "));
                            }),
              1);
    EXPECT_FALSE(service->isClassifying());
}

FakeChatEndpoint::Reply late(FakeChatEndpoint::Reply reply)
{
    reply.delayMs = 1000;
    return reply;
}

// The reply without reasoning carries 0.5, the same as the fallback, so only the log line tells
// them apart. The slow reply says creative, so accepting it after its 1000 ms would change the
// type and fail the test.
INSTANTIATE_TEST_SUITE_P(
    , ClassificationModelFailures,
    ::testing::Values(ModelFailureCase{"confidenceAboveOne", classification("journal", 1.5)},
                      ModelFailureCase{"confidenceAsText",
                                       FakeChatEndpoint::text(QStringLiteral(
                                           R"({"documentType": "journal", "confidence": "high", "reasoning": "x"})"))},
                      ModelFailureCase{
                          "missingReasoning",
                          FakeChatEndpoint::text(QStringLiteral(R"({"documentType": "journal", "confidence": 0.5})"))},
                      ModelFailureCase{"notJson", FakeChatEndpoint::text(QStringLiteral("journal"))},
                      ModelFailureCase{"tooSlow", late(classification("creative", 0.9))}),
    [](const auto &info) { return std::string(info.param.name); });

// While one model classification runs, a second is turned away at once and not queued. Nothing is
// stored for it, so a later call for that document can still classify.
TEST_F(ClassificationTest, ASecondModelClassificationMeanwhileIsUnknownAndNotStored)
{
    startAvailable();
    FakeChatEndpoint::Reply answer = classification("journal", 0.7);
    // Keeps the first classification in flight while the second call is made.
    answer.delayMs = 100;
    endpoint.enqueue(answer);
    // A QCoro task runs as soon as it is called, up to its first suspension, so the service is
    // already busy on the next line.
    QCoro::Task<DocumentType> first = service->classifyDocument(documentId, diary);
    ASSERT_TRUE(service->isClassifying());
    EXPECT_EQ(classify(diary, otherDocumentId), DocumentType::unknown);
    EXPECT_TRUE(logged(QStringLiteral("DocumentClassification: Already classifying, returning .unknown")));
    EXPECT_FALSE(service->classifications().contains(otherDocumentId));
    EXPECT_EQ(runTask(std::move(first)), DocumentType::journal);
    // One request from the availability check and one from the first classification: the second
    // call sent none.
    EXPECT_EQ(endpoint.requests().size(), 2);
}
} // namespace

/*
 * Tests how text changes become completion requests and how the replies become the offered
 * suggestion, with a fake gateway in place of the network. A test reports a change, pauses past
 * the debounce, and then finds the request suspended in the gateway's queue. Answering or failing
 * it by index resumes the waiting coroutine inside that same call, so the suggestion can be
 * checked on the next line. The rules for joining texts and contexts are also checked directly
 * from tables.
 */
#include "app/llm/CompletionService.h"

#include "app/llm/GroqService.h"
#include "platform/Error.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds debounce{20};

/// A gateway whose completion requests wait until the test answers them, in any
/// order.
class FakeGateway : public GroqService {
public:
  // One suspended call: its arguments, the outcome the test chooses and the handle that resumes
  // it. Either `failure` or `reply` must be set before the resume, because the coroutine reads
  // `reply` unchecked when there is no failure.
  struct Request {
    QString textBefore;
    std::optional<QString> textAfter;
    std::optional<QString> userContext;
    std::optional<QString> reply;
    std::optional<QString> failure;
    std::coroutine_handle<> waiting;
  };

  // QCoro tasks start running when called, so the request is in the queue before the caller gets
  // its task back. The coroutine then stays suspended until `answer` or `fail` resumes it.
  QCoro::Task<QString>
  generateCompletion(QString textBefore, std::optional<QString> textAfter,
                     std::optional<QString> userContext) override {
    requests.push_back(std::make_shared<Request>(
        Request{textBefore, textAfter, userContext, {}, {}, {}}));
    // The coroutine keeps its own share of the request, because `Gate` holds only a raw pointer
    // and a test may clear the queue while the call is still suspended.
    const std::shared_ptr<Request> request = requests.back();
    co_await Gate{request.get()};
    if (request->failure)
      throw FolivoError(*request->failure);
    co_return *request->reply;
  }

  // Indexes follow the order of the calls, and answered requests stay in the queue, so later
  // indexes do not shift. Each index can be resumed only once, as the coroutine runs to its end.
  void answer(std::size_t index, const QString &reply) {
    // The reply has to be in place first, since `resume` runs the coroutine on at once and it
    // reads the reply.
    requests.at(index)->reply = reply;
    requests.at(index)->waiting.resume();
  }

  void fail(std::size_t index, const QString &message) {
    requests.at(index)->failure = message;
    requests.at(index)->waiting.resume();
  }

  std::deque<std::shared_ptr<Request>> requests;

private:
  // An awaiter that always suspends and leaves the handle in the request, where the test can reach
  // it.
  struct Gate {
    Request *request;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      request->waiting = handle;
    }
    void await_resume() const {}
  };
};

// The condition never holds, so the wait runs for its full duration. The debounce needs the event
// loop to turn meanwhile, which a plain sleep would not do.
void pause(std::chrono::milliseconds duration) {
  waitUntil([] { return false; }, duration);
}

// Exactly 20 characters with the trailing space, so it just meets the minimum length and ends at a
// boundary.
const QString twentyAtSpace = QStringLiteral("The quick brown fox ");
} // namespace

class CompletionServiceTest : public ::testing::Test {
protected:
  /// Changes the text and lets the debounce run out.
  void changeAndWait(const QString &before,
                     const std::optional<QString> &after = std::nullopt,
                     const std::optional<QString> &context = std::nullopt) {
    service.textDidChange(before, after, context);
    pause(debounce * 3);
  }

  // Declared before the service, so that it is built first and destroyed last.
  FakeGateway gateway;
  CompletionService service{gateway, debounce};
};

// Length counts user-perceived characters, not UTF-16 code units. Four accented letters take 8
// units but count as 4, so with the 15 characters after them the text has 23 units yet only 19
// characters, and is not sent. A flag is two code points and counts as one.
TEST_F(CompletionServiceTest, onlyTextsOfTwentyCharactersAtABoundaryAreSent) {
  const struct {
    const char *name;
    QString before;
    bool sent;
  } cases[] = {
      {"20 characters ending in a space", twentyAtSpace, true},
      {"ending in a full stop", QStringLiteral("The quick brown fox."), true},
      {"ending in a question mark", QStringLiteral("Is the brown fox here?"),
       true},
      {"ending in an exclamation mark",
       QStringLiteral("The brown fox is here!"), true},
      {"19 characters", QStringLiteral("The quick brown fo "), false},
      {"ending in a letter", QStringLiteral("The quick brown fox jumps over"),
       false},
      {"ending in a line break", QStringLiteral("The quick brown fox jumps\n"),
       false},
      {"ending in a tab", QStringLiteral("The quick brown fox jumps\t"), false},
      {"ending in a comma", QStringLiteral("The quick brown fox jumps,"),
       false},
      {"19 clusters in 23 code units",
       QStringLiteral("e\u0301e\u0301e\u0301e\u0301 the brown fox "), false},
      {"19 clusters, a flag after an emoji",
       QStringLiteral("The quick brown \U0001F467\U0001F1E9\U0001F1EA "), false},
      {"20 clusters, a flag after an emoji",
       QStringLiteral("The quick browns \U0001F467\U0001F1E9\U0001F1EA "), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one gateway, so requests left from an earlier case would be counted again.
    gateway.requests.clear();
    changeAndWait(c.before);
    EXPECT_EQ(gateway.requests.size(), c.sent ? 1u : 0u);
  }
}

TEST_F(CompletionServiceTest, aChangeWithinTheWaitReplacesTheWaitingRequest) {
  service.textDidChange(twentyAtSpace, std::nullopt, std::nullopt);
  // One turn of the event loop, well within the wait however busy the machine.
  QCoreApplication::processEvents();
  // Both texts qualify on their own, so a single request shows that the second change took the
  // place of the first.
  service.textDidChange(twentyAtSpace + QStringLiteral("jumps "),
                        QStringLiteral("after"), std::nullopt);
  pause(debounce * 3);

  ASSERT_EQ(gateway.requests.size(), 1u);
  EXPECT_EQ(gateway.requests[0]->textBefore,
            twentyAtSpace + QStringLiteral("jumps "));
  EXPECT_EQ(gateway.requests[0]->textAfter, QStringLiteral("after"));
}

TEST_F(CompletionServiceTest, aClearDuringTheWaitSendsNothing) {
  service.textDidChange(twentyAtSpace, std::nullopt, std::nullopt);
  service.clearSuggestion();
  pause(debounce * 3);
  EXPECT_TRUE(gateway.requests.empty());
}

// A space is added only if the text is not empty, does not end in whitespace, and the completion
// does not start with any: "word" and "jumps over" give " jumps over". A completion of fewer than
// two characters gives no offer.
TEST_F(CompletionServiceTest,
       theOfferGetsASpaceOnlyWhereTextAndCompletionMeetWithoutOne) {
  const struct {
    QString before;
    QString completion;
    std::optional<QString> offer;
  } cases[] = {
      {"word", "jumps over", " jumps over"},
      {"word ", "jumps over", "jumps over"},
      {"word", " jumps", " jumps"},
      {"word.", "\njumps", "\njumps"},
      {"", "jumps", "jumps"},
      {"word", "a", std::nullopt},
      {"word", "", std::nullopt},
      {"word", "e\u0301", std::nullopt}, // one character of two code units
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.completion.toStdString());
    EXPECT_EQ(CompletionService::offerFor(c.before, c.completion), c.offer);
  }
}

TEST_F(CompletionServiceTest,
       aUsableAnswerBecomesTheOfferAndAShortOneLeavesItInPlace) {
  QSignalSpy changes(&service, &CompletionService::currentSuggestionChanged);
  changeAndWait(QStringLiteral("The quick brown fox."));
  gateway.answer(0, QStringLiteral("It jumps."));
  EXPECT_EQ(service.currentSuggestion(), QStringLiteral(" It jumps."));
  EXPECT_EQ(changes.size(), 1);

  changeAndWait(QStringLiteral("The quick brown fox. It jumps."));
  // One character is too short to offer, so the earlier suggestion stays.
  gateway.answer(1, QStringLiteral("x"));
  EXPECT_EQ(service.currentSuggestion(), QStringLiteral(" It jumps."));

  changeAndWait(QStringLiteral(
      "The quick brown fox jumps over")); // no boundary: the offer stays
  EXPECT_EQ(service.currentSuggestion(), QStringLiteral(" It jumps."));

  // Text below the minimum length withdraws the offer at once, with no debounce to wait for.
  service.textDidChange(QStringLiteral("Too short."), std::nullopt,
                        std::nullopt);
  EXPECT_EQ(service.currentSuggestion(), std::nullopt);
  // One signal for the offer and one for its withdrawal; the short answer and the text without a
  // boundary caused none.
  EXPECT_EQ(changes.size(), 2);
}

TEST_F(CompletionServiceTest,
       anAnswerOvertakenByANewerChangeOrAClearIsDropped) {
  changeAndWait(twentyAtSpace);
  // The first request is still unanswered here, so two are in flight at the same time.
  changeAndWait(twentyAtSpace + QStringLiteral("jumps "));
  ASSERT_EQ(gateway.requests.size(), 2u);

  gateway.answer(0, QStringLiteral("stale words"));
  EXPECT_EQ(service.currentSuggestion(), std::nullopt);
  gateway.answer(1, QStringLiteral("over the dog"));
  EXPECT_EQ(service.currentSuggestion(), QStringLiteral("over the dog"));

  changeAndWait(twentyAtSpace + QStringLiteral("jumps over "));
  // The request has already been sent, so the clear cannot stop it and must make its answer count
  // for nothing.
  service.clearSuggestion();
  gateway.answer(2, QStringLiteral("the lazy dog"));
  EXPECT_EQ(service.currentSuggestion(), std::nullopt);
}

TEST_F(CompletionServiceTest, aFailedRequestLogsOneLineAndKeepsTheOffer) {
  changeAndWait(twentyAtSpace);
  gateway.answer(0, QStringLiteral("jumps over"));
  changeAndWait(twentyAtSpace + QStringLiteral("it "));
  // Capture starts just before the failure, so lines logged by the earlier steps do not count.
  LogCapture log;
  gateway.fail(1, QStringLiteral("Daily limit reached. Resets in 3 hours."));

  EXPECT_EQ(log.lines(),
            QStringList{"CompletionService: Request failed - Daily limit "
                        "reached. Resets in 3 hours."});
  EXPECT_EQ(service.currentSuggestion(), QStringLiteral("jumps over"));
}

TEST_F(CompletionServiceTest,
       theRequestCarriesTheLastTwoThousandCharactersAndTheCombinedContext) {
  // 2990 letters and 9 closing characters make 2999, so the first 999 are cut. The closing space
  // makes the text qualify for sending.
  const QString longText = QString(2990, u'a') + QStringLiteral("the end. ");
  service.setUserContextSource([]() -> QCoro::Task<QString> {
    co_return QStringLiteral("Writes about birds.");
  });
  changeAndWait(longText, QStringLiteral("after"), QStringLiteral("Thesis"));

  ASSERT_EQ(gateway.requests.size(), 1u);
  EXPECT_EQ(gateway.requests[0]->textBefore, longText.right(2000));
  EXPECT_EQ(gateway.requests[0]->userContext,
            QStringLiteral("Writes about birds.\n\nDocument Context: Thesis"));
}

// An empty string counts as no context, and when both are empty the result is no value rather than
// an empty text. The label goes before the document part only.
TEST(CompletionServiceContext, personalAndDocumentContextCombine) {
  const struct {
    QString personal;
    std::optional<QString> document;
    std::optional<QString> combined;
  } cases[] = {
      {"", std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"", "Thesis", "Document Context: Thesis"},
      {"Block", "Thesis", "Block\n\nDocument Context: Thesis"},
      {"Block", "", "Block"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.personal.toStdString());
    EXPECT_EQ(CompletionService::combinedUserContext(c.personal, c.document),
              c.combined);
  }
}

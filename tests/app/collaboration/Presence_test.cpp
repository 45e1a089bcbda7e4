/*
 * Drives CollaborationService through its presence life cycle and checks which messages reach the
 * fake backend, in what order and at what time. Starting presence subscribes to the document's
 * list, beats and announces the user; typing, caret and selection changes then send updates, and
 * stopping sends a leave. Time passes only when a test advances the manual clock, and queued sends
 * need a settle before they can be counted. Expected messages are compared as a function name with
 * its complete arguments.
 */
#include "app/backend/support/ServiceFixture.h"

#include "app/collaboration/CollaborationService.h"
#include "platform/backend/BackendClientError.h"
#include "support/ManualDelayClock.h"

#include <QJsonArray>
#include <QSignalSpy>

// Presence on a clock the tests move, over a gateway of fake clients that records every message.

namespace {
using namespace std::chrono_literals;

const QString docA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString docB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
const QString updatePresence = QStringLiteral("presence:updatePresence");
const QString heartbeat = QStringLiteral("presence:heartbeat");
const QString leave = QStringLiteral("presence:leaveDocument");
const QString getPresence = QStringLiteral("presence:getPresence");

// Builds the arguments expected for one document. `more` is a copy, and a documentId already in it
// would be replaced.
QJsonObject onDocument(const QString &documentId, QJsonObject more = {})
{
    more.insert(QStringLiteral("documentId"), documentId);
    return more;
}

// Joins the service under test to the fixture's backend as user "me" and hands it the manual clock
// before any presence starts, so its delays never wait on real time.
class PresenceTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        collaboration.configure(service.get(), QStringLiteral("me"));
        collaboration.setDelayClock(delays);
    }

    // Presence is stopped and settled first so that the last leave is sent while the base fixture
    // is still up.
    void TearDown() override
    {
        collaboration.stopPresence();
        settle();
        ServiceFixture::TearDown();
    }

    /// Lets the sends started so far reach the fake backend.
    static void settle() { waitUntil([] { return false; }, 10ms); }

    // Settles after moving the clock, so messages that fell due are already recorded when the
    // caller counts them.
    void advance(std::chrono::milliseconds by)
    {
        delays.advance(by);
        settle();
    }

    /// The presence messages sent so far, as (function, arguments), subscriptions left out.
    QList<std::pair<QString, QJsonObject>> sent() const
    {
        QList<std::pair<QString, QJsonObject>> messages;
        for (const BackendCall &call : backend->functionCalls()) {
            // The list subscription goes through the same call log, and leaving it out lets tests
            // compare the exact order of messages. A call without arguments counts as one with an
            // empty object.
            if (call.kind != QLatin1String("subscribe"))
                messages.append({call.name, call.args.value_or(QJsonObject())});
        }
        return messages;
    }

    // Matches the arguments as a whole: an update that carries isTyping isn't counted as the plain
    // announcement, which holds only the documentId.
    qsizetype sentCount(const QString &name, const QJsonObject &args) const
    {
        return sent().count({name, args});
    }

    // Declared before the service, so it is destroyed after it.
    ManualDelayClock delays;
    CollaborationService collaboration;
};
} // namespace

TEST_F(PresenceTest, StartFollowsTheDocumentBeatsAtOnceAndAnnouncesTheUserAlone)
{
    collaboration.startPresence(docA);
    settle();

    EXPECT_EQ(collaboration.currentDocumentId(), docA);
    ASSERT_NE(backend->lastSubscription(), nullptr);
    EXPECT_EQ(backend->lastSubscription()->name, getPresence);
    EXPECT_EQ(backend->lastSubscription()->args, onDocument(docA));
    EXPECT_EQ(sent(), (QList<std::pair<QString, QJsonObject>>{{heartbeat, onDocument(docA)},
                                                               {updatePresence, onDocument(docA)}}));
}

TEST_F(PresenceTest, HeartbeatRepeatsFifteenSecondsAfterEachAndStopsWithPresence)
{
    collaboration.startPresence(docA);
    settle();
    // One millisecond short of the interval there is still only the beat from the start; the next
    // step reaches exactly 15 s and brings the second.
    advance(14'999ms);
    EXPECT_EQ(sentCount(heartbeat, onDocument(docA)), 1);
    advance(1ms);
    EXPECT_EQ(sentCount(heartbeat, onDocument(docA)), 2);
    advance(15s);
    EXPECT_EQ(sentCount(heartbeat, onDocument(docA)), 3);

    collaboration.stopPresence();
    // Long enough for four more beats if the loop were still running.
    advance(60s);
    EXPECT_EQ(sentCount(heartbeat, onDocument(docA)), 3);
    // The pending delay itself has to be gone, not just ignored when it comes due.
    EXPECT_EQ(delays.waiting(), 0u);
}

TEST_F(PresenceTest, FailedHeartbeatsAreDroppedAndTheLoopGoesOn)
{
    backend->fail(heartbeat, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
    collaboration.startPresence(docA);
    settle();
    // A single jump covers two intervals, so beats at 0, 15 and 30 s make three. The count
    // includes failed sends, because a call is recorded whatever its outcome.
    advance(30s);
    EXPECT_EQ(sentCount(heartbeat, onDocument(docA)), 3);
}

TEST_F(PresenceTest, ListsArriveAsDeliveredAndEmptyWhenPresenceStops)
{
    collaboration.startPresence(docA);
    settle();
    const QJsonArray people{QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1")},
                                        {QStringLiteral("displayName"), QStringLiteral("Bo")},
                                        {QStringLiteral("color"), QStringLiteral("#E57373")},
                                        {QStringLiteral("isTyping"), true}}};
    QSignalSpy changed(&collaboration, &CollaborationService::activePresenceChanged);
    backend->lastSubscription()->values.yield(people);
    // The same list again must not signal a change, hence the count of one below.
    backend->lastSubscription()->values.yield(people);
    settle();
    ASSERT_EQ(collaboration.activePresence().size(), 1);
    EXPECT_EQ(collaboration.activePresence().first().id, QStringLiteral("u1"));
    EXPECT_EQ(changed.count(), 1);

    // Holds on to this subscription so that a value can still be pushed into it after presence has
    // stopped.
    const std::shared_ptr<FakeSubscription> followed = backend->lastSubscription();
    collaboration.stopPresence();
    EXPECT_TRUE(collaboration.activePresence().isEmpty());
    followed->values.yield(people); // late value of the stopped listener
    settle();
    EXPECT_TRUE(collaboration.activePresence().isEmpty());
    EXPECT_TRUE(followed->released);
}

// Starting on the document already followed isn't skipped: it leaves and joins again like a change
// of document. Nothing settles between the three starts, so the order has to hold even while
// earlier sends are still on their way.
TEST_F(PresenceTest, StartingAgainLeavesTheOldDocumentBeforeAnnouncingTheNew)
{
    collaboration.startPresence(docA);
    collaboration.startPresence(docA);
    collaboration.startPresence(docB);
    settle();
    EXPECT_EQ(sent(), (QList<std::pair<QString, QJsonObject>>{
                          {heartbeat, onDocument(docA)}, {updatePresence, onDocument(docA)},
                          {leave, onDocument(docA)}, {heartbeat, onDocument(docA)},
                          {updatePresence, onDocument(docA)}, {leave, onDocument(docA)},
                          {heartbeat, onDocument(docB)}, {updatePresence, onDocument(docB)}}));
    EXPECT_EQ(collaboration.currentDocumentId(), docB);
}

TEST_F(PresenceTest, StopWithoutPresenceSendsNoLeave)
{
    collaboration.stopPresence();
    settle();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(collaboration.currentDocumentId());
}

// Only the first key sends isTyping true; each later one just moves the withdrawal. The last key
// falls at 225 ms and the loop ends at 250, so 25 ms have already passed: 1974 more make 1999,
// still typing, and one more reaches the two seconds.
TEST_F(PresenceTest, ABurstOfKeysReportsTypingOnceAndWithdrawsItTwoSecondsAfterTheLast)
{
    collaboration.startPresence(docA);
    for (int key = 0; key < 10; ++key) {
        collaboration.userDidType();
        advance(25ms);
    }
    const QJsonObject typing = onDocument(docA, {{QStringLiteral("isTyping"), true}});
    const QJsonObject stopped = onDocument(docA, {{QStringLiteral("isTyping"), false}});
    EXPECT_EQ(sentCount(updatePresence, typing), 1);
    advance(1'974ms);
    EXPECT_EQ(sentCount(updatePresence, stopped), 0);
    EXPECT_TRUE(collaboration.isCurrentlyTyping());
    advance(1ms);
    EXPECT_EQ(sentCount(updatePresence, stopped), 1);
    EXPECT_FALSE(collaboration.isCurrentlyTyping());
}

TEST_F(PresenceTest, TypingNeedsPresenceAndStoppingPresenceEndsItSilently)
{
    // Without a document, keys are ignored altogether: no message and no typing state.
    collaboration.userDidType();
    advance(3s);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(collaboration.isCurrentlyTyping());

    collaboration.startPresence(docA);
    collaboration.userDidType();
    collaboration.stopPresence();
    // Goes past the two seconds, so a withdrawal left pending by the stop would show up here.
    advance(3s);
    const QJsonObject stopped = onDocument(docA, {{QStringLiteral("isTyping"), false}});
    EXPECT_EQ(sentCount(updatePresence, stopped), 0);
    EXPECT_FALSE(collaboration.isCurrentlyTyping());

    collaboration.startPresence(docB);
    collaboration.userDidType();
    settle();
    // Stopping must also clear the typing state, or this first key in the new document would pass
    // for part of the old burst and go unreported.
    EXPECT_EQ(sentCount(updatePresence, onDocument(docB, {{QStringLiteral("isTyping"), true}})), 1);
}

// Caret and selection have separate delays. The selection set at 200 ms is due at 700, although
// the caret moved again at 400. That move replaces position 3, due at 500, with position 4, due at
// 900, so 3 is never sent.
TEST_F(PresenceTest, CaretAndSelectionAreReportedHalfASecondAfterTheLastChangeEachOnItsOwn)
{
    collaboration.startPresence(docA);
    collaboration.updateCursorPosition(3);
    advance(200ms);
    collaboration.updateSelection(5, 12);
    advance(200ms);
    collaboration.updateCursorPosition(4);
    advance(300ms); // the selection is due
    const QJsonObject selection = onDocument(docA, {{QStringLiteral("selectionStart"), 5.0},
                                                    {QStringLiteral("selectionEnd"), 12.0}});
    EXPECT_EQ(sentCount(updatePresence, selection), 1);
    EXPECT_EQ(sentCount(updatePresence, onDocument(docA, {{QStringLiteral("cursorPosition"), 3.0}})), 0);
    advance(200ms);
    EXPECT_EQ(sentCount(updatePresence, onDocument(docA, {{QStringLiteral("cursorPosition"), 4.0}})), 1);
    // Qt's JSON keeps no difference between 4 and 4.0, so what can go wrong on the wire is another form: a
    // text, or a tagged 64-bit integer object. Every position sent must be a plain JSON number.
    QStringList positionsSent;
    for (const BackendCall &call : backend->functionCalls()) {
        for (const QString key : {QStringLiteral("cursorPosition"), QStringLiteral("selectionStart"),
                                  QStringLiteral("selectionEnd")}) {
            if (!call.args || !call.args->contains(key))
                continue;
            positionsSent.append(key);
            EXPECT_EQ(call.args->value(key).type(), QJsonValue::Double) << qPrintable(key);
        }
    }
    // Two selection ends and one caret. Without this count the loop would also pass if it had
    // found no position at all.
    EXPECT_EQ(positionsSent.size(), 3) << qPrintable(positionsSent.join(u' '));
}

// Observes the order inside reset() through the change signals: when the user is cleared the
// document is still set, and when the document goes the user is already absent. Comparing the
// whole list also rules out a repeated signal.
TEST_F(PresenceTest, ResetOfTheSessionStopsPresenceLast)
{
    collaboration.startPresence(docA);
    settle();
    // What the user and the presence looked like at each step of the reset.
    QStringList steps;
    QObject::connect(&collaboration, &CollaborationService::currentUserIdChanged, &collaboration, [&] {
        steps.append(QStringLiteral("user cleared; document %1")
                         .arg(collaboration.currentDocumentId() ? QStringLiteral("kept") : QStringLiteral("gone")));
    });
    QObject::connect(&collaboration, &CollaborationService::currentDocumentIdChanged, &collaboration, [&] {
        steps.append(QStringLiteral("presence stopped; user %1")
                         .arg(collaboration.currentUserId() ? QStringLiteral("kept") : QStringLiteral("gone")));
    });
    collaboration.reset();
    settle();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("user cleared; document kept"),
                                  QStringLiteral("presence stopped; user gone")}));
    EXPECT_FALSE(collaboration.currentDocumentId());
    // The leave for the old document still goes out, once, even though the user was cleared before
    // it.
    EXPECT_EQ(sentCount(leave, onDocument(docA)), 1);
}

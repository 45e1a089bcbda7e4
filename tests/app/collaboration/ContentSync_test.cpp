#include "app/backend/support/ServiceFixture.h"

#include "app/collaboration/CollaborationService.h"
#include "platform/backend/BackendClientError.h"
#include "support/ManualDelayClock.h"

#include <QThreadPool>

// The shared text on a clock the tests move, over a gateway of fake clients that records every send: one send
// per pause, made on the shown version; texts from others merged with a waiting edit; failed sends kept and
// tried again.

namespace {
using namespace std::chrono_literals;

const QString doc = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString otherDoc = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002");
const QString updateContent = QStringLiteral("documents:updateSharedContent");
const QString getContent = QStringLiteral("documents:getDocumentContent");
const QString getShared = QStringLiteral("documents:getSharedDocument");
const QString changedElsewhere = QStringLiteral("Document changed elsewhere");

class ContentSyncTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        collaboration.configure(service.get(), QStringLiteral("me"));
        collaboration.setDelayClock(delays);
        collaboration.setOnRemoteContentUpdate([this](const QString &text, qint64 version) {
            shown.append({text, version});
            // The editor reports the text it was handed as a change, as a text view does.
            collaboration.sendContentUpdate(doc, text, QStringLiteral("Plan"));
        });
        collaboration.startPresence(doc);
        collaboration.startContentSync(doc, QStringLiteral("One.\n\nTwo."), 3);
        settle();
    }

    void TearDown() override
    {
        collaboration.setOnRemoteContentUpdate({});
        collaboration.stopPresence();
        settle();
        ServiceFixture::TearDown();
    }

    static void settle()
    {
        waitUntil([] { return false; }, 10ms);
    }

    void advance(std::chrono::milliseconds by)
    {
        delays.advance(by);
        settle();
    }

    /// Someone else's text is handed to the content subscription, which delivers it before anything else runs.
    void deliver(const QString &text, qint64 version)
    {
        for (const std::shared_ptr<FakeSubscription> &subscription : backend->subscriptions) {
            if (subscription->name == getContent && !subscription->released)
                subscription->values.yield(QJsonObject{{QStringLiteral("content"), text},
                                                       {QStringLiteral("version"), double(version)},
                                                       {QStringLiteral("updatedAt"), 0.0}});
        }
    }

    /// The content subscription ends: it brings no text any more.
    void endContentSubscription()
    {
        for (const std::shared_ptr<FakeSubscription> &subscription : backend->subscriptions) {
            if (subscription->name == getContent)
                subscription->values.finish();
        }
        settle();
    }

    /// Someone else's text arrives through the content subscription.
    void receive(const QString &text, qint64 version)
    {
        deliver(text, version);
        settle();
        // A text that meets a waiting one is merged on the thread pool: its end is waited for, not guessed.
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }

    /// The sends of the text so far, as their arguments (without the send's id, which sendIds gives).
    QList<QJsonObject> sends() const
    {
        QList<QJsonObject> result;
        for (QJsonObject args : sendArguments()) {
            args.remove(QStringLiteral("sendId"));
            result.append(args);
        }
        return result;
    }

    /// The ids the sends so far named.
    QStringList sendIds() const
    {
        QStringList ids;
        for (const QJsonObject &args : sendArguments())
            ids.append(args.value(QStringLiteral("sendId")).toString());
        return ids;
    }

    QList<QJsonObject> sendArguments() const
    {
        QList<QJsonObject> result;
        for (const BackendCall &call : backend->functionCalls()) {
            if (call.name == updateContent)
                result.append(call.args.value_or(QJsonObject()));
        }
        return result;
    }

    /// The document as the backend stores it, as a read of it answers.
    static QJsonObject stored(const QString &documentId, const QString &title, const QString &text, qint64 version)
    {
        return {{QStringLiteral("id"), documentId},
                {QStringLiteral("title"), title},
                {QStringLiteral("content"), text},
                {QStringLiteral("version"), double(version)},
                {QStringLiteral("createdAt"), 0.0},
                {QStringLiteral("updatedAt"), 0.0},
                {QStringLiteral("ownerId"), QStringLiteral("owner")}};
    }

    static QJsonObject send(const QString &text, qint64 baseVersion, const QString &documentId = doc,
                            const QString &title = QStringLiteral("Plan"))
    {
        return {{QStringLiteral("documentId"), documentId},
                {QStringLiteral("content"), text},
                {QStringLiteral("baseVersion"), double(baseVersion)},
                {QStringLiteral("title"), title}};
    }

    /// Opens the other document (shown at version 7) and types its text.
    void typeInOtherDocument(const QString &text)
    {
        collaboration.startContentSync(otherDoc, QStringLiteral("Other."), 7);
        collaboration.sendContentUpdate(otherDoc, text, QStringLiteral("Other"));
        settle();
    }

    void type(const QString &text) { collaboration.sendContentUpdate(doc, text, QStringLiteral("Plan")); }

    /// "Mine" typed and sent with an answer limit of 5 s, while the backend holds its answer.
    void sendWithItsAnswerHeld()
    {
        collaboration.setSendAnswerLimit(5s);
        backend->answer(updateContent, 4);
        backend->holdResults = true;
        type(QStringLiteral("Mine"));
        advance(300ms);
        ASSERT_EQ(sends().size(), 1);
    }

    ManualDelayClock delays;
    CollaborationService collaboration;
    QList<std::pair<QString, qint64>> shown;
};

struct MergeCase
{
    const char *name;
    QString mine;
    QString theirs;
    QString merged;
};

class ContentMergeTest : public ContentSyncTest, public ::testing::WithParamInterface<MergeCase>
{
};

TEST_P(ContentMergeTest, TextReceivedWhileAnEditWaitsIsMergedShownAndSentOnItsVersion)
{
    backend->answer(updateContent, 5);
    type(GetParam().mine);
    advance(100ms);
    receive(GetParam().theirs, 4);

    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{GetParam().merged, 4}}));
    EXPECT_TRUE(sends().isEmpty());
    advance(300ms);
    EXPECT_EQ(sends(), QList<QJsonObject>{send(GetParam().merged, 4)});
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    EXPECT_EQ(collaboration.lastKnownVersion(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentMergeTest,
    ::testing::Values(MergeCase{"disjoint_paragraphs", QStringLiteral("One, mine.\n\nTwo."),
                                QStringLiteral("One.\n\nTwo, theirs."), QStringLiteral("One, mine.\n\nTwo, theirs.")},
                      MergeCase{"overlapping_theirs_then_mine", QStringLiteral("One.\n\nTwo!"),
                                QStringLiteral("One.\n\nTwo?"), QStringLiteral("One.\n\nTwo? Two!")}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

struct WaitingSendCase
{
    const char *name;
    QString failure;
    /// The first send's answer was lost: it goes again first, and is refused for the newer text.
    bool lostSendGoesAgain;
};

class WaitingSendTest : public ContentSyncTest, public ::testing::WithParamInterface<WaitingSendCase>
{
};

struct FetchCase
{
    const char *name;
    std::optional<qint64> receivedFirst;
    bool editWaits;
    bool taken;
    qint64 sentOn;
};

class FetchedContentTest : public ContentSyncTest, public ::testing::WithParamInterface<FetchCase>
{
};

struct SilentSubscriptionCase
{
    const char *name;
    bool ended;
};

class SilentSubscriptionTest : public ContentSyncTest, public ::testing::WithParamInterface<SilentSubscriptionCase>
{
};

struct RevertCase
{
    const char *name;
    std::optional<QString> typedMeanwhile;
    QString shownAfterRevert;
    QString sentLast;
    qint64 sentOn;
};

class RevertTest : public ContentSyncTest, public ::testing::WithParamInterface<RevertCase>
{
};

struct SavedBeforeSharingCase
{
    const char *name;
    /// The version the user's text saved before sharing was made on (3, the shown one, is known here).
    qint64 madeOn;
    /// The text the backend holds that arrives next, and its version.
    QString arriving;
    qint64 arrivingVersion;
    /// The text sent next and the version it is sent on; none when nothing goes.
    std::optional<QString> sent;
    qint64 sentOn;
    QStringList keptApart;
    /// A version whose text the document's replica knows afterwards, and that text.
    qint64 knownVersion;
    QString knownText;
};

void PrintTo(const SavedBeforeSharingCase &row, std::ostream *out)
{
    *out << row.name;
}

class SavedBeforeSharingTest : public ContentSyncTest, public ::testing::WithParamInterface<SavedBeforeSharingCase>
{
};

} // namespace

// A text of the user's saved before the document was shared is handed to the replica when a text the backend holds
// arrives first. Made on a version whose text the replica knows, it merges with the arriving one; made on one it does
// not know, it is kept apart whole when a newer text arrives, and the text at its own version tells the replica its
// base, on which it goes out.
TEST_P(SavedBeforeSharingTest, ItIsHandedOverBeforeTheArrivingTextIsTaken)
{
    const SavedBeforeSharingCase &row = GetParam();
    const QString mine = QStringLiteral("One, mine.\n\nTwo.");
    backend->answer(updateContent, 5);
    QStringList keptApart;
    QObject::connect(&collaboration, &CollaborationService::keptApart,
                     [&](const CollaborationService::UnsentText &kept) { keptApart.append(kept.text); });
    collaboration.setUnsentTextHandOver([&](const QString &documentId) {
        collaboration.takeTextSavedBeforeSharing(documentId, mine, QStringLiteral("Plan"), row.madeOn);
    });

    receive(row.arriving, row.arrivingVersion);
    advance(CollaborationService::contentSendDelay);
    QThreadPool::globalInstance()->waitForDone();
    settle();

    EXPECT_EQ(sends(), row.sent ? QList<QJsonObject>{send(*row.sent, row.sentOn)} : QList<QJsonObject>{});
    EXPECT_EQ(keptApart, row.keptApart);
    EXPECT_EQ(collaboration.agreedText(doc, row.knownVersion), row.knownText);
    collaboration.setUnsentTextHandOver({});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SavedBeforeSharingTest,
    ::testing::Values(SavedBeforeSharingCase{"KnownBaseMerges",
                                             3,
                                             QStringLiteral("One.\n\nTwo, theirs."),
                                             4,
                                             QStringLiteral("One, mine.\n\nTwo, theirs."),
                                             4,
                                             {},
                                             4,
                                             QStringLiteral("One.\n\nTwo, theirs.")},
                      SavedBeforeSharingCase{"UnknownBaseKeptApartFromANewerText", 2,
                                             QStringLiteral("One.\n\nTwo, theirs."), 4, std::nullopt, 0,
                                             QStringList{QStringLiteral("One, mine.\n\nTwo.")}, 4,
                                             QStringLiteral("One.\n\nTwo, theirs.")},
                      SavedBeforeSharingCase{"UnknownBaseLearnedFromTheTextAtItsVersion",
                                             2,
                                             QStringLiteral("One.\n\nTwo."),
                                             2,
                                             QStringLiteral("One, mine.\n\nTwo."),
                                             2,
                                             {},
                                             2,
                                             QStringLiteral("One.\n\nTwo.")}),
    [](const ::testing::TestParamInfo<SavedBeforeSharingCase> &info) { return std::string(info.param.name); });

TEST_F(ContentSyncTest, ABurstOfEditsSendsTheLastTextOnceOnTheShownVersion)
{
    backend->answer(updateContent, 4);
    for (int key = 1; key <= 10; ++key) {
        type(QStringLiteral("One.\n\nTwo.") + QString(key, u'!'));
        advance(25ms);
    }
    advance(299ms);
    EXPECT_EQ(sends(), QList<QJsonObject>{send(QStringLiteral("One.\n\nTwo.!!!!!!!!!!"), 3)});
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    EXPECT_EQ(collaboration.lastKnownVersion(), 4);
}

TEST_F(ContentSyncTest, OwnEchoAndStaleTextsAreNotShown)
{
    backend->answer(updateContent, 4);
    type(QStringLiteral("Mine"));
    advance(300ms);
    receive(QStringLiteral("Mine"), 4);  // the user's own text coming back
    receive(QStringLiteral("Older"), 2); // older than the shown text
    EXPECT_TRUE(shown.isEmpty());

    receive(QStringLiteral("Theirs"), 5);
    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("Theirs"), 5}}));
    advance(1s);
    EXPECT_EQ(sends().size(), 1); // the handed text the editor reported back is not sent
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

TEST_F(ContentSyncTest, AFailedSendIsKeptAndTriedAgainWithGrowingPauses)
{
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
    type(QStringLiteral("Mine"));
    advance(300ms);
    EXPECT_EQ(sends().size(), 1);
    EXPECT_TRUE(collaboration.hasUnsentChanges());
    EXPECT_TRUE(collaboration.hasPendingLocalChanges());
    advance(999ms);
    EXPECT_EQ(sends().size(), 1);
    advance(1ms);
    EXPECT_EQ(sends().size(), 2);
    advance(2s);
    EXPECT_EQ(sends().size(), 3);
    advance(4s);
    EXPECT_EQ(sends().size(), 4);
    for (const QJsonObject &args : sends())
        EXPECT_EQ(args, send(QStringLiteral("Mine"), 3));
}

TEST_F(ContentSyncTest, ASendRefusedForAChangeElsewhereIsMergedWithItWhenItArrives)
{
    backend->fail(updateContent,
                  std::make_exception_ptr(BackendClientError(QStringLiteral("Document changed elsewhere"))));
    type(QStringLiteral("One, mine.\n\nTwo."));
    advance(300ms);
    EXPECT_TRUE(collaboration.hasUnsentChanges());

    receive(QStringLiteral("One.\n\nTwo, theirs."), 4);
    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("One, mine.\n\nTwo, theirs."), 4}}));
    backend->answer(updateContent, 5);
    advance(1s);
    EXPECT_EQ(sends().last(), send(QStringLiteral("One, mine.\n\nTwo, theirs."), 4));
}

// A send refused because the newer text had not reached this copy yet, or lost on a broken connection: the
// newer text coming from the backend shows it is reachable, and the edit merged into it goes out at once rather
// than after the retry pause (which would grow with every clash). A lost send goes again first, as it was, and its
// refusal says it never landed.
TEST_P(WaitingSendTest, AWaitingEditMergedWithANewerTextGoesOutAtOnce)
{
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(GetParam().failure)));
    type(QStringLiteral("One, mine.\n\nTwo."));
    advance(300ms);
    ASSERT_EQ(sends().size(), 1);
    ASSERT_TRUE(collaboration.hasUnsentChanges());
    backend->fail(updateContent, nullptr);
    backend->answer(updateContent, 5);
    if (GetParam().lostSendGoesAgain)
        backend->failOnce(updateContent, std::make_exception_ptr(BackendClientError(changedElsewhere)));
    advance(100ms);

    receive(QStringLiteral("One.\n\nTwo, theirs."), 4);

    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("One, mine.\n\nTwo, theirs."), 4}}));
    EXPECT_EQ(sends().size(), GetParam().lostSendGoesAgain ? 3 : 2);
    EXPECT_EQ(sends().last(), send(QStringLiteral("One, mine.\n\nTwo, theirs."), 4));
    EXPECT_FALSE(collaboration.hasUnsentChanges());
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    EXPECT_EQ(collaboration.lastKnownVersion(), 5);
    advance(60s);
    EXPECT_EQ(sends().size(), GetParam().lostSendGoesAgain ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingSendTest,
    ::testing::Values(WaitingSendCase{"changed_elsewhere", QStringLiteral("Document changed elsewhere"), false},
                      WaitingSendCase{"connection_lost", QStringLiteral("offline"), true}),
    [](const ::testing::TestParamInfo<WaitingSendCase> &info) { return std::string(info.param.name); });

// The editor's first fetch (version 4 here) becomes the base of the next edit unless the subscription brought a
// newer text first or an edit waits to be merged with the subscription's text; then the editor keeps what it shows.
TEST_P(FetchedContentTest, TheFirstFetchIsTheNextEditsBaseUnlessANewerTextOrAnEditCameFirst)
{
    if (GetParam().receivedFirst)
        receive(QStringLiteral("One.\n\nTwo, received."), *GetParam().receivedFirst);
    if (GetParam().editWaits)
        type(QStringLiteral("One, mine.\n\nTwo."));
    const qint64 knownBefore = collaboration.lastKnownVersion();

    EXPECT_EQ(collaboration.takeFetchedContent(doc, QStringLiteral("One.\n\nTwo, fetched."), 4), GetParam().taken);

    EXPECT_EQ(collaboration.lastKnownVersion(), GetParam().taken ? 4 : knownBefore);
    EXPECT_FALSE(collaboration.takeFetchedContent(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002"),
                                                  QStringLiteral("Other."), 9));
    backend->answer(updateContent, 9);
    type(QStringLiteral("Mine"));
    advance(300ms);
    EXPECT_EQ(sends(), QList<QJsonObject>{send(QStringLiteral("Mine"), GetParam().sentOn)});
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchedContentTest,
                         ::testing::Values(FetchCase{"newer_than_the_shown_text", std::nullopt, false, true, 4},
                                           FetchCase{"same_version_as_the_shown_text", 4, false, true, 4},
                                           FetchCase{"older_than_a_received_text", 5, false, false, 5},
                                           FetchCase{"while_an_edit_waits", std::nullopt, true, false, 3}),
                         [](const ::testing::TestParamInfo<FetchCase> &info) { return std::string(info.param.name); });

// A send of the open document refused for a newer text that its subscription does not bring (the stream ended, or
// it will not deliver that text again): the stored text is read and the edit merged into it, instead of being
// tried again on the old version for ever.
TEST_P(SilentSubscriptionTest, ASendRefusedForATextTheSubscriptionDoesNotBringIsMergedWithTheStoredText)
{
    if (GetParam().ended)
        endContentSubscription();
    backend->answer(getShared, stored(doc, QStringLiteral("Plan"), QStringLiteral("One.\n\nTwo, theirs."), 4));
    backend->failOnce(updateContent, std::make_exception_ptr(BackendClientError(changedElsewhere)));
    backend->answer(updateContent, 5);
    type(QStringLiteral("One, mine.\n\nTwo."));

    advance(300ms);

    EXPECT_TRUE(waitUntil([this] { return !collaboration.hasPendingLocalChanges(); }));

    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("One, mine.\n\nTwo, theirs."), 4}}));
    EXPECT_EQ(sends(), (QList<QJsonObject>{send(QStringLiteral("One, mine.\n\nTwo."), 3),
                                           send(QStringLiteral("One, mine.\n\nTwo, theirs."), 4)}));
    EXPECT_FALSE(collaboration.hasUnsentChanges());
    EXPECT_EQ(collaboration.lastKnownVersion(), 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentSubscriptionTest,
                         ::testing::Values(SilentSubscriptionCase{"stream_ended", true},
                                           SilentSubscriptionCase{"stream_open", false}),
                         [](const ::testing::TestParamInfo<SilentSubscriptionCase> &info) {
                             return std::string(info.param.name);
                         });

// Someone else going back to a text the user sent and saw stored is their change like any other: it is shown, and an
// edit that waits is merged with it, not taken for the user's own text coming back.
TEST_P(RevertTest, AnotherUserGoingBackToTheUsersStoredTextIsShownAndMerged)
{
    backend->answer(updateContent, 4);
    type(QStringLiteral("One.\n\nTwo. X"));
    advance(300ms);
    receive(QStringLiteral("One.\n\nTwo."), 5);
    if (GetParam().typedMeanwhile)
        type(*GetParam().typedMeanwhile);
    backend->answer(updateContent, 7);

    receive(QStringLiteral("One.\n\nTwo. X"), 6);

    EXPECT_EQ(shown.last(), std::make_pair(GetParam().shownAfterRevert, qint64(6)));
    EXPECT_EQ(collaboration.lastKnownVersion(), 6);
    advance(300ms);
    EXPECT_EQ(sends().last(), send(GetParam().sentLast, GetParam().sentOn));
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

INSTANTIATE_TEST_SUITE_P(Cases, RevertTest,
                         ::testing::Values(RevertCase{"nothing_waits", std::nullopt, QStringLiteral("One.\n\nTwo. X"),
                                                      QStringLiteral("One.\n\nTwo. X"), 3},
                                           RevertCase{"an_edit_waits", QStringLiteral("One, mine.\n\nTwo."),
                                                      QStringLiteral("One, mine.\n\nTwo. X"),
                                                      QStringLiteral("One, mine.\n\nTwo. X"), 6}),
                         [](const ::testing::TestParamInfo<RevertCase> &info) { return std::string(info.param.name); });

TEST_F(ContentSyncTest, StoppingPresenceRightAfterAnEditStillSendsIt)
{
    backend->answer(updateContent, 4);
    type(QStringLiteral("Last words"));
    collaboration.stopPresence();
    EXPECT_EQ(collaboration.lastKnownVersion(), 0);
    advance(300ms);
    EXPECT_EQ(sends(), QList<QJsonObject>{send(QStringLiteral("Last words"), 3)});
}

TEST_F(ContentSyncTest, ASendRefusedForRightsIsHandedOverOnceAndNeverTriedAgain)
{
    QList<CollaborationService::UnsentText> refused;
    QObject::connect(&collaboration, &CollaborationService::sendRefused,
                     [&](const CollaborationService::UnsentText &text) { refused.append(text); });
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(
                                     QStringLiteral("The document was not found or you may not edit it."))));
    type(QStringLiteral("Mine"));
    advance(300ms);

    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().documentId, doc);
    EXPECT_EQ(refused.first().text, QStringLiteral("Mine"));
    EXPECT_EQ(refused.first().title, QStringLiteral("Plan"));
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    EXPECT_FALSE(collaboration.hasUnsentChanges());
    advance(60s);
    EXPECT_EQ(sends().size(), 1);
}

TEST_F(ContentSyncTest, AFailedSendGoesAgainAtOnceWhenTheBackendConnectsAgain)
{
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
    type(QStringLiteral("Mine"));
    advance(300ms);
    ASSERT_TRUE(collaboration.hasUnsentChanges());
    backend->fail(updateContent, nullptr); // back online
    backend->answer(updateContent, 4);

    announceBackendConnected(*service);
    settle();

    EXPECT_EQ(sends().size(), 2);
    EXPECT_FALSE(collaboration.hasUnsentChanges());
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

TEST_F(ContentSyncTest, SendingWhatWaitsDoesNotWaitForThePause)
{
    backend->answer(updateContent, 4);
    type(QStringLiteral("Last words"));

    runTask(collaboration.sendWaiting());

    EXPECT_EQ(sends(), QList<QJsonObject>{send(QStringLiteral("Last words"), 3)});
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    runTask(collaboration.sendWaiting()); // nothing waits
    EXPECT_EQ(sends().size(), 1);
}

TEST_F(ContentSyncTest, AWaitingTextHandedOverOrDroppedAtTheSessionsEndNeverGoesOut)
{
    for (const bool handedOver : {true, false}) {
        SCOPED_TRACE(handedOver ? "handed over" : "dropped by the reset");
        backend->fail(updateContent, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
        collaboration.configure(service.get(), QStringLiteral("me"));
        collaboration.startContentSync(doc, QStringLiteral("One.\n\nTwo."), 3);
        type(QStringLiteral("Mine"));
        advance(300ms); // failed once, waits for its retry
        const qsizetype sent = sends().size();

        if (handedOver) {
            const QList<CollaborationService::UnsentText> waiting = collaboration.takeWaitingTexts();
            ASSERT_EQ(waiting.size(), 1);
            EXPECT_EQ(waiting.first().text, QStringLiteral("Mine"));
            EXPECT_EQ(waiting.first().baseVersion, 3);
            EXPECT_TRUE(collaboration.takeWaitingTexts().isEmpty());
        } else {
            collaboration.reset();
        }
        backend->answer(updateContent, 4);
        announceBackendConnected(*service);
        advance(60s);
        EXPECT_EQ(sends().size(), sent);
        EXPECT_FALSE(collaboration.hasPendingLocalChanges());
        EXPECT_FALSE(collaboration.hasUnsentChanges());
    }
}

// Each document keeps its own waiting text, base and send: opening another document inside the send pause, or
// before a slow answer came, never sends one document's text as another's, nor copies a version across.
TEST_F(ContentSyncTest, AWaitingTextGoesOutForItsOwnDocumentOnItsOwnBaseWhenAnotherIsOpened)
{
    QList<std::pair<QString, qint64>> agreed;
    QObject::connect(&collaboration, &CollaborationService::versionAgreed,
                     [&](const QString &documentId, qint64 version) {
                         agreed.append({documentId, version});
                     });
    for (const bool slowAnswer : {false, true}) {
        SCOPED_TRACE(slowAnswer ? "the answer comes after the switch" : "switched inside the pause");
        collaboration.startContentSync(doc, QStringLiteral("One.\n\nTwo."), 3);
        agreed.clear();
        backend->calls.clear();
        backend->holdResults = slowAnswer;
        backend->answer(updateContent, 4);
        type(QStringLiteral("One, mine.\n\nTwo."));
        advance(slowAnswer ? 300ms : 100ms);

        typeInOtherDocument(QStringLiteral("Other, mine."));
        backend->releaseResults();
        settle();

        EXPECT_EQ(sends(), QList<QJsonObject>{send(QStringLiteral("One, mine.\n\nTwo."), 3)});
        EXPECT_EQ(agreed, (QList<std::pair<QString, qint64>>{{doc, 4}}));
        EXPECT_EQ(collaboration.lastKnownVersion(), 7);
        backend->answer(updateContent, 8);
        advance(300ms);
        EXPECT_EQ(sends().last(), send(QStringLiteral("Other, mine."), 7, otherDoc, QStringLiteral("Other")));
        EXPECT_EQ(sends().size(), 2);
        EXPECT_EQ(collaboration.lastKnownVersion(), 8);
        EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    }
}

TEST_F(ContentSyncTest, ADocumentOpenedAgainKeepsItsUnsentTextAgainstAnOlderFetch)
{
    backend->holdResults = true;
    type(QStringLiteral("One, mine.\n\nTwo."));
    advance(300ms); // on its way to a slow backend
    typeInOtherDocument(QStringLiteral("Other, mine."));

    collaboration.startContentSync(doc, QStringLiteral("One, mine.\n\nTwo."), 3);
    EXPECT_FALSE(collaboration.takeFetchedContent(doc, QStringLiteral("One.\n\nTwo."), 3));

    backend->answer(updateContent, 4);
    backend->releaseResults();
    settle();
    EXPECT_EQ(collaboration.lastKnownVersion(), 4);
    EXPECT_EQ(sends().first(), send(QStringLiteral("One, mine.\n\nTwo."), 3));
    EXPECT_EQ(sends().last(), send(QStringLiteral("Other, mine."), 7, otherDoc, QStringLiteral("Other")));
}

// A send whose answer was lost lands all the same: its text coming back is the user's own, the base moves on to it,
// and the words typed since go out once on it instead of being merged as someone else's.
TEST_F(ContentSyncTest, TheUsersOwnTextComingBackMovesTheBaseOnInsteadOfBeingMerged)
{
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
    type(QStringLiteral("One.\n\nTwo. X"));
    advance(300ms);
    type(QStringLiteral("One.\n\nTwo. X Y"));

    receive(QStringLiteral("One.\n\nTwo. X"), 4);

    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(collaboration.lastKnownVersion(), 4);
    backend->fail(updateContent, nullptr);
    backend->answer(updateContent, 5);
    advance(300ms);
    EXPECT_EQ(sends().last(), send(QStringLiteral("One.\n\nTwo. X Y"), 4));
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

// A text written outside the editor into a document that is not open goes out on the text it was read from; refused
// for a newer text, which no subscription brings, the stored text is read and the edit merged into it.
TEST_F(ContentSyncTest, ATextOfADocumentNotOpenIsMergedWithTheStoredTextWhenRefused)
{
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(changedElsewhere)));
    backend->answer(getShared, stored(otherDoc, QStringLiteral("Notes"), QStringLiteral("Alpha.\n\nBeta, theirs."), 9));
    collaboration.sendText(otherDoc, QStringLiteral("Alpha, mine.\n\nBeta."), QStringLiteral("Notes"),
                           {QStringLiteral("Alpha.\n\nBeta."), 2});
    advance(300ms);
    EXPECT_EQ(sends().first(), send(QStringLiteral("Alpha, mine.\n\nBeta."), 2, otherDoc, QStringLiteral("Notes")));

    backend->fail(updateContent, nullptr);
    backend->answer(updateContent, 10);
    advance(1s);

    EXPECT_EQ(sends().last(),
              send(QStringLiteral("Alpha, mine.\n\nBeta, theirs."), 9, otherDoc, QStringLiteral("Notes")));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(collaboration.lastKnownVersion(), 3);
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

// A waiting edit and a newer text of someone else's that changed too much to merge at once: the user's text is handed
// over to be kept apart, the document takes theirs, and nothing of the user's goes out over it.
TEST_F(ContentSyncTest, TextsTooFarApartToMergeAreKeptApartInsteadOfMerged)
{
    QList<CollaborationService::UnsentText> keptApart;
    QObject::connect(&collaboration, &CollaborationService::keptApart,
                     [&](const CollaborationService::UnsentText &text) { keptApart.append(text); });
    collaboration.setMergeBudget(MergeBudget{2, 8});
    type(QStringLiteral("One, mine.\n\nTwo."));

    receive(QStringLiteral("1\n2\n3\n4"), 4);

    ASSERT_EQ(keptApart.size(), 1);
    EXPECT_EQ(keptApart.first().text, QStringLiteral("One, mine.\n\nTwo."));
    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("1\n2\n3\n4"), 4}}));
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    advance(60s);
    EXPECT_TRUE(sends().isEmpty());
}

// A newer text that arrives while the texts that cannot be merged are being compared is the one the document ends
// with: it is shown, and the user's next edit goes out on its version.
TEST_F(ContentSyncTest, ATextArrivingWhileTextsAreKeptApartIsShownAfterwards)
{
    collaboration.setMergeBudget(MergeBudget{2, 8});
    type(QStringLiteral("One, mine.\n\nTwo."));

    deliver(QStringLiteral("1\n2\n3\n4"), 4);
    receive(QStringLiteral("1\n2\n3\n4\n5"), 5);

    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("1\n2\n3\n4"), 4},
                                                        {QStringLiteral("1\n2\n3\n4\n5"), 5}}));
    EXPECT_EQ(collaboration.lastKnownVersion(), 5);
    backend->answer(updateContent, 6);
    type(QStringLiteral("1\n2\n3\n4\n5\n6"));
    advance(300ms);
    EXPECT_EQ(sends(), QList<QJsonObject>{send(QStringLiteral("1\n2\n3\n4\n5\n6"), 5)});
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

// A send whose answer was lost had landed, and the owner corrected it before the guest's next words went out: the
// send goes again by its id first, the backend answers the version it was stored at, and the guest's words are merged
// from it, so the sentence is there once with the correction in it.
TEST_F(ContentSyncTest, ASendWhoseAnswerWasLostIsMergedFromTheTextThatLandedWhenOthersEditedIt)
{
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
    type(QStringLiteral("One.\n\nTwo. The cat sat"));
    advance(300ms);
    type(QStringLiteral("One.\n\nTwo. The cat sat down."));
    backend->fail(updateContent, nullptr);
    backend->answer(updateContent, 4);

    receive(QStringLiteral("One.\n\nTwo. The dog sat"), 5);

    EXPECT_EQ(shown, (QList<std::pair<QString, qint64>>{{QStringLiteral("One.\n\nTwo. The dog sat down."), 5}}));
    backend->answer(updateContent, 6);
    advance(300ms);
    EXPECT_EQ(sends(), (QList<QJsonObject>{send(QStringLiteral("One.\n\nTwo. The cat sat"), 3),
                                           send(QStringLiteral("One.\n\nTwo. The cat sat"), 3),
                                           send(QStringLiteral("One.\n\nTwo. The dog sat down."), 5)}));
    EXPECT_EQ(sendIds().at(0), sendIds().at(1));
    EXPECT_NE(sendIds().at(1), sendIds().at(2));
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

// Offline the owner's text stays with the document's replica, as anyone's: it is sent on its own base once the
// backend is back, and merged there with what others wrote meanwhile instead of going another road.
TEST_F(ContentSyncTest, GoingOfflineLeavesTheWaitingTextWithItsReplica)
{
    collaboration.configure(service.get(), QStringLiteral("owner"));
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(QStringLiteral("offline"))));
    type(QStringLiteral("One, mine.\n\nTwo."));
    advance(300ms);
    ASSERT_TRUE(collaboration.hasUnsentChanges());
    EXPECT_TRUE(collaboration.holdsUnsentText(doc));
    EXPECT_EQ(collaboration.waitingTexts().size(), 1);

    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(changedElsewhere)));
    backend->answer(getShared, stored(doc, QStringLiteral("Plan"), QStringLiteral("One.\n\nTwo, theirs."), 4));
    advance(1s);
    QThreadPool::globalInstance()->waitForDone();
    backend->fail(updateContent, nullptr);
    backend->answer(updateContent, 5);
    advance(1s);
    QThreadPool::globalInstance()->waitForDone();
    settle();

    EXPECT_EQ(sends().last(), send(QStringLiteral("One, mine.\n\nTwo, theirs."), 4));
    EXPECT_FALSE(collaboration.holdsUnsentText(doc));
}

// Every change of a document's text that a writer, a merge or someone else makes reaches the body file through one
// signal, for a document not on screen as well as the shown one; only texts the editor does not show ask readers to
// read again.
TEST_F(ContentSyncTest, EveryTextOfADocumentReachesItsBodyFileThroughTheReplica)
{
    QList<std::tuple<QString, QString, qint64, bool>> changes;
    QObject::connect(&collaboration, &CollaborationService::textChanged,
                     [&](const QString &id, const QString &text, qint64 version, bool tellReaders) {
                         changes.append({id, text, version, tellReaders});
                     });
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(changedElsewhere)));
    backend->answer(getShared, stored(otherDoc, QStringLiteral("Notes"), QStringLiteral("Alpha.\n\nBeta, theirs."), 9));
    collaboration.sendText(otherDoc, QStringLiteral("Alpha, mine.\n\nBeta."), QStringLiteral("Notes"),
                           {QStringLiteral("Alpha.\n\nBeta."), 2});
    advance(300ms);
    QThreadPool::globalInstance()->waitForDone();
    settle();
    receive(QStringLiteral("One.\n\nTwo, theirs."), 4);

    using Change = std::tuple<QString, QString, qint64, bool>;
    EXPECT_EQ(changes, (QList<Change>{{otherDoc, QStringLiteral("Alpha, mine.\n\nBeta."), 2, false},
                                      {otherDoc, QStringLiteral("Alpha, mine.\n\nBeta, theirs."), 9, true},
                                      {doc, QStringLiteral("One.\n\nTwo, theirs."), 4, false}}));
}

// While the user's text differs from the backend's its base is announced, with the send on its way, whenever either
// changes; once the backend holds the text, the base is let go.
TEST_F(ContentSyncTest, TheBaseOfAnUnsentTextIsAnnouncedUntilTheBackendHoldsIt)
{
    QStringList events;
    QObject::connect(
        &collaboration, &CollaborationService::unsentBaseChanged,
        [&](const QString &, const CollaborationService::AgreedText &base, const CollaborationService::SentText &sent) {
            events.append(QStringLiteral("keep %1 %2").arg(base.version).arg(sent.text));
        });
    QObject::connect(&collaboration, &CollaborationService::unsentBaseCleared,
                     [&](const QString &) { events.append(QStringLiteral("clear")); });
    backend->answer(updateContent, 5);
    type(QStringLiteral("One, mine.\n\nTwo."));
    type(QStringLiteral("One, mine!\n\nTwo."));
    receive(QStringLiteral("One.\n\nTwo, theirs."), 4);
    advance(300ms);

    EXPECT_EQ(events, (QStringList{QStringLiteral("keep 3 "), QStringLiteral("keep 4 "),
                                   QStringLiteral("keep 4 One, mine!\n\nTwo, theirs."), QStringLiteral("clear")}));
}

// A text a crash or a quit left unsent, with the send that may have reached the backend: that send goes again by its
// id first; stored before, it is answered with its version, and the newer words are sent on it and merged once with
// what someone wrote since.
TEST_F(ContentSyncTest, ARestoredTextGoesAgainByItsSendIdAndIsMergedOnce)
{
    backend->answer(updateContent, 5);
    collaboration.restoreUnsentText(otherDoc, QStringLiteral("Alpha. The cat sat down."), {QStringLiteral("Alpha."), 4},
                                    {QStringLiteral("S1"), QStringLiteral("Alpha. The cat sat")});
    settle();
    backend->failOnce(updateContent, std::make_exception_ptr(BackendClientError(changedElsewhere)));
    backend->answer(getShared, stored(otherDoc, QStringLiteral("Notes"), QStringLiteral("Alpha. The dog sat"), 6));
    backend->answer(updateContent, 7);
    advance(300ms);
    QThreadPool::globalInstance()->waitForDone();
    settle();
    advance(1s);

    const auto untitled = [](QJsonObject args) {
        args.remove(QStringLiteral("title"));
        return args;
    };
    EXPECT_EQ(sends(), (QList<QJsonObject>{untitled(send(QStringLiteral("Alpha. The cat sat"), 4, otherDoc)),
                                           untitled(send(QStringLiteral("Alpha. The cat sat down."), 5, otherDoc)),
                                           untitled(send(QStringLiteral("Alpha. The dog sat down."), 6, otherDoc))}));
    EXPECT_EQ(sendIds().first(), QStringLiteral("S1"));
    EXPECT_FALSE(collaboration.holdsUnsentText(otherDoc));
}

namespace {
struct AnswerCase
{
    const char *name;
    QString failure;
    /// What the user is told the backend will never take (none: the send is tried again).
    std::optional<QString> refusal;
    /// What the session's state becomes (none: it is left as it was).
    std::optional<QString> session;
};

class SendAnswerTest : public ContentSyncTest, public ::testing::WithParamInterface<AnswerCase>
{
};
} // namespace

// Every answer ends a send: a refusal of the text itself ends it for good with the text kept and the user told, until
// the user changes the text; a lost answer (or a session the backend does not take) leaves it to go again.
TEST_P(SendAnswerTest, ARefusalOfTheTextEndsTheSendAndKeepsTheText)
{
    const AnswerCase &row = GetParam();
    QStringList refusals;
    QStringList sessions;
    QObject::connect(&collaboration, &CollaborationService::sendRefusalChanged,
                     [&](const QString &documentId, const QString &refusal) {
                         EXPECT_EQ(documentId, doc);
                         refusals.append(refusal);
                     });
    QObject::connect(&collaboration, &CollaborationService::sessionRefusalChanged,
                     [&](const QString &failure) { sessions.append(failure); });
    backend->fail(updateContent, std::make_exception_ptr(BackendClientError(row.failure)));
    type(QStringLiteral("Mine"));
    advance(300ms);
    advance(60s);

    EXPECT_TRUE(collaboration.holdsText(doc));
    EXPECT_TRUE(collaboration.holdsUnsentText(doc)) << "the text stays with its replica";
    EXPECT_EQ(sessions, row.session ? QStringList{*row.session} : QStringList()) << "once, however often it went";
    if (!row.refusal) {
        EXPECT_TRUE(refusals.isEmpty());
        EXPECT_GT(sends().size(), 2);
        EXPECT_TRUE(collaboration.hasUnsentChanges());
        return;
    }
    EXPECT_EQ(refusals, QStringList{*row.refusal});
    EXPECT_EQ(sends().size(), 1) << "never sent again as it is";
    EXPECT_FALSE(collaboration.hasUnsentChanges());

    // Others' texts are no longer held behind it.
    receive(QStringLiteral("One.\n\nTwo.\n\nTheirs."), 4);
    EXPECT_EQ(collaboration.lastKnownVersion(), 4);
    EXPECT_EQ(sends().size(), 1);

    backend->fail(updateContent, nullptr);
    backend->answer(updateContent, 5);
    type(QStringLiteral("Mine, shorter"));
    advance(300ms);
    EXPECT_EQ(refusals, (QStringList{*row.refusal, QString()}));
    EXPECT_EQ(sends().size(), 2);
    EXPECT_EQ(sends().last(), send(QStringLiteral("Mine, shorter"), 4));
    EXPECT_FALSE(collaboration.holdsUnsentText(doc));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SendAnswerTest,
    ::testing::Values(AnswerCase{"TooLong", QStringLiteral("The document is too long."),
                                 QStringLiteral("The document is too long."), std::nullopt},
                      AnswerCase{
                          "TitlePastItsLimit",
                          QStringLiteral("documents:updateSharedContent: argument \"title\" is larger than 1 KiB"),
                          QStringLiteral("argument \"title\" is larger than 1 KiB"), std::nullopt},
                      AnswerCase{"OwnersStoragePastItsLimit",
                                 QStringLiteral("Storage limit reached: your documents take 20 bytes of 25 bytes, and "
                                                "this one needs 8 bytes more."),
                                 QStringLiteral("Storage limit reached: your documents take 20 bytes of 25 bytes, and "
                                                "this one needs 8 bytes more."),
                                 std::nullopt},
                      AnswerCase{"ConnectionLost", QStringLiteral("The connection to the backend was lost (closed)"),
                                 std::nullopt, std::nullopt},
                      AnswerCase{"SessionRefused", QStringLiteral("The backend refused the session: signed out"),
                                 std::nullopt, QStringLiteral("The backend refused the session: signed out")}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// A send whose answer does not come within the limit (a half-open connection) counts as lost: it goes again as it
// was, by its id, and the late answer of the first changes nothing.
TEST_F(ContentSyncTest, ASendUnansweredWithinTheLimitGoesAgainByItsId)
{
    ASSERT_NO_FATAL_FAILURE(sendWithItsAnswerHeld());
    advance(4s);
    EXPECT_FALSE(collaboration.hasUnsentChanges()) << "within the limit its answer is waited for";
    advance(1s);
    ASSERT_TRUE(collaboration.hasUnsentChanges()) << "still waiting for its answer";

    backend->holdResults = false;
    advance(1s);
    EXPECT_EQ(sends().size(), 2);
    EXPECT_EQ(sendIds().first(), sendIds().last());
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    backend->releaseResults();
    settle();
    EXPECT_EQ(collaboration.lastKnownVersion(), 4);
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
}

// Past the limit the send waits for its retry; its answer, coming late all the same, still says what became of it:
// the send ends there, and no retry goes.
TEST_F(ContentSyncTest, AnAnswerPastTheLimitBeforeTheRetryEndsTheSend)
{
    ASSERT_NO_FATAL_FAILURE(sendWithItsAnswerHeld());
    advance(5s);
    ASSERT_TRUE(collaboration.hasUnsentChanges());

    backend->releaseResults();
    settle();
    EXPECT_FALSE(collaboration.hasUnsentChanges());
    EXPECT_FALSE(collaboration.hasPendingLocalChanges());
    EXPECT_EQ(collaboration.lastKnownVersion(), 4);
    advance(CollaborationService::longestResendDelay);
    EXPECT_EQ(sends().size(), 1);
}

// A document closed in the editor is held while its text waits, and no longer once the backend stored it: the
// documents list then keeps its record as any other.
TEST_F(ContentSyncTest, AClosedDocumentIsHeldOnlyUntilItsWaitingTextIsStored)
{
    backend->answer(updateContent, 4);
    type(QStringLiteral("Last words"));
    collaboration.stopPresence();
    EXPECT_TRUE(collaboration.holdsText(doc)) << "its text waits";
    advance(300ms);
    EXPECT_EQ(sends().size(), 1);
    EXPECT_FALSE(collaboration.holdsText(doc));
}

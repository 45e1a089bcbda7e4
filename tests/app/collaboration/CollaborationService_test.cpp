/*
 * Drives a CollaborationService through a ConvexService with fake clients and compares the
 * recorded calls, the stored lists and the emitted signals with what is expected. Tests of failing
 * reads mostly fill the lists from the main backend first and then configure the same service with
 * a second backend, so that a kept list can be told from one that was never filled. Operations,
 * failing loads and permission queries are tables of cases run by parameterised tests. Reads left
 * open have to end before their gateway is destroyed.
 */
#include "app/backend/support/ServiceFixture.h"

#include "app/collaboration/CollaborationError.h"
#include "app/collaboration/CollaborationService.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>

// The service over a scripted backend: what it sends, in which order it reloads, and what its lists,
// isLoading and error do when reads fail or exceed their time limit.

namespace {
// The capital letters matter: ids are compared with their case, and the permission queries use
// lower-case forms of docB and docF that must match nothing.
const QString docA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString docB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
const QString docC = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");
const QString docD = QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004");
const QString docE = QStringLiteral("EEEEEEEE-0000-4000-8000-000000000005");
const QString docF = QStringLiteral("FFFFFFFF-0000-4000-8000-000000000006");
// Scripts are found by the exact function name, so these must equal the names the service sends; a
// read under another name would get no answer and run into its time limit.
const QString getSharedByMe = QStringLiteral("sharing:getSharedByMe");
const QString getSharedWithMe = QStringLiteral("sharing:getSharedWithMe");
const QString getPendingInvitations = QStringLiteral("sharing:getPendingInvitations");
const QString getCollaborators = QStringLiteral("sharing:getCollaborators");

// Count and time are fixed, so two loads of the same entry give equal lists; the test that equal
// lists do not notify relies on this.
QJsonObject byMeEntry(const QString &documentId)
{
    return {{QStringLiteral("documentId"), documentId},
            {QStringLiteral("title"), QStringLiteral("Mine")},
            {QStringLiteral("collaboratorCount"), 1},
            {QStringLiteral("updatedAt"), 1'700'000'000'000.0}};
}

// The permission is raw text, so a test can also send a level that DocumentPermission does not
// have, such as "admin".
QJsonObject withMeEntry(const QString &documentId, const QString &permission)
{
    return {{QStringLiteral("documentId"), documentId},
            {QStringLiteral("title"), QStringLiteral("Theirs")},
            {QStringLiteral("ownerName"), QStringLiteral("Ann")},
            {QStringLiteral("permission"), permission},
            {QStringLiteral("updatedAt"), 1'700'000'000'000.0}};
}

// Invitations carry documentTitle and invitedAt where the shared lists carry title and updatedAt.
QJsonObject invitationEntry(const QString &documentId)
{
    return {{QStringLiteral("documentId"), documentId},
            {QStringLiteral("documentTitle"), QStringLiteral("Invited")},
            {QStringLiteral("ownerName"), QStringLiteral("Ann")},
            {QStringLiteral("permission"), QStringLiteral("write")},
            {QStringLiteral("invitedAt"), 1'700'000'000'000.0}};
}

// The owner stands beside the collaborators array, not in it, so a load of this answer is expected
// to give one collaborator.
QJsonObject collaboratorList(const QString &email)
{
    const QJsonObject owner{{QStringLiteral("userId"), QStringLiteral("user_owner")},
                            {QStringLiteral("email"), QStringLiteral("owner@example.com")},
                            {QStringLiteral("isOwner"), true}};
    const QJsonObject person{{QStringLiteral("id"), QStringLiteral("entry-1")},
                             {QStringLiteral("email"), email},
                             {QStringLiteral("permission"), QStringLiteral("read")},
                             {QStringLiteral("status"), QStringLiteral("pending")},
                             {QStringLiteral("invitedAt"), 1'700'000'000'000.0}};
    return {{QStringLiteral("owner"), owner}, {QStringLiteral("collaborators"), QJsonArray{person}}};
}

// Wrapped in an exception_ptr so that the fake backend can store the error and throw it again for
// each call, with its type and message kept.
std::exception_ptr refusal(const QString &message)
{
    return std::make_exception_ptr(BackendClientError(message));
}

/// The names of the backend functions called, in order (logins left out).
QStringList functionNames(const FakeBackend &backend)
{
    QStringList names;
    for (const BackendCall &call : backend.functionCalls())
        names.append(call.name);
    return names;
}

/// Ends the reads the backend never answered, so that the calls left running finish while their service
/// still exists.
void endOpenReads(FakeBackend &backend)
{
    for (const std::shared_ptr<FakeSubscription> &subscription : backend.subscriptions)
        subscription->values.finish();
    // The condition does not come true, so this waits out the full 20 ms, which gives the reads
    // just ended time to unwind.
    waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

/// A second scripted backend with its own ConvexService, for reads that fail or never answer after the
/// main backend filled the lists. Reads left open are ended before the service goes.
struct OtherBackend
{
    // A destructor's body runs before the members are destroyed, so the gateway still exists while
    // the reads end.
    ~OtherBackend() { endOpenReads(*backend); }

    // The order of these members matters: the connector is built from the backend and the gateway
    // from the connector, and they are destroyed in reverse.
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    FakeConnector connector{backend};
    std::shared_ptr<ConvexService> service = makeTestGateway(QStringLiteral("local:other"), connector);
};

/// One sharing operation, called for docA.
struct Operation
{
    const char *name;
    // Takes the service as an argument so that the same operation can also be run on one without a
    // backend.
    std::function<QCoro::Task<void>(CollaborationService &)> call;
    QString mutation;
    QStringList reloads; ///< the reads that follow a success, in order
    // googletest finds this function by argument-dependent lookup and prints the case's name when
    // a test fails, where it would otherwise print raw bytes.
    friend void PrintTo(const Operation &o, std::ostream *out) { *out << o.name; }
};

// Stands before operations because objects in one file are initialised in the order they are
// written, and the table below copies this list.
const QStringList sharedLists{getSharedByMe, getSharedWithMe};

// The order within reloads is part of the expectation: inviteCollaborator reads the shared lists
// before the collaborators, removeCollaborator the other way round. updatePermission leaves the
// shared lists alone, and declineInvitation reads the pending invitations and nothing else. A
// change to the order in the service needs the same change here.
const std::vector<Operation> operations{
    {"inviteCollaborator",
     [](CollaborationService &s) {
         return s.inviteCollaborator(docA, QStringLiteral(" Bo@Example.com"), DocumentPermission::write);
     },
     QStringLiteral("sharing:inviteCollaborator"), sharedLists + QStringList{getCollaborators}},
    {"updatePermission",
     [](CollaborationService &s) {
         return s.updatePermission(docA, QStringLiteral("entry-1"), DocumentPermission::manage);
     },
     QStringLiteral("sharing:updateCollaboratorPermission"),
     {getCollaborators}},
    {"removeCollaborator",
     [](CollaborationService &s) { return s.removeCollaborator(docA, QStringLiteral("entry-1")); },
     QStringLiteral("sharing:removeCollaborator"), QStringList{getCollaborators} + sharedLists},
    {"stopSharing", [](CollaborationService &s) { return s.stopSharing(docA); }, QStringLiteral("sharing:stopSharing"),
     sharedLists},
    {"leaveDocument", [](CollaborationService &s) { return s.leaveDocument(docA); },
     QStringLiteral("sharing:leaveDocument"), sharedLists},
    {"acceptInvitation", [](CollaborationService &s) { return s.acceptInvitation(docA); },
     QStringLiteral("sharing:acceptInvitation"), QStringList{getPendingInvitations} + sharedLists},
    {"declineInvitation",
     [](CollaborationService &s) { return s.declineInvitation(docA); },
     QStringLiteral("sharing:declineInvitation"),
     {getPendingInvitations}},
};

/// A collaboration service over a ConvexService of fake clients that answer every sharing read with an
/// empty list unless a test scripts otherwise.
class CollaborationServiceTest : public ServiceFixture
{
protected:
    // Kept short because each case with an unanswered read waits for this limit to pass.
    static constexpr std::chrono::milliseconds readLimit{30};

    void SetUp() override
    {
        // A subscription without a script stays open and silent, so a read missing here would end
        // in a timeout and not in an empty list.
        for (const QString &read : {getSharedByMe, getSharedWithMe, getPendingInvitations})
            backend->answer(read, QJsonArray());
        // JSON null still counts as an answer, since the script then holds a value; leaving the
        // value unset would keep the read waiting.
        backend->answer(getCollaborators, QJsonValue());
        collaboration.setFetchTimeout(readLimit);
        collaboration.configure(service.get(), QStringLiteral("user_me"));
    }

    /// Fills the shared lists: docA is owned and also listed as shared with read; docB write, docC read,
    /// docD manage, docE a level the app does not know; docF's entry holds its id in lower case.
    void loadPermissionLists()
    {
        // These replace the empty answers from SetUp and stay scripted, so a later reload from
        // this backend reads the same entries again.
        backend->answer(getSharedByMe, QJsonArray{byMeEntry(docA)});
        backend->answer(getSharedWithMe, QJsonArray{withMeEntry(docA, QStringLiteral("read")),
                                                    withMeEntry(docB, QStringLiteral("write")),
                                                    withMeEntry(docC, QStringLiteral("read")),
                                                    withMeEntry(docD, QStringLiteral("manage")),
                                                    withMeEntry(docE, QStringLiteral("admin")),
                                                    withMeEntry(docF.toLower(), QStringLiteral("write"))});
        runTask(collaboration.loadSharedDocuments());
    }

    CollaborationService collaboration;
};

// Runs each test below once for every entry of operations, which GetParam() returns.
class SharingOperations : public CollaborationServiceTest, public ::testing::WithParamInterface<Operation>
{
};

TEST_P(SharingOperations, WithoutBackendThrowNotConfiguredAndTouchNothing)
{
    CollaborationService unconfigured;
    QSignalSpy loading(&unconfigured, &CollaborationService::isLoadingChanged);

    try {
        runTask(GetParam().call(unconfigured));
        // Reached when the call succeeds. By default FAIL records the failure and returns instead
        // of throwing, so the catch below does not hide it.
        FAIL() << "no failure";
    } catch (const CollaborationError &error) {
        EXPECT_EQ(error, CollaborationError(CollaborationError::Kind::notConfigured));
        EXPECT_EQ(error.message(), QStringLiteral("Collaboration service not configured"));
    }
    EXPECT_FALSE(unconfigured.isLoading());
    // The check of isLoading() above would miss a switch to true and back; the spy shows that
    // there was none.
    EXPECT_TRUE(loading.isEmpty());
    EXPECT_TRUE(backend->calls.isEmpty());
}

TEST_P(SharingOperations, SendTheirCallThenReloadInOrder)
{
    runTask(GetParam().call(collaboration));

    // The whole list is compared, so a missing, doubled or swapped reload fails. For
    // acceptInvitation it holds four names: the mutation, the pending invitations, the documents
    // shared by the user and those shared with the user.
    EXPECT_EQ(functionNames(*backend), QStringList{GetParam().mutation} + GetParam().reloads);
    const QJsonObject args = backend->functionCalls().first().args.value_or(QJsonObject());
    EXPECT_EQ(args.value(QStringLiteral("documentId")).toString(), docA);
    // Operations that do not reload the collaborators pass through this loop without a check.
    for (const BackendCall &call : backend->functionCalls()) {
        if (call.name == getCollaborators) {
            EXPECT_EQ(call.args.value_or(QJsonObject()).value(QStringLiteral("documentId")).toString(), docA);
        }
    }
    EXPECT_FALSE(collaboration.isLoading());
}

TEST_P(SharingOperations, PassARefusalOnUnchangedAndReloadNothing)
{
    backend->fail(GetParam().mutation, refusal(QStringLiteral("No such document.")));
    QSignalSpy errors(&collaboration, &CollaborationService::errorChanged);

    // The refusal must arrive with its own type and text; wrapped in a CollaborationError it would
    // miss the catch and fail the test.
    try {
        runTask(GetParam().call(collaboration));
        FAIL() << "no failure";
    } catch (const BackendClientError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No such document."));
    }
    EXPECT_EQ(functionNames(*backend), QStringList{GetParam().mutation});
    EXPECT_FALSE(collaboration.isLoading());
    // error() is for failed loads. The failure of an operation goes to its caller and is not
    // recorded there as well.
    EXPECT_FALSE(collaboration.error());
    EXPECT_TRUE(errors.isEmpty());
}

// With the empty prefix a test is called, for example,
// SharingOperations.SendTheirCallThenReloadInOrder/stopSharing. The last part is the case's name,
// which must therefore be unique in the table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, SharingOperations, ::testing::ValuesIn(operations),
                         [](const ::testing::TestParamInfo<Operation> &info) { return std::string(info.param.name); });

TEST_F(CollaborationServiceTest, InvitationSendsTextsAsGivenAndStaysLoadingThroughItsReloads)
{
    // Both lists start empty, so these answers change each of them once during the reloads, and
    // each signal fires once.
    backend->answer(getSharedByMe, QJsonArray{byMeEntry(docA)});
    backend->answer(getCollaborators, collaboratorList(QStringLiteral("bo@example.com")));
    QList<bool> loadingAtChange;
    // Reads the loading state at the moment a list changes, which a check after the operation
    // could not show.
    const auto note = [&] { loadingAtChange.append(collaboration.isLoading()); };
    QObject::connect(&collaboration, &CollaborationService::sharedByMeChanged, note);
    QObject::connect(&collaboration, &CollaborationService::currentCollaboratorsChanged, note);
    QSignalSpy loading(&collaboration, &CollaborationService::isLoadingChanged);

    runTask(collaboration.inviteCollaborator(docA, QStringLiteral(" Bo@Example.com"), DocumentPermission::write));

    const QJsonObject args = backend->functionCalls().first().args.value_or(QJsonObject());
    // The address goes out with its leading space and capitals; the lower-case one checked further
    // down comes from the backend's answer.
    EXPECT_EQ(args.value(QStringLiteral("email")).toString(), QStringLiteral(" Bo@Example.com"));
    EXPECT_EQ(args.value(QStringLiteral("permission")).toString(), QStringLiteral("write"));
    EXPECT_EQ(loadingAtChange, (QList<bool>{true, true})); // shared list first, then the collaborators
    // One change to true and one back to false: the loads inside the operation must not switch the
    // state off and on in between.
    EXPECT_EQ(loading.size(), 2);
    EXPECT_FALSE(collaboration.isLoading());
    ASSERT_EQ(collaboration.currentCollaborators().size(), 1);
    EXPECT_EQ(collaboration.currentCollaborators().first().email, QStringLiteral("bo@example.com"));
}

// The table of operations checks just the document id of each mutation; this covers the other
// arguments of a permission change.
TEST_F(CollaborationServiceTest, PermissionChangeSendsTheLevelsRawText)
{
    runTask(collaboration.updatePermission(docA, QStringLiteral("entry-1"), DocumentPermission::read));

    const QJsonObject args = backend->functionCalls().first().args.value_or(QJsonObject());
    EXPECT_EQ(args.value(QStringLiteral("collaboratorUserId")).toString(), QStringLiteral("entry-1"));
    EXPECT_EQ(args.value(QStringLiteral("permission")).toString(), QStringLiteral("read"));
}

TEST_F(CollaborationServiceTest, LoadsWithoutBackendChangeNothing)
{
    CollaborationService unconfigured;
    QSignalSpy errors(&unconfigured, &CollaborationService::errorChanged);

    // Unlike the operations, which throw notConfigured, these loads return normally; an exception
    // would come out of runTask and fail the test.
    runTask(unconfigured.refresh());
    runTask(unconfigured.loadCollaborators(docA));

    EXPECT_TRUE(backend->calls.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(unconfigured.error());
}

/// What each of the two shared-list reads does in one load.
enum class Read { answers, fails, neverAnswers };

struct SharedLoadCase
{
    const char *name;
    Read byMe;
    Read withMe;
    // The text error() must hold after the load.
    QString error;
    friend void PrintTo(const SharedLoadCase &c, std::ostream *out) { *out << c.name; }
};

class FailingSharedLoad : public CollaborationServiceTest, public ::testing::WithParamInterface<SharedLoadCase>
{
protected:
    /// A second backend scripted for the case; the service is pointed at it after its lists were filled.
    void script(FakeBackend &other, const QString &read, Read behaviour, const QString &message)
    {
        // neverAnswers scripts nothing, which leaves the subscription open until the time limit
        // ends the wait. The docC entry differs from what the lists held before, so a load that
        // stored one half of its result would be noticed.
        if (behaviour == Read::answers)
            other.answer(read, QJsonArray{byMeEntry(docC)});
        else if (behaviour == Read::fails)
            other.fail(read, refusal(message));
    }
};

TEST_P(FailingSharedLoad, KeepsBothListsAndRecordsTheFailure)
{
    // The lists have to be filled from the main backend before the service is pointed at the other
    // one, or there would be nothing to keep.
    loadPermissionLists();
    const QList<SharedDocumentInfo> byMe = collaboration.sharedByMe();
    const QList<SharedDocumentInfo> withMe = collaboration.sharedWithMe();
    OtherBackend other;
    script(*other.backend, getSharedByMe, GetParam().byMe, QStringLiteral("first read refused"));
    script(*other.backend, getSharedWithMe, GetParam().withMe, QStringLiteral("second read refused"));
    collaboration.configure(other.service.get(), QStringLiteral("user_me"));
    // The spies start after configure(), so they count the signals of the load alone.
    QSignalSpy byMeChanges(&collaboration, &CollaborationService::sharedByMeChanged);
    QSignalSpy withMeChanges(&collaboration, &CollaborationService::sharedWithMeChanged);

    runTask(collaboration.loadSharedDocuments());

    EXPECT_EQ(collaboration.error(), std::optional<QString>(GetParam().error));
    // The two lists are stored together or not at all. In secondRefused the first read answers
    // with docC, yet sharedByMe must still hold docA.
    EXPECT_EQ(collaboration.sharedByMe(), byMe);
    EXPECT_EQ(collaboration.sharedWithMe(), withMe);
    EXPECT_TRUE(byMeChanges.isEmpty());
    EXPECT_TRUE(withMeChanges.isEmpty());
}

// Where both reads go wrong, the first read's text is expected: its refusal is reported over the
// second's refusal and also over the second's timeout.
INSTANTIATE_TEST_SUITE_P(, FailingSharedLoad,
                         ::testing::Values(SharedLoadCase{"secondExceedsItsLimit", Read::answers, Read::neverAnswers,
                                                          QStringLiteral("Operation timed out")},
                                           SharedLoadCase{"firstExceedsItsLimit", Read::neverAnswers, Read::answers,
                                                          QStringLiteral("Operation timed out")},
                                           SharedLoadCase{"secondRefused", Read::answers, Read::fails,
                                                          QStringLiteral("second read refused")},
                                           SharedLoadCase{"firstRefusedWinsOverTheSecond", Read::fails, Read::fails,
                                                          QStringLiteral("first read refused")},
                                           SharedLoadCase{"firstRefusedWhileSecondHangs", Read::fails,
                                                          Read::neverAnswers, QStringLiteral("first read refused")}),
                         [](const ::testing::TestParamInfo<SharedLoadCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CollaborationServiceTest, BothSharedReadsStartBeforeEitherIsAwaited)
{
    OtherBackend other; // answers neither read
    collaboration.configure(other.service.get(), std::nullopt);

    // The task is kept in a variable and not yet run to its end, so that the calls can be watched
    // while it is under way.
    auto load = collaboration.loadSharedDocuments();
    // Nothing answers, so a second read that waited for the first would start after the full limit
    // of 30 ms. Waiting for half of it, 15 ms, tells the two orders apart.
    ASSERT_TRUE(waitUntil([&] { return other.backend->functionCalls().size() == 2; }, readLimit / 2));
    EXPECT_EQ(functionNames(*other.backend), sharedLists);
    // Lets the load run into its timeouts before the gateway it uses is destroyed at the end of
    // the test.
    runTask(std::move(load));
}

TEST_F(CollaborationServiceTest, FailedInvitationAndCollaboratorLoadsKeepTheirListsAndRecordTheFailure)
{
    backend->answer(getPendingInvitations, QJsonArray{invitationEntry(docA)});
    backend->answer(getCollaborators, collaboratorList(QStringLiteral("bo@example.com")));
    runTask(collaboration.loadPendingInvitations());
    runTask(collaboration.loadCollaborators(docA));
    OtherBackend other;
    other.backend->fail(getPendingInvitations, refusal(QStringLiteral("invitations refused")));
    other.backend->fail(getCollaborators, refusal(QStringLiteral("collaborators refused")));
    collaboration.configure(other.service.get(), std::nullopt);

    runTask(collaboration.loadPendingInvitations());
    EXPECT_EQ(collaboration.error(), std::optional<QString>(QStringLiteral("invitations refused")));
    // Asked for docB while the list holds docA's collaborator: a failed load keeps the old list
    // even when it was for another document. Its error replaces the one recorded just before.
    runTask(collaboration.loadCollaborators(docB));
    EXPECT_EQ(collaboration.error(), std::optional<QString>(QStringLiteral("collaborators refused")));

    ASSERT_EQ(collaboration.pendingInvitations().size(), 1);
    EXPECT_EQ(collaboration.pendingInvitations().first().documentId, docA);
    EXPECT_EQ(collaboration.currentCollaborators().size(), 1);
}

TEST_F(CollaborationServiceTest, ErrorStaysAfterALaterSuccessfulLoad)
{
    OtherBackend other;
    other.backend->fail(getPendingInvitations, refusal(QStringLiteral("invitations refused")));
    collaboration.configure(other.service.get(), std::nullopt);
    runTask(collaboration.loadPendingInvitations());
    // Changing the gateway does not clear the error either, as the check after the load shows.
    collaboration.configure(service.get(), std::nullopt);
    // Started after the failure was recorded, so an empty spy means the error was not cleared and
    // set again during the load.
    QSignalSpy errors(&collaboration, &CollaborationService::errorChanged);

    runTask(collaboration.loadSharedDocuments());

    EXPECT_EQ(collaboration.error(), std::optional<QString>(QStringLiteral("invitations refused")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CollaborationServiceTest, IsOfflineFollowsTheConfiguredGatewayAndNotifiesOnlyChanges)
{
    using State = BackendClient::ConnectionState;
    // The fake client does not change its state by itself and reports connected whenever asked, so
    // the test emits the client's signal in its place.
    const std::shared_ptr<BackendClient> client = gatewayClerkClient(*service);
    QSignalSpy changes(&collaboration, &CollaborationService::isOfflineChanged);

    // The way to the first connection is no loss; a loss after it is.
    Q_EMIT client->connectionStateChanged(State::connecting);
    Q_EMIT client->connectionStateChanged(State::connected);
    EXPECT_FALSE(collaboration.isOffline());
    EXPECT_TRUE(changes.isEmpty());
    Q_EMIT client->connectionStateChanged(State::disconnected);
    EXPECT_TRUE(collaboration.isOffline());
    Q_EMIT client->connectionStateChanged(State::connecting);
    // Trying again is not yet a connection: the service stays offline and sends no second notice.
    EXPECT_TRUE(collaboration.isOffline());
    EXPECT_EQ(changes.size(), 1);

    // Another gateway, which has lost nothing, and then none: the value is theirs, and a lost gateway no longer
    // counts.
    OtherBackend other;
    collaboration.configure(other.service.get(), QStringLiteral("user_me"));
    EXPECT_FALSE(collaboration.isOffline());
    // The switch to a gateway that is online turns the value from true to false, which is the
    // second change.
    EXPECT_EQ(changes.size(), 2);
    // The first gateway recovers and is lost again while it is not the configured one. Neither
    // this nor the switch to no gateway changes the value, so the count stays at 2.
    Q_EMIT client->connectionStateChanged(State::connected);
    Q_EMIT client->connectionStateChanged(State::disconnected);
    collaboration.configure(nullptr, std::nullopt);
    EXPECT_FALSE(collaboration.isOffline());
    EXPECT_EQ(changes.size(), 2);

    // Back to the first gateway while it is offline.
    collaboration.configure(service.get(), QStringLiteral("user_me"));
    // No signal was emitted since the switch back: configure() itself takes over the gateway's
    // state, including a loss that happened while the service was not listening to it, and reports
    // it as the third change.
    EXPECT_TRUE(collaboration.isOffline());
    EXPECT_EQ(changes.size(), 3);
    Q_EMIT client->connectionStateChanged(State::connected);
    EXPECT_FALSE(collaboration.isOffline());
    EXPECT_EQ(changes.size(), 4);
}

TEST_F(CollaborationServiceTest, StoringEqualListsDoesNotNotify)
{
    backend->answer(getPendingInvitations, QJsonArray{invitationEntry(docA)});
    backend->answer(getCollaborators, collaboratorList(QStringLiteral("bo@example.com")));
    // Together with the two loads below this fills all four lists before the spies start, so the
    // first, real changes are not counted.
    loadPermissionLists();
    runTask(collaboration.loadPendingInvitations());
    runTask(collaboration.loadCollaborators(docA));
    QSignalSpy byMe(&collaboration, &CollaborationService::sharedByMeChanged);
    QSignalSpy withMe(&collaboration, &CollaborationService::sharedWithMeChanged);
    QSignalSpy invitations(&collaboration, &CollaborationService::pendingInvitationsChanged);
    QSignalSpy collaborators(&collaboration, &CollaborationService::currentCollaboratorsChanged);

    // The scripts are unchanged, so the lists are read again with equal content; a signal must
    // depend on a difference and not on the mere storing.
    runTask(collaboration.refresh());
    runTask(collaboration.loadCollaborators(docA));
    EXPECT_TRUE(byMe.isEmpty());
    EXPECT_TRUE(withMe.isEmpty());
    EXPECT_TRUE(invitations.isEmpty());
    EXPECT_TRUE(collaborators.isEmpty());

    // Now one of the two shared lists differs and the other does not. They are loaded together but
    // compared one by one, so one signal fires.
    backend->answer(getSharedWithMe, QJsonArray());
    runTask(collaboration.loadSharedDocuments());
    EXPECT_TRUE(byMe.isEmpty());
    EXPECT_EQ(withMe.size(), 1);
}

struct QueryCase
{
    const char *name;
    QString documentId;
    bool isOwner;
    bool isShared;
    // No level is expected both for a document that is not listed and for one listed with an
    // unknown level; isShared tells the two apart.
    std::optional<DocumentPermission> permission;
    // True for write and manage, false for read and for no level, so an unknown level gives no
    // right to edit.
    bool canEdit;
    friend void PrintTo(const QueryCase &c, std::ostream *out) { *out << c.name; }
};

class PermissionQueries : public CollaborationServiceTest, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(PermissionQueries, AnswerFromTheLists)
{
    loadPermissionLists();
    // Drops the calls made while loading, so that the last check sees those of the queries alone.
    backend->calls.clear();
    const QueryCase &c = GetParam();

    EXPECT_EQ(collaboration.isOwner(c.documentId), c.isOwner);
    EXPECT_EQ(collaboration.isShared(c.documentId), c.isShared);
    EXPECT_EQ(collaboration.permission(c.documentId), c.permission);
    EXPECT_EQ(collaboration.canEdit(c.documentId), c.canEdit);
    // The queries answer from the lists in memory and must not reach the backend, not even with a
    // login.
    EXPECT_TRUE(backend->calls.isEmpty());
}

// Owning a document outranks an entry for it: docA is also listed with read but counts as manage.
// The two lower-case cases cover both directions, a lower-case entry asked for in capitals (docF)
// and an entry in capitals asked for in lower case (docB); neither may match.
INSTANTIATE_TEST_SUITE_P(
    , PermissionQueries,
    ::testing::Values(QueryCase{"ownedAlsoListedAsReadIsManaged", docA, true, true, DocumentPermission::manage, true},
                      QueryCase{"sharedForWriting", docB, false, true, DocumentPermission::write, true},
                      QueryCase{"sharedForReading", docC, false, true, DocumentPermission::read, false},
                      QueryCase{"sharedForManaging", docD, false, true, DocumentPermission::manage, true},
                      QueryCase{"sharedWithUnknownLevel", docE, false, true, std::nullopt, false},
                      QueryCase{"entryInLowerCaseMatchesNothing", docF, false, false, std::nullopt, false},
                      QueryCase{"lowerCaseQueryMatchesNothing", docB.toLower(), false, false, std::nullopt, false},
                      QueryCase{"unlisted", QStringLiteral("99999999-0000-4000-8000-000000000009"), false, false,
                                std::nullopt, false}),
    [](const ::testing::TestParamInfo<QueryCase> &info) { return std::string(info.param.name); });
} // namespace

#pragma once

#include "app/backend/CollaborationValues.h"
#include "app/backend/GatewayPointer.h"
#include "app/collaboration/DelayClock.h"
#include "app/collaboration/TextMerge.h"
#include "platform/AsyncStream.h"
#include "platform/Cancellation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class ConvexService;
struct DocumentContentUpdate;

/// The application's single object for sharing documents with other users. It keeps the lists the views
/// show (documents the user shares, documents shared with the user, unanswered invitations, the
/// collaborators of one document), runs the sharing operations through the backend gateway and answers,
/// from those lists alone, whether the user owns a document, whether it is shared and at which level the
/// user may use it. Document ids are compared and sent as given: callers pass the upper-case canonical text
/// of the document's UUID. Main thread only; an operation gives the thread up while it waits, so two loads
/// of the same list may overlap and the one that ends last decides the list.
class CollaborationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<SharedDocumentInfo> sharedByMe READ sharedByMe NOTIFY sharedByMeChanged)
    Q_PROPERTY(QList<SharedDocumentInfo> sharedWithMe READ sharedWithMe NOTIFY sharedWithMeChanged)
    Q_PROPERTY(QList<Collaborator> currentCollaborators READ currentCollaborators NOTIFY currentCollaboratorsChanged)
    Q_PROPERTY(QList<ShareInvitation> pendingInvitations READ pendingInvitations NOTIFY pendingInvitationsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> currentUserId READ currentUserId NOTIFY currentUserIdChanged)
    Q_PROPERTY(QList<CollaboratorPresence> activePresence READ activePresence NOTIFY activePresenceChanged)
    Q_PROPERTY(std::optional<QString> currentDocumentId READ currentDocumentId NOTIFY currentDocumentIdChanged)
    Q_PROPERTY(bool isCurrentlyTyping READ isCurrentlyTyping NOTIFY isCurrentlyTypingChanged)
    Q_PROPERTY(qint64 lastKnownVersion READ lastKnownVersion NOTIFY lastKnownVersionChanged)
    Q_PROPERTY(bool hasPendingLocalChanges READ hasPendingLocalChanges NOTIFY hasPendingLocalChangesChanged)
    Q_PROPERTY(bool hasUnsentChanges READ hasUnsentChanges NOTIFY hasUnsentChangesChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)

public:
    /// The time limit of each backend read of the loads.
    static constexpr std::chrono::milliseconds defaultFetchTimeout{10'000};

    /// Empty lists, not loading, no error, no backend and no user.
    explicit CollaborationService(QObject *parent = nullptr);

    /// Sets the backend gateway (never owned; forgotten when it is destroyed) and the signed-in user's id. A
    /// failed send of the shared text is tried again at once whenever the gateway connects again.
    void configure(ConvexService *service, std::optional<QString> currentUserId);
    /// True while the gateway has lost its connection to the backend; false without a gateway.
    bool isOffline() const;
    /// Forgets the signed-out user: no user id, every list empty, no presence, and a shared text still waiting is
    /// dropped, so that nothing goes out under another session (take them first with takeWaitingTexts).
    void reset();
    /// The signed-in user's id; none while no user is signed in.
    std::optional<QString> currentUserId() const { return m_currentUserId; }
    /// Changes the time limit of the backend reads (tests use a short one).
    void setFetchTimeout(std::chrono::milliseconds limit) { m_fetchTimeout = limit; }

    /// The pause after each presence heartbeat.
    static constexpr std::chrono::milliseconds heartbeatPause{15'000};
    /// The pause after the last keystroke before the typing state is withdrawn.
    static constexpr std::chrono::milliseconds typingTimeout{2'000};
    /// The pause after a caret move, and after a selection change, before it is reported.
    static constexpr std::chrono::milliseconds caretReportDelay{500};
    static constexpr std::chrono::milliseconds selectionReportDelay{500};
    /// The pause after the last edit of a shared text before it is sent.
    static constexpr std::chrono::milliseconds contentSendDelay{300};
    /// The first and the longest pause before a failed send is tried again; the pause doubles in between.
    static constexpr std::chrono::milliseconds firstResendDelay{1'000};
    static constexpr std::chrono::milliseconds longestResendDelay{30'000};
    /// How long a send waits for its answer before it counts as lost and goes again.
    static constexpr std::chrono::milliseconds defaultSendAnswerLimit{20'000};
    /// Changes the time a send waits for its answer (tests use a short one).
    void setSendAnswerLimit(std::chrono::milliseconds limit) { m_sendAnswerLimit = limit; }
    /// The limits of a merge of a received text with a waiting one (tests use small ones).
    void setMergeBudget(const MergeBudget &budget) { m_mergeBudget = budget; }
    /// Where the presence's delays wait (the event loop's timers unless a test installs its own clock).
    void setDelayClock(DelayClock &clock) { m_delayClock = &clock; }

    /// True once both shared lists were read for the signed-in user.
    bool hasSharedLists() const { return m_hasSharedLists; }
    /// Documents the user shares with others.
    QList<SharedDocumentInfo> sharedByMe() const { return m_sharedByMe; }
    /// Documents others share with the user.
    QList<SharedDocumentInfo> sharedWithMe() const { return m_sharedWithMe; }
    /// Collaborators of the document most recently loaded by loadCollaborators.
    QList<Collaborator> currentCollaborators() const { return m_currentCollaborators; }
    /// Invitations to the user that are not answered yet, in the backend's order.
    QList<ShareInvitation> pendingInvitations() const { return m_pendingInvitations; }
    /// True while an invitation is being sent.
    bool isLoading() const { return m_isLoading; }
    /// Description of the most recent failed load; none until a load fails, never cleared afterwards.
    std::optional<QString> error() const { return m_error; }

    /// True when the document is among those the user shares.
    bool isOwner(const QString &documentId) const;
    /// True when the document is among those the user shares or those shared with the user.
    bool isShared(const QString &documentId) const;
    /// manage for an owned document; otherwise the level of the first matching shared-with-me entry
    /// (which may itself be absent); none when no entry matches.
    std::optional<DocumentPermission> permission(const QString &documentId) const;
    /// True for an owned document or a write or manage level.
    bool canEdit(const QString &documentId) const;

    /// Reloads the invitations within the time limit; a failure goes to error. Never throws.
    QCoro::Task<void> loadPendingInvitations();
    /// Reloads both shared lists, read concurrently within the time limit; both are replaced only when both
    /// reads succeed, otherwise the failure goes to error. Never throws.
    QCoro::Task<void> loadSharedDocuments();
    /// Reloads currentCollaborators for the document within the time limit; a failure goes to error.
    /// Never throws. True when the list was read: a failure whose description equals the last one changes
    /// no property, so only this tells the caller that the list still holds another document's people.
    QCoro::Task<bool> loadCollaborators(QString documentId);
    /// Reloads the shared lists, then the invitations.
    QCoro::Task<void> refresh();

    // The sharing operations. Each throws CollaborationError notConfigured without a backend gateway and
    // passes the backend's failure on unchanged (reloading nothing); on success it reloads the lists it
    // changed, in order.

    /// Invites the address to the document; reloads the shared lists, then the document's collaborators.
    /// isLoading is true from the start of the call to its end.
    QCoro::Task<void> inviteCollaborator(QString documentId, QString email, DocumentPermission permission);
    /// Changes a collaborator's level (collaboratorUserId is the Collaborator's id); reloads the collaborators.
    QCoro::Task<void> updatePermission(QString documentId, QString collaboratorUserId, DocumentPermission permission);
    /// Removes a collaborator; reloads the collaborators, then the shared lists.
    QCoro::Task<void> removeCollaborator(QString documentId, QString collaboratorUserId);
    /// Stops sharing the document; reloads the shared lists.
    QCoro::Task<void> stopSharing(QString documentId);
    /// Removes the user from a document shared with them; reloads the shared lists.
    QCoro::Task<void> leaveDocument(QString documentId);
    /// Accepts the invitation to the document (its ShareInvitation documentId); reloads the invitations,
    /// then the shared lists.
    QCoro::Task<void> acceptInvitation(QString documentId);
    /// Declines the invitation to the document; reloads the invitations.
    QCoro::Task<void> declineInvitation(QString documentId);

    // Presence in the one shared document open in the editor.

    /// The people present in the current document, as the backend lists them; empty without presence.
    QList<CollaboratorPresence> activePresence() const { return m_activePresence; }
    /// The document the user is present in; none without presence.
    std::optional<QString> currentDocumentId() const { return m_currentDocumentId; }
    /// True from the first keystroke of a burst until the typing state is withdrawn.
    bool isCurrentlyTyping() const { return m_isCurrentlyTyping; }
    /// Leaves any earlier document, then follows who is present in this one, repeats a heartbeat (the first
    /// at once, then heartbeatPause after each ends) and announces the user.
    void startPresence(const QString &documentId);
    /// Stops following presence and withdraws from the current document (typing ends without a message).
    void stopPresence();
    /// Reports typing once per burst; withdraws it typingTimeout after the last call. Nothing without presence.
    void userDidType();
    /// Withdraws the typing state at once. Nothing without presence or typing.
    QCoro::Task<void> stopTyping();
    /// Reports the caret caretReportDelay after the last move. Nothing without presence.
    void updateCursorPosition(qint64 position);
    /// Reports the selection selectionReportDelay after the last change; independent of caret reports.
    void updateSelection(qint64 start, qint64 end);

    // The texts of shared documents, sent and received whole. Each document has its own waiting text, base and
    // send: a text is only ever sent for the document it was written in, on the version it was made on.

    /// Hands the editor a text it is to show (a merge or someone else's text) with its version.
    using RemoteContentHandler = std::function<void(const QString &text, qint64 version)>;
    void setOnRemoteContentUpdate(RemoteContentHandler handler) { m_onRemoteContentUpdate = std::move(handler); }
    /// The version of the followed document's text as last agreed with the backend; 0 without presence.
    qint64 lastKnownVersion() const { return m_lastKnownVersion; }
    /// True while an edit of any shared document waits to be sent or is being sent.
    bool hasPendingLocalChanges() const { return m_hasPendingLocalChanges; }
    /// True while a send has failed and waits to be tried again ("Not sent yet").
    bool hasUnsentChanges() const { return m_hasUnsentChanges; }
    /// True while the editor is being handed a text: the change it makes is not the user's and is not sent.
    bool isApplyingRemoteContent() const { return m_applyingRemoteContent; }
    /// Follows the document's text; the text and version it shows first are the base of the user's edits, unless
    /// an edit of the document still waits (it keeps the base it was made on). A text still waiting for the
    /// document followed before goes out at once, for that document and on its base.
    void startContentSync(const QString &documentId, const QString &shownText, qint64 shownVersion);
    /// Takes the document's text as the editor's first fetch read it: true when the editor is to show it, which
    /// then is the base of the user's edits at its version; false when an edit of the document waits (the content
    /// subscription's text merges with it) or the text is older than the one last agreed.
    bool takeFetchedContent(const QString &documentId, const QString &text, qint64 version);
    /// Sends the editor's whole text (with its title) contentSendDelay after the last edit, made on the last
    /// known version. A text changed elsewhere meanwhile is merged with it and sent again; a failed send is
    /// tried again, so no edit is dropped. A change the editor makes while it is handed a text is ignored, and
    /// so is a text of a document whose content is not followed (the editor saves those through the sync).
    void sendContentUpdate(const QString &documentId, const QString &text, const std::optional<QString> &title);
    /// The text of a shared document and the version it was read at.
    struct AgreedText
    {
        QString text;
        qint64 version = 0;
    };
    /// Sends a text written outside the editor (the agent, a transcript, a command) for the document, made on the
    /// text it was read from at that version: after the pause, merged with whatever the backend holds if that
    /// changed since. An edit of the document that waits already keeps its own base.
    void sendText(const QString &documentId, const QString &text, const std::optional<QString> &title,
                  const AgreedText &base);
    /// The document's text as this session last knew it at that version (the newest few versions are kept); none
    /// when it knows none.
    std::optional<QString> agreedText(const QString &documentId, qint64 version) const;
    /// How many earlier versions of each document's text are kept beside the newest.
    static constexpr qsizetype keptEarlierTexts = 8;
    /// Sends every waiting shared text at once (without its pause or retry wait) and finishes when no send is on
    /// its way any more; at once when nothing waits.
    QCoro::Task<void> sendWaiting();

    /// A text of the user's that is not sent: the document it was written in, the text, its title and the version
    /// it was made on.
    /// A send of a shared text that may have reached the backend: its id and text (an empty id: none).
    struct SentText
    {
        QString id;
        QString text;
    };
    struct UnsentText
    {
        QString documentId;
        QString text;
        std::optional<QString> title;
        qint64 baseVersion = 0;
        /// The text at baseVersion.
        QString baseText;
        /// The send of it that may have reached the backend.
        SentText sent;
        /// False for a text saved before the document was shared, whose base's text this installation does not know.
        bool baseKnown = true;

        /// Whether it holds something the backend's text at its base does not: else keeping it is no use.
        bool isNew() const { return text != baseText; }
    };
    /// Hands over every shared text that waits to be sent, which is then no longer sent; empty when none waits.
    QList<UnsentText> takeWaitingTexts();
    /// Every shared text that waits to be sent, left waiting.
    QList<UnsentText> waitingTexts() const;
    /// Takes back a text of the user's that a session before this one could not see stored (a quit or a crash
    /// while it waited): it is sent on its base as a send whose answer was lost, so that it is merged, and kept
    /// once, whether or not the backend stored it then.
    void restoreUnsentText(const QString &documentId, const QString &text, const AgreedText &base,
                           const SentText &sent);
    /// Takes a text of the user's saved here before the document was shared and not uploaded, made on the document's
    /// version `version` (the text of which this session may not know): it waits and goes out on that version, so the
    /// backend takes it only while it is still there. A text stored elsewhere since cannot be merged with it without
    /// that base: the user's text is then kept apart (keptApart, with baseKnown false) and the document takes the
    /// stored one. Nothing when a text of the user's for the document waits already.
    void takeTextSavedBeforeSharing(const QString &documentId, const QString &text, const std::optional<QString> &title,
                                    qint64 version);
    /// Called with a document's id before its replica, holding no text of the user's, takes a text the backend holds:
    /// whoever keeps an unsent text of the user's for the document hands it over then (takeTextSavedBeforeSharing), so
    /// that it is merged with that text, never written over.
    void setUnsentTextHandOver(std::function<void(const QString &documentId)> handOver)
    {
        m_unsentTextHandOver = std::move(handOver);
    }
    /// True while this session holds the document's text: it is open in the editor, or a text of the user's waits to
    /// be sent, is on its way, lost its answer or is being merged. Then nothing but this service changes the
    /// document's text: the documents list hands its records here (receiveStoredText) instead of writing them.
    bool holdsText(const QString &documentId) const;
    /// True while a text of the user's for the document is not known to be stored by the backend.
    bool holdsUnsentText(const QString &documentId) const;
    /// The backend holds the document's text at this version (read by the documents list or a fetch): a newer one
    /// is taken as someone else's text, merged with the user's waiting one. Nothing for a document not held.
    void receiveStoredText(const QString &documentId, const QString &text, qint64 version);

Q_SIGNALS:
    /// The backend refused the user's shared text because the user may not edit the document (any more): the text
    /// is no longer sent, and the shared lists are reloaded.
    void sendRefused(const CollaborationService::UnsentText &refused);
    /// The user's waiting text and someone else's newer one changed too much to merge within MergeBudget: the user's
    /// is handed over to be kept apart and no longer sent, and the document takes the other's text.
    void keptApart(const CollaborationService::UnsentText &mine);
    /// The document's text as the user has it changed: its body file is to hold it, and its store record the version
    /// agreed with the backend. This is the one road by which a shared document's text reaches its body file.
    /// `tellReaders`: a merge or someone else's text changed it and the editor does not show it, so whoever shows or
    /// reads the document is to read it again.
    void textChanged(const QString &documentId, const QString &text, qint64 agreedVersion, bool tellReaders);
    /// The backend holds the document's text at this version, as this session agreed it (an answer to a send, a
    /// text received): it is the document's version, and no other's.
    void versionAgreed(const QString &documentId, qint64 version);
    /// The user's text of the document differs from the backend's from now on, made on this base, or the base or the
    /// send on its way changed while it still differs: kept on disk, they let a restart after a crash send the text
    /// again and merge it.
    void unsentBaseChanged(const QString &documentId, const CollaborationService::AgreedText &base,
                           const CollaborationService::SentText &sent);
    /// The backend holds the user's text of the document (or it was handed over): no base needs keeping.
    void unsentBaseCleared(const QString &documentId);
    /// The backend refused the document's text for good (too long, a title past its limit): the text stays here and
    /// is not sent again until the user changes it. An empty refusal: the user changed it, and it goes again.
    void sendRefusalChanged(const QString &documentId, const QString &refusal);
    /// Sends fail because the backend does not take the session (the failure), or the backend answers one again
    /// (empty).
    void sessionRefusalChanged(const QString &failure);
    void lastKnownVersionChanged();
    void hasPendingLocalChangesChanged();
    void hasUnsentChangesChanged();
    void activePresenceChanged();
    void currentDocumentIdChanged();
    void isCurrentlyTypingChanged();
    void sharedByMeChanged();
    void sharedWithMeChanged();
    void currentCollaboratorsChanged();
    void pendingInvitationsChanged();
    void isLoadingChanged();
    void errorChanged();
    void currentUserIdChanged();
    void isOfflineChanged();

private:
    /// One send of a shared text: it keeps its text and the version it was made on until an answer says what
    /// became of it, so that a send whose answer was lost goes again as it was, and its text coming back is known
    /// for the user's own.
    struct Send
    {
        /// Names the send to the backend, which answers a send it stored before with the version it stored it at.
        QString id;
        QString text;
        qint64 baseVersion = 0;
        /// The request is on its way; false once its answer was lost.
        bool answering = false;
        /// Which request of this session carries it now: an answer to an earlier one (past its limit) is dropped.
        quint64 attempt = 0;
    };
    /// One shared document's text as this session knows it (its replica): the base agreed with the backend, the
    /// user's newest text while it differs from the base, and the send on its way.
    struct SharedText
    {
        AgreedText base;
        /// The bases before it, oldest first: an upload made on one of them is merged from it.
        QList<AgreedText> earlier;
        std::optional<QString> waiting;
        std::optional<QString> title;
        std::optional<Send> inFlight;
        /// A merge of a received text with the waiting one runs off the UI thread.
        bool merging = false;
        /// A send failed and waits for its retry.
        bool unsent = false;
        /// Only the base's version is known (a text saved before the document was shared): no merge can be made on
        /// it, and it is neither kept on disk nor given to the store as agreed.
        bool baseUnknown = false;
        /// Why the backend refused the text for good; nothing is sent until the user changes it.
        std::optional<QString> refusal;
        /// The base's version and the send last announced by unsentBaseChanged while the user's text differs.
        std::optional<std::pair<qint64, QString>> announcedBase;
        /// The newest text the backend delivered while a send was on its way.
        std::optional<AgreedText> latestRemote;
        std::chrono::milliseconds resendDelay = firstResendDelay;
        DelayHandle delay;
        /// Ends the wait for the answer of the send on its way.
        DelayHandle answerLimit;
        /// Raised by every drop of the waiting text: a send's answer that comes later changes nothing.
        quint64 generation = 0;
    };

    ConvexService &configuredService() const;
    void setSharedByMe(const QList<SharedDocumentInfo> &value);
    void setSharedWithMe(const QList<SharedDocumentInfo> &value);
    void setCurrentCollaborators(const QList<Collaborator> &value);
    void setPendingInvitations(const QList<ShareInvitation> &value);
    void setIsLoading(bool value);
    void setError(const QString &description);
    void setCurrentUserId(const std::optional<QString> &value);
    void setActivePresence(const QList<CollaboratorPresence> &value);
    void setCurrentDocumentId(const std::optional<QString> &value);
    void setIsCurrentlyTyping(bool value);
    QCoro::Task<void> followPresence(std::shared_ptr<AsyncStream<QList<CollaboratorPresence>>> stream,
                                     CancellationToken cancelled);
    QCoro::Task<void> beat(QString documentId, CancellationToken cancelled);
    QCoro::Task<void> followContent(QString documentId, std::shared_ptr<AsyncStream<DocumentContentUpdate>> stream,
                                    CancellationToken cancelled);
    SharedText *sharedText(const QString &documentId);
    SharedText &sharedTextFor(const QString &documentId);
    void receiveContent(const QString &documentId, const AgreedText &update);
    void agree(const QString &documentId, SharedText &shared, const AgreedText &base);
    /// Learns the text of a base only the version of which was known.
    void learnBase(const QString &documentId, SharedText &shared, const QString &text);
    void keepApart(const QString &documentId, const AgreedText &update);
    QCoro::Task<void> mergeInBackground(QString documentId, AgreedText update);
    void announceText(const QString &documentId, const SharedText &shared, bool fromElsewhere);
    static bool isAnswering(const SharedText &shared) { return shared.inFlight && shared.inFlight->answering; }
    void afterMerge(const QString &documentId);
    static void rebase(SharedText &shared, const AgreedText &base);
    AgreedText trustedBase(const QString &documentId, const AgreedText &base) const;
    void schedule(const QString &documentId, std::chrono::milliseconds delay);
    QCoro::Task<void> flushContent(QString documentId);
    QCoro::Task<void> mergeWithStored(QString documentId, quint64 generation, qint64 refusedOn);
    void scheduleResend(const QString &documentId);
    /// The documents whose shared text passes the test.
    QStringList documentsWhere(bool (*test)(const SharedText &)) const;
    void resendNow();
    void sendNow(const QString &documentId);
    UnsentText unsentText(const QString &documentId, const SharedText &shared) const;
    void dropWaitingText(SharedText &shared);
    void dropAllWaitingTexts();
    void refuse(const QString &documentId);
    void refuseForGood(const QString &documentId, const QString &refusal);
    void setSessionRefusal(const QString &failure);
    void takeEdit(const QString &documentId, SharedText &shared, const QString &text,
                  const std::optional<QString> &title);
    void showInEditor(const QString &text, qint64 version);
    void setLastKnownVersion(qint64 value);
    void updateWaitingFlags();
    void followUnsentBase(const QString &documentId, SharedText &shared);
    void setHasPendingLocalChanges(bool value);
    void setHasUnsentChanges(bool value);
    void sendPresence(QString documentId, std::optional<qint64> cursor, std::optional<qint64> selectionStart,
                      std::optional<qint64> selectionEnd, std::optional<bool> isTyping);

    QList<SharedDocumentInfo> m_sharedByMe;
    QList<SharedDocumentInfo> m_sharedWithMe;
    bool m_hasSharedLists = false;
    QList<Collaborator> m_currentCollaborators;
    QList<ShareInvitation> m_pendingInvitations;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    GatewayPointer m_convexService;
    std::optional<QString> m_currentUserId;
    std::chrono::milliseconds m_fetchTimeout = defaultFetchTimeout;
    std::chrono::milliseconds m_sendAnswerLimit = defaultSendAnswerLimit;

    QList<CollaboratorPresence> m_activePresence;
    std::optional<QString> m_currentDocumentId;
    bool m_isCurrentlyTyping = false;
    DelayClock *m_delayClock = &DelayClock::timers();
    /// The presence listener's stream, ended when presence stops, and the listener's and heartbeat's token.
    std::shared_ptr<AsyncStream<QList<CollaboratorPresence>>> m_presenceStream;
    LatestRequest m_presenceRun;
    DelayHandle m_heartbeatDelay;
    DelayHandle m_typingDelay;
    DelayHandle m_cursorDelay;
    DelayHandle m_selectionDelay;

    RemoteContentHandler m_onRemoteContentUpdate;
    std::function<void(const QString &documentId)> m_unsentTextHandOver;
    qint64 m_lastKnownVersion = 0;
    bool m_hasPendingLocalChanges = false;
    bool m_hasUnsentChanges = false;
    bool m_applyingRemoteContent = false;
    /// The document whose text the editor shows and the content subscription follows.
    QString m_contentDocumentId;
    std::map<QString, SharedText> m_sharedTexts;
    /// Why the backend did not take the session at the last send it did not answer; empty once it answers.
    QString m_sessionRefusal;
    MergeBudget m_mergeBudget;
    std::shared_ptr<AsyncStream<DocumentContentUpdate>> m_contentStream;
    LatestRequest m_contentRun;
    quint64 m_contentGeneration = 0;
    quint64 m_sendAttempts = 0;
    QMetaObject::Connection m_reconnection;
    QMetaObject::Connection m_offlineFollow;
};

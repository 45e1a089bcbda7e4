/*
 * Holds the lists of shared documents, collaborators and invitations, and answers permission
 * questions from them without asking the backend. Loads read through ConvexSharing under a time
 * limit and store the results through setters that signal changes. Sharing operations need a
 * service from configure first; they send one change and, once it succeeds, rerun the loads it
 * affects. This object can be destroyed while a coroutine waits, so a QPointer to it is checked
 * before its members are touched again.
 */
#include "app/collaboration/CollaborationService.h"

#include "app/backend/ConvexService.h"
#include "app/backend/ConvexSharing.h"
#include "app/backend/WithTimeout.h"
#include "app/collaboration/CollaborationError.h"
#include "platform/Error.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

CollaborationService::CollaborationService(QObject *parent) : QObject(parent) {}

// The configured service is kept, so stopPresence at the end can still send the leave message for
// an open document.
void CollaborationService::reset()
{
    setCurrentUserId(std::nullopt);
    setSharedByMe({});
    setSharedWithMe({});
    // Tells lists emptied here from lists that were loaded and are empty; loadSharedDocuments sets
    // it again.
    m_hasSharedLists = false;
    setCurrentCollaborators({});
    setPendingInvitations({});
    dropAllWaitingTexts();
    setSessionRefusal(QString());
    stopPresence();
}

// A null service detaches: loads then return without an error and sharing operations throw
// notConfigured. The offline state is read before the swap, so replacing an offline service with
// null goes from true to false and signals.
void CollaborationService::configure(ConvexService *service, std::optional<QString> currentUserId)
{
    const bool wasOffline = isOffline();
    // Without this, configuring the same service twice would call resendNow twice for each
    // reconnection, and a former service would still reach this object.
    QObject::disconnect(m_reconnection);
    QObject::disconnect(m_offlineFollow);
    m_convexService = service;
    if (service) {
        m_reconnection = connect(service, &ConvexService::backendConnected, this, &CollaborationService::resendNow);
        m_offlineFollow =
            connect(service, &ConvexService::isOfflineChanged, this, &CollaborationService::isOfflineChanged);
    }
    if (isOffline() != wasOffline)
        Q_EMIT isOfflineChanged();
    setCurrentUserId(currentUserId);
}

bool CollaborationService::isOffline() const
{
    return m_convexService && m_convexService->isOffline();
}

// The sharing operations call this first, so a missing service stops them before a request is
// sent. Inside a coroutine the exception reaches the caller when it awaits the task.
ConvexService &CollaborationService::configuredService() const
{
    if (!m_convexService)
        throw CollaborationError(CollaborationError::Kind::notConfigured);
    return *m_convexService;
}

// Permission queries: answered from the lists as they are, by exact text equality of the id.

bool CollaborationService::isOwner(const QString &documentId) const
{
    return std::any_of(m_sharedByMe.cbegin(), m_sharedByMe.cend(),
                       [&](const SharedDocumentInfo &entry) { return entry.documentId == documentId; });
}

bool CollaborationService::isShared(const QString &documentId) const
{
    return isOwner(documentId)
           || std::any_of(m_sharedWithMe.cbegin(), m_sharedWithMe.cend(),
                          [&](const SharedDocumentInfo &entry) { return entry.documentId == documentId; });
}

// Ownership wins: a document in sharedByMe gives manage whatever its own entry says. nullopt means
// neither list has the id, which is also the answer while the lists are still empty before a load.
std::optional<DocumentPermission> CollaborationService::permission(const QString &documentId) const
{
    if (isOwner(documentId))
        return DocumentPermission::manage;
    for (const SharedDocumentInfo &entry : m_sharedWithMe) {
        if (entry.documentId == documentId)
            return entry.permission;
    }
    return std::nullopt;
}

bool CollaborationService::canEdit(const QString &documentId) const
{
    const std::optional<DocumentPermission> level = permission(documentId);
    // Comparing an empty optional with a level gives false, so a document in neither list can't be
    // edited.
    return level == DocumentPermission::write || level == DocumentPermission::manage;
}

// Loads: they never throw; a failure (the backend's or the time limit's) goes to error and the lists stay.

QCoro::Task<void> CollaborationService::loadPendingInvitations()
{
    ConvexService *service = m_convexService;
    if (!service)
        co_return;
    const QPointer<CollaborationService> self(this);
    std::function<QCoro::Task<QList<ShareInvitation>>()> read = [service] {
        return ConvexSharing::getPendingInvitations(*service);
    };
    try {
        const QList<ShareInvitation> invitations =
            co_await withTimeout<QList<ShareInvitation>>(m_fetchTimeout, std::move(read));
        if (self)
            setPendingInvitations(invitations);
    } catch (...) {
        if (self)
            setError(errorDescription(std::current_exception()));
    }
}

// Replaces both lists or neither: if the second read fails, the first list already received is
// discarded and permission keeps answering from the old pair.
QCoro::Task<void> CollaborationService::loadSharedDocuments()
{
    ConvexService *service = m_convexService;
    if (!service)
        co_return;
    const QPointer<CollaborationService> self(this);
    using SharedList = QList<SharedDocumentInfo>;
    // Both reads start here and run side by side; the second is awaited only after the first.
    QCoro::Task<SharedList> byMeRead =
        withTimeout<SharedList>(m_fetchTimeout, [service] { return ConvexSharing::getSharedByMe(*service); });
    QCoro::Task<SharedList> withMeRead =
        withTimeout<SharedList>(m_fetchTimeout, [service] { return ConvexSharing::getSharedWithMe(*service); });
    SharedList byMe;
    SharedList withMe;
    std::exception_ptr failure;
    try {
        byMe = co_await std::move(byMeRead);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure of the first read the second is not awaited: it runs on detached (bounded by its time
    // limit) and its outcome is dropped.
    if (!failure) {
        try {
            withMe = co_await std::move(withMeRead);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Only locals are used between the two awaits, so one check after both is enough.
    if (!self)
        co_return;
    if (failure) {
        setError(errorDescription(failure));
        co_return;
    }
    setSharedByMe(byMe);
    setSharedWithMe(withMe);
    m_hasSharedLists = true;
}

// Returns true when the read succeeded, even if this object was destroyed meanwhile. false comes
// either without a service, leaving error as it was, or after a failure, with its text in error.
QCoro::Task<bool> CollaborationService::loadCollaborators(QString documentId)
{
    ConvexService *service = m_convexService;
    if (!service)
        co_return false;
    const QPointer<CollaborationService> self(this);
    std::function<QCoro::Task<QList<Collaborator>>()> read = [service, documentId] {
        return ConvexSharing::getCollaborators(*service, documentId);
    };
    try {
        const QList<Collaborator> collaborators =
            co_await withTimeout<QList<Collaborator>>(m_fetchTimeout, std::move(read));
        if (self)
            setCurrentCollaborators(collaborators);
        co_return true;
    } catch (...) {
        if (self)
            setError(errorDescription(std::current_exception()));
    }
    co_return false;
}

// The loads run one after the other; invitations load even if the shared lists failed, because a
// load doesn't throw. If both fail, the text of the second remains in error.
QCoro::Task<void> CollaborationService::refresh()
{
    const QPointer<CollaborationService> self(this);
    co_await loadSharedDocuments();
    if (self)
        co_await loadPendingInvitations();
}

// Sharing operations: a backend failure reaches the caller unchanged and reloads nothing.

QCoro::Task<void> CollaborationService::inviteCollaborator(QString documentId, QString email,
                                                           DocumentPermission permission)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    // Stays true through the invite and both reloads. It is set after configuredService, so a
    // throw there doesn't leave it on.
    setIsLoading(true);
    std::exception_ptr failure;
    try {
        co_await ConvexSharing::inviteCollaborator(service, documentId, email, rawText(permission));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            setIsLoading(false);
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    // The invitation has gone through by now; a failure of either reload ends in error and doesn't
    // make this operation fail.
    co_await loadSharedDocuments();
    if (!self)
        co_return;
    co_await loadCollaborators(documentId);
    if (self)
        setIsLoading(false);
}

// The ids are taken by value because the coroutine reads documentId again after its first wait,
// when a caller's string may be gone.
QCoro::Task<void> CollaborationService::updatePermission(QString documentId, QString collaboratorUserId,
                                                         DocumentPermission permission)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    co_await ConvexSharing::updateCollaboratorPermission(service, documentId, collaboratorUserId, rawText(permission));
    if (self)
        co_await loadCollaborators(documentId);
}

// The second reload runs even if the first one fails; each reload is a wait, so self is checked
// again in between.
QCoro::Task<void> CollaborationService::removeCollaborator(QString documentId, QString collaboratorUserId)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    co_await ConvexSharing::removeCollaborator(service, documentId, collaboratorUserId);
    if (self)
        co_await loadCollaborators(documentId);
    if (self)
        co_await loadSharedDocuments();
}

// No entry is removed locally: the document goes once the reload succeeds, and until then isShared
// still answers from the old lists.
QCoro::Task<void> CollaborationService::stopSharing(QString documentId)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    co_await ConvexSharing::stopSharing(service, documentId);
    if (self)
        co_await loadSharedDocuments();
}

QCoro::Task<void> CollaborationService::leaveDocument(QString documentId)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    co_await ConvexSharing::leaveDocument(service, documentId);
    if (self)
        co_await loadSharedDocuments();
}

// Invitations are refreshed before the document lists, so for a moment the accepted document can
// be in neither and permission gives nullopt.
QCoro::Task<void> CollaborationService::acceptInvitation(QString documentId)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    co_await ConvexSharing::acceptInvitation(service, documentId);
    if (self)
        co_await loadPendingInvitations();
    if (self)
        co_await loadSharedDocuments();
}

QCoro::Task<void> CollaborationService::declineInvitation(QString documentId)
{
    ConvexService &service = configuredService();
    const QPointer<CollaborationService> self(this);
    co_await ConvexSharing::declineInvitation(service, documentId);
    if (self)
        co_await loadPendingInvitations();
}

// Setters: each notifies only when the value really changes.

void CollaborationService::setSharedByMe(const QList<SharedDocumentInfo> &value)
{
    if (m_sharedByMe == value)
        return;
    m_sharedByMe = value;
    Q_EMIT sharedByMeChanged();
}

void CollaborationService::setSharedWithMe(const QList<SharedDocumentInfo> &value)
{
    if (m_sharedWithMe == value)
        return;
    m_sharedWithMe = value;
    Q_EMIT sharedWithMeChanged();
}

void CollaborationService::setCurrentCollaborators(const QList<Collaborator> &value)
{
    if (m_currentCollaborators == value)
        return;
    m_currentCollaborators = value;
    Q_EMIT currentCollaboratorsChanged();
}

void CollaborationService::setPendingInvitations(const QList<ShareInvitation> &value)
{
    if (m_pendingInvitations == value)
        return;
    m_pendingInvitations = value;
    Q_EMIT pendingInvitationsChanged();
}

void CollaborationService::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void CollaborationService::setError(const QString &description)
{
    // The same failure twice in a row signals once, so a listener can't count failures by this
    // signal.
    if (m_error == description)
        return;
    m_error = description;
    Q_EMIT errorChanged();
}

void CollaborationService::setCurrentUserId(const std::optional<QString> &value)
{
    // nullopt and an empty id are different values here, so moving between them signals.
    if (m_currentUserId == value)
        return;
    m_currentUserId = value;
    Q_EMIT currentUserIdChanged();
}

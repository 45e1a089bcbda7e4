/*
 * Turns sharing and presence requests into named backend calls, and the JSON answers into the
 * application's value types. Changes without a result go out through mutate, whose task is handed
 * straight back, so login and failures stay the gateway's matter. One-shot reads await a value,
 * decode it to a response type and map that to a value type; the live streams decode each value as
 * it arrives. Nothing is kept here between calls, and the gateway must outlive a pending read. A
 * caller carries the version from updateSharedContent into the next send as its baseVersion.
 */
#include "app/backend/ConvexSharing.h"

#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/JsonFields.h"
#include "app/backend/SharingResponses.h"

namespace {
// Copies the id into the arguments, so callers that hold it only by reference may return their
// task at once.
ConvexArguments documentArgument(const QString &documentId)
{
    return ConvexArguments{{QStringLiteral("documentId"), documentId}};
}

// The user's own document: owner name and permission stay empty, and the collaborator count is the
// backend's.
SharedDocumentInfo sharedByMe(const SharedByMeResponse &response)
{
    return {response.documentId,
            response.title,
            std::nullopt,
            std::nullopt,
            response.collaboratorCount,
            backendDate(response.updatedAt)};
}

// The mirror of sharedByMe: owner and permission are filled, and the count is a fixed 0, not a
// number the backend reported. A permission text that maps to no value leaves the permission empty
// here, with no fallback to read.
SharedDocumentInfo sharedWithMe(const SharedWithMeResponse &response)
{
    return {response.documentId,
            response.title,
            response.ownerName,
            documentPermissionFromText(response.permission),
            0,
            backendDate(response.updatedAt)};
}

// An unrecognised permission text becomes read, the lesser right, so an invitation always carries
// a permission.
ShareInvitation invitation(const PendingInvitationResponse &response)
{
    return {response.documentId, response.documentTitle, response.ownerName,
            documentPermissionFromText(response.permission).value_or(DocumentPermission::read),
            backendDate(response.invitedAt)};
}

Collaborator collaborator(const CollaboratorListResponse::CollaboratorInfo &info)
{
    // Stays empty when the backend sent no acceptance time; only a present one is converted to a
    // date.
    std::optional<QDateTime> acceptedAt;
    if (info.acceptedAt)
        acceptedAt = backendDate(*info.acceptedAt);
    return {info.id,
            info.email,
            info.displayName,
            documentPermissionFromText(info.permission).value_or(DocumentPermission::read),
            collaboratorStatusFromText(info.status).value_or(CollaboratorStatus::pending),
            backendDate(info.invitedAt),
            acceptedAt};
}

// The values are matched to fields by position, so this order must follow the declaration of
// CollaboratorPresence; swapping two neighbours of one type would still compile.
CollaboratorPresence presence(const PresenceResponse &response)
{
    return {response.userId,         response.displayName,  response.color,   response.cursorPosition,
            response.selectionStart, response.selectionEnd, response.isTyping};
}

// Maps a list one to one and in order: three responses give three results. Result must be named at
// the call because it cannot be deduced from the arguments; the other two types are.
template <typename Result, typename Response, typename Mapping>
QList<Result> mapped(const QList<Response> &responses, Mapping mapping)
{
    QList<Result> results;
    results.reserve(responses.size());
    for (const Response &response : responses)
        results.append(mapping(response));
    return results;
}

// A value that decodes to nothing is dropped without a yield, so the reader of the stream keeps
// the content it had last.
void forwardContent(const StreamContinuation<DocumentContentUpdate> &out, const QJsonValue &value)
{
    if (std::optional<DocumentContentUpdate> update = decodeOptional<DocumentContentUpdate>(value))
        out.yield(std::move(*update));
}

// Yields the whole list each time, also when it is empty; that is how a reader learns that the
// last person has left.
void forwardPresence(const StreamContinuation<QList<CollaboratorPresence>> &out, const QJsonValue &value)
{
    QList<CollaboratorPresence> present = mapped<CollaboratorPresence>(decodeList<PresenceResponse>(value), presence);
    out.yield(std::move(present));
}
} // namespace

// Not a coroutine: it returns mutate's own task. The strings may be references because they are
// copied into args before the return; turned into a coroutine that uses them after a co_await, it
// would have to take them by value.
QCoro::Task<void> ConvexSharing::inviteCollaborator(ConvexService &convex, const QString &documentId,
                                                    const QString &email, const QString &permission)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("email"), email);
    args.insert(QStringLiteral("permission"), permission);
    return convex.mutate(QStringLiteral("sharing:inviteCollaborator"), std::move(args));
}

QCoro::Task<void> ConvexSharing::acceptInvitation(ConvexService &convex, const QString &documentId)
{
    return convex.mutate(QStringLiteral("sharing:acceptInvitation"), documentArgument(documentId));
}

QCoro::Task<void> ConvexSharing::declineInvitation(ConvexService &convex, const QString &documentId)
{
    return convex.mutate(QStringLiteral("sharing:declineInvitation"), documentArgument(documentId));
}

QCoro::Task<void> ConvexSharing::updateCollaboratorPermission(ConvexService &convex, const QString &documentId,
                                                              const QString &collaboratorUserId,
                                                              const QString &permission)
{
    ConvexArguments args = documentArgument(documentId);
    // Names the other user whose right changes, next to the document; the user who calls is not in
    // the arguments.
    args.insert(QStringLiteral("collaboratorUserId"), collaboratorUserId);
    args.insert(QStringLiteral("permission"), permission);
    return convex.mutate(QStringLiteral("sharing:updateCollaboratorPermission"), std::move(args));
}

QCoro::Task<void> ConvexSharing::removeCollaborator(ConvexService &convex, const QString &documentId,
                                                    const QString &collaboratorUserId)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("collaboratorUserId"), collaboratorUserId);
    return convex.mutate(QStringLiteral("sharing:removeCollaborator"), std::move(args));
}

QCoro::Task<void> ConvexSharing::leaveDocument(ConvexService &convex, const QString &documentId)
{
    return convex.mutate(QStringLiteral("sharing:leaveDocument"), documentArgument(documentId));
}

QCoro::Task<void> ConvexSharing::stopSharing(ConvexService &convex, const QString &documentId)
{
    return convex.mutate(QStringLiteral("sharing:stopSharing"), documentArgument(documentId));
}

// Waits through readOnce, so no time limit is applied here, unlike in getSharedDocument.
QCoro::Task<QList<SharedDocumentInfo>> ConvexSharing::getSharedByMe(ConvexService &convex)
{
    const auto value = co_await convex.readOnce(QStringLiteral("sharing:getSharedByMe"));
    co_return mapped<SharedDocumentInfo>(decodeList<SharedByMeResponse>(value), sharedByMe);
}

QCoro::Task<QList<SharedDocumentInfo>> ConvexSharing::getSharedWithMe(ConvexService &convex)
{
    const auto value = co_await convex.readOnce(QStringLiteral("sharing:getSharedWithMe"));
    co_return mapped<SharedDocumentInfo>(decodeList<SharedWithMeResponse>(value), sharedWithMe);
}

QCoro::Task<QList<ShareInvitation>> ConvexSharing::getPendingInvitations(ConvexService &convex)
{
    const auto value = co_await convex.readOnce(QStringLiteral("sharing:getPendingInvitations"));
    co_return mapped<ShareInvitation>(decodeList<PendingInvitationResponse>(value), invitation);
}

QCoro::Task<QList<Collaborator>> ConvexSharing::getCollaborators(ConvexService &convex, QString documentId)
{
    const auto value =
        co_await convex.readOnce(QStringLiteral("sharing:getCollaborators"), documentArgument(documentId));
    const std::optional<CollaboratorListResponse> list = decodeOptional<CollaboratorListResponse>(value);
    // An answer that holds no list gives an empty result rather than a failure, so a caller cannot
    // tell it from a document without collaborators.
    if (!list)
        co_return QList<Collaborator>();
    co_return mapped<Collaborator>(list->collaborators, collaborator);
}

// Takes the id by value, because the coroutine needs it again after the wait, when a caller's
// string may be gone. The time limit, 10 seconds by default, covers the login too and ends in an
// error, not in an empty result.
QCoro::Task<std::optional<SharedDocumentContent>> ConvexSharing::getSharedDocument(ConvexService &convex,
                                                                                   QString documentId)
{
    const auto value = co_await convex.readOnceWithinLimit(QStringLiteral("documents:getSharedDocument"),
                                                           documentArgument(documentId));
    const auto response = decodeOptional<SharedDocumentContentResponse>(value);
    if (!response)
        co_return std::nullopt;
    co_return SharedDocumentContent::from(*response, documentId);
}

// Returns the stream without waiting; each value passes through forwardContent.
AsyncStream<DocumentContentUpdate> ConvexSharing::subscribeToDocumentContent(ConvexService &convex,
                                                                             const QString &documentId)
{
    return makeLiveStream<DocumentContentUpdate>(convex.liveConnect(), QStringLiteral("documents:getDocumentContent"),
                                                 convexEncodableArgs(documentArgument(documentId)), forwardContent);
}

QCoro::Task<qint64> ConvexSharing::updateSharedContent(ConvexService &convex, QString documentId, QString content,
                                                       qint64 baseVersion, std::optional<QString> title,
                                                       std::optional<QString> sendId)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("content"), content);
    // Sent as a double, which holds whole numbers exactly up to 2^53 (9007199254740992).
    args.insert(QStringLiteral("baseVersion"), double(baseVersion));
    insertIfPresent(args, QStringLiteral("title"), title);
    insertIfPresent(args, QStringLiteral("sendId"), sendId);
    QJsonValue answer;
    try {
        // The conflict is known only by its exact text, so that literal must stay equal to the
        // backend's message; otherwise callers get the plain BackendClientError and miss their cue
        // to merge.
        answer = co_await convex.mutateWithResult(QStringLiteral("documents:updateSharedContent"), args);
    } catch (const BackendClientError &error) {
        // A text stored meanwhile by someone else gets a kind of its own: the caller merges and sends again.
        if (error.message() == QLatin1String("Document changed elsewhere"))
            throw ConvexServiceError(ConvexServiceError::Kind::documentChangedElsewhere);
        // Passes any other client failure on with its own type and message.
        throw;
    }
    // Decoded outside the try, so a result that is not a number is never compared with the
    // conflict text.
    co_return decodeValue<qint64>(answer);
}

QCoro::Task<void> ConvexSharing::updatePresence(ConvexService &convex, const QString &documentId,
                                                std::optional<qint64> cursorPosition,
                                                std::optional<qint64> selectionStart,
                                                std::optional<qint64> selectionEnd, std::optional<bool> isTyping)
{
    ConvexArguments args = documentArgument(documentId);
    // Tests whether a position is given, not its value: a cursor at 0 is sent as 0, an absent one
    // leaves its key out.
    if (cursorPosition)
        args.insert(QStringLiteral("cursorPosition"), double(*cursorPosition));
    if (selectionStart)
        args.insert(QStringLiteral("selectionStart"), double(*selectionStart));
    if (selectionEnd)
        args.insert(QStringLiteral("selectionEnd"), double(*selectionEnd));
    insertIfPresent(args, QStringLiteral("isTyping"), isTyping);
    return convex.mutate(QStringLiteral("presence:updatePresence"), std::move(args));
}

QCoro::Task<void> ConvexSharing::heartbeat(ConvexService &convex, const QString &documentId)
{
    return convex.mutate(QStringLiteral("presence:heartbeat"), documentArgument(documentId));
}

// The prefix matters: presence:leaveDocument ends the presence, while sharing:leaveDocument in
// leaveDocument gives up the share itself.
QCoro::Task<void> ConvexSharing::leavePresence(ConvexService &convex, const QString &documentId)
{
    return convex.mutate(QStringLiteral("presence:leaveDocument"), documentArgument(documentId));
}

AsyncStream<QList<CollaboratorPresence>> ConvexSharing::subscribeToPresence(ConvexService &convex,
                                                                            const QString &documentId)
{
    return makeLiveStream<QList<CollaboratorPresence>>(convex.liveConnect(), QStringLiteral("presence:getPresence"),
                                                       convexEncodableArgs(documentArgument(documentId)),
                                                       forwardPresence);
}

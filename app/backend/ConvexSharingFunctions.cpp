// Sharing, invitations, collaborators, shared content and presence.

#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/JsonFields.h"
#include "app/backend/SharingResponses.h"

namespace {
// Starts the argument set for calls about one document; further keys are inserted into the
// returned copy.
ConvexArguments documentArgument(const QString &documentId)
{
    return ConvexArguments{{QStringLiteral("documentId"), documentId}};
}

// Leaves out owner name and permission, which are meant for documents of others; an empty owner
// marks the user's own document.
SharedDocumentInfo sharedByMe(const SharedByMeResponse &response)
{
    return {response.documentId, response.title,       std::nullopt,
            std::nullopt,        response.collaboratorCount, backendDate(response.updatedAt)};
}

// The count is set to 0 because this response supplies none, so it must not be read as "no
// collaborators". The permission stays optional and is empty when its text is not recognised.
SharedDocumentInfo sharedWithMe(const SharedWithMeResponse &response)
{
    return {response.documentId,
            response.title,
            response.ownerName,
            documentPermissionFromText(response.permission),
            0,
            backendDate(response.updatedAt)};
}

// Falls back to read when the permission text maps to no value, so a new backend term shows up as
// the smallest right instead of failing the whole list.
ShareInvitation invitation(const PendingInvitationResponse &response)
{
    return {response.documentId, response.documentTitle, response.ownerName,
            documentPermissionFromText(response.permission).value_or(DocumentPermission::read),
            backendDate(response.invitedAt)};
}

// Unrecognised texts turn into the cautious values: read for the permission, pending for the
// status. A collaborator with an unfamiliar status is thus not taken for one who has accepted.
Collaborator collaborator(const CollaboratorListResponse::CollaboratorInfo &info)
{
    std::optional<QDateTime> acceptedAt;
    // The date is optional in the response, so it is checked before it is dereferenced.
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

// Filled by position: a field added to CollaboratorPresence in the middle shifts those after it,
// and this list has to change with it.
CollaboratorPresence presence(const PresenceResponse &response)
{
    return {response.userId,         response.displayName,    response.color,   response.cursorPosition,
            response.selectionStart, response.selectionEnd, response.isTyping};
}

// Shared by the list reads and the presence stream. Space is reserved once for the full size, then
// each response gives exactly one result, in the backend's order; an empty list gives an empty
// list.
template <typename Result, typename Response, typename Mapping>
QList<Result> mapped(const QList<Response> &responses, Mapping mapping)
{
    QList<Result> results;
    results.reserve(responses.size());
    for (const Response &response : responses)
        results.append(mapping(response));
    return results;
}

// Yields only when decoding gives an update; an empty value neither ends the stream nor reaches
// its reader.
void forwardContent(const StreamContinuation<DocumentContentUpdate> &out, const QJsonValue &value)
{
    if (std::optional<DocumentContentUpdate> update = decodeOptional<DocumentContentUpdate>(value))
        out.yield(std::move(*update));
}

// Each yield replaces the list before it: if two people were present and one leaves, the next list
// holds one entry, not a change to apply.
void forwardPresence(const StreamContinuation<QList<CollaboratorPresence>> &out, const QJsonValue &value)
{
    QList<CollaboratorPresence> present = mapped<CollaboratorPresence>(decodeList<PresenceResponse>(value), presence);
    out.yield(std::move(present));
}
} // namespace

// Builds the arguments and returns the task of mutate, which logs in first. No coroutine frame of
// its own is made, so the reference parameters need to live only until this returns.
QCoro::Task<void> ConvexService::inviteCollaborator(const QString &documentId, const QString &email,
                                                    const QString &permission)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("email"), email);
    args.insert(QStringLiteral("permission"), permission);
    return mutate(QStringLiteral("sharing:inviteCollaborator"), std::move(args));
}

QCoro::Task<void> ConvexService::acceptInvitation(const QString &documentId)
{
    return mutate(QStringLiteral("sharing:acceptInvitation"), documentArgument(documentId));
}

QCoro::Task<void> ConvexService::declineInvitation(const QString &documentId)
{
    return mutate(QStringLiteral("sharing:declineInvitation"), documentArgument(documentId));
}

// The permission travels as the backend's text and is not converted to DocumentPermission on the
// way out, unlike the texts that come in.
QCoro::Task<void> ConvexService::updateCollaboratorPermission(const QString &documentId,
                                                              const QString &collaboratorUserId,
                                                              const QString &permission)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("collaboratorUserId"), collaboratorUserId);
    args.insert(QStringLiteral("permission"), permission);
    return mutate(QStringLiteral("sharing:updateCollaboratorPermission"), std::move(args));
}

QCoro::Task<void> ConvexService::removeCollaborator(const QString &documentId, const QString &collaboratorUserId)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("collaboratorUserId"), collaboratorUserId);
    return mutate(QStringLiteral("sharing:removeCollaborator"), std::move(args));
}

// Concerns the caller's own access, so the document id is enough; removeCollaborator also needs
// the id of the other user.
QCoro::Task<void> ConvexService::leaveDocument(const QString &documentId)
{
    return mutate(QStringLiteral("sharing:leaveDocument"), documentArgument(documentId));
}

QCoro::Task<void> ConvexService::stopSharing(const QString &documentId)
{
    return mutate(QStringLiteral("sharing:stopSharing"), documentArgument(documentId));
}

// Login, read and decoding failures all leave through the task as exceptions; an empty list is not
// a sign of failure.
QCoro::Task<QList<SharedDocumentInfo>> ConvexService::getSharedByMe()
{
    const auto value = co_await readOnce(QStringLiteral("sharing:getSharedByMe"));
    co_return mapped<SharedDocumentInfo>(decodeList<SharedByMeResponse>(value), sharedByMe);
}

QCoro::Task<QList<SharedDocumentInfo>> ConvexService::getSharedWithMe()
{
    const auto value = co_await readOnce(QStringLiteral("sharing:getSharedWithMe"));
    co_return mapped<SharedDocumentInfo>(decodeList<SharedWithMeResponse>(value), sharedWithMe);
}

QCoro::Task<QList<ShareInvitation>> ConvexService::getPendingInvitations()
{
    const auto value = co_await readOnce(QStringLiteral("sharing:getPendingInvitations"));
    co_return mapped<ShareInvitation>(decodeList<PendingInvitationResponse>(value), invitation);
}

// The id is a by-value parameter, kept in the coroutine's frame for as long as the read runs.
QCoro::Task<QList<Collaborator>> ConvexService::getCollaborators(QString documentId)
{
    const auto value = co_await readOnce(QStringLiteral("sharing:getCollaborators"), documentArgument(documentId));
    const std::optional<CollaboratorListResponse> list = decodeOptional<CollaboratorListResponse>(value);
    // No list in the answer is treated as no collaborators; past this check the dereference of
    // list is valid.
    if (!list)
        co_return QList<Collaborator>();
    co_return mapped<Collaborator>(list->collaborators, collaborator);
}

// Uses the limited read, so a stalled connection ends in a timeout error; an empty result means
// that the answer held no document.
QCoro::Task<std::optional<SharedDocumentContent>> ConvexService::getSharedDocument(QString documentId)
{
    const auto value =
        co_await readOnceWithinLimit(QStringLiteral("documents:getSharedDocument"), documentArgument(documentId));
    const auto response = decodeOptional<SharedDocumentContentResponse>(value);
    if (!response)
        co_return std::nullopt;
    // The response is paired with the id that was asked for.
    co_return SharedDocumentContent::from(*response, documentId);
}

// Plain function, not a coroutine: the stream is handed back at once and its values come later
// through forwardContent.
AsyncStream<DocumentContentUpdate> ConvexService::subscribeToDocumentContent(const QString &documentId)
{
    return makeLiveStream<DocumentContentUpdate>(liveConnect(), QStringLiteral("documents:getDocumentContent"),
                                                 convexEncodableArgs(documentArgument(documentId)), forwardContent);
}

QCoro::Task<qint64> ConvexService::updateSharedContent(QString documentId, QString content,
                                                       std::optional<qint64> baseVersion, std::optional<QString> title)
{
    ConvexArguments args = documentArgument(documentId);
    args.insert(QStringLiteral("content"), content);
    // Without a base version the key is left out altogether, rather than sent as 0, which would
    // name a version.
    if (baseVersion)
        args.insert(QStringLiteral("baseVersion"), double(*baseVersion));
    insertIfPresent(args, QStringLiteral("title"), title);
    QJsonValue answer;
    try {
        // Only this call is inside the try. A failure whose message is exactly the conflict text
        // is turned into documentChangedElsewhere, so callers can test the kind instead of
        // comparing strings; a message with anything added is rethrown below unchanged.
        answer = co_await mutateWithResult(QStringLiteral("documents:updateSharedContent"), args);
    } catch (const BackendClientError &error) {
        // A text stored meanwhile by someone else gets a kind of its own: the caller merges and sends again.
        if (error.message() == QLatin1String("Document changed elsewhere"))
            throw ConvexServiceError(ConvexServiceError::Kind::documentChangedElsewhere);
        throw;
    }
    // Reached only after the mutation succeeded; the answer is the number given back to the
    // caller.
    co_return decodeValue<qint64>(answer);
}

QCoro::Task<void> ConvexService::updatePresence(const QString &documentId, std::optional<qint64> cursorPosition,
                                                std::optional<qint64> selectionStart,
                                                std::optional<qint64> selectionEnd, std::optional<bool> isTyping)
{
    ConvexArguments args = documentArgument(documentId);
    // The three positions are independent: with a cursor at 5 and no selection, only
    // cursorPosition is sent, as 5.
    if (cursorPosition)
        args.insert(QStringLiteral("cursorPosition"), double(*cursorPosition));
    if (selectionStart)
        args.insert(QStringLiteral("selectionStart"), double(*selectionStart));
    if (selectionEnd)
        args.insert(QStringLiteral("selectionEnd"), double(*selectionEnd));
    insertIfPresent(args, QStringLiteral("isTyping"), isTyping);
    return mutate(QStringLiteral("presence:updatePresence"), std::move(args));
}

// Sends just the document id, so it does not carry cursor, selection or typing; those go through
// updatePresence.
QCoro::Task<void> ConvexService::heartbeat(const QString &documentId)
{
    return mutate(QStringLiteral("presence:heartbeat"), documentArgument(documentId));
}

// Calls the function in the presence group, not the one of the same name in the sharing group that
// leaveDocument uses.
QCoro::Task<void> ConvexService::leavePresence(const QString &documentId)
{
    return mutate(QStringLiteral("presence:leaveDocument"), documentArgument(documentId));
}

// Differs from the content stream in that an empty list is passed on too.
AsyncStream<QList<CollaboratorPresence>> ConvexService::subscribeToPresence(const QString &documentId)
{
    return makeLiveStream<QList<CollaboratorPresence>>(liveConnect(), QStringLiteral("presence:getPresence"),
                                                       convexEncodableArgs(documentArgument(documentId)),
                                                       forwardPresence);
}

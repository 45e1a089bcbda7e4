// Documents, users and model settings.

#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/DocumentUpload.h"
#include "app/backend/JsonFields.h"
#include "platform/backend/BackendClientError.h"

AsyncStream<QList<DocumentResponse>> ConvexService::subscribeToDocuments()
{
    // The stream gets a function that logs in and gives a client, not a client itself. That
    // function holds a plain pointer to this service, which must still exist whenever the stream
    // calls it.
    return makeLiveListStream<DocumentResponse>(liveConnect(), QStringLiteral("documents:getDocuments"), std::nullopt);
}

QCoro::Task<QList<DocumentResponse>> ConvexService::getDocuments()
{
    co_return decodeList<DocumentResponse>(co_await readOnce(QStringLiteral("documents:getDocuments")));
}

QCoro::Task<qint64> ConvexService::upsertDocument(const Document &document, const QString &content)
{
    // Not a coroutine: document and content are read in full before the task is returned, so
    // neither reference has to outlive the call.
    DocumentUpload upload = DocumentUpload::capture(document, content);
    return sendDocument(std::move(upload.arguments), upload.version);
}

QCoro::Task<qint64> ConvexService::sendDocument(ConvexArguments args, qint64 version)
{
    // The refusals are told apart by their exact message, so these texts must match the backend's
    // character for character; otherwise the caller gets the general BackendClientError.
    static const QString changedElsewhere = QStringLiteral("Document changed elsewhere");
    static const QString deletedElsewhere = QStringLiteral("Document deleted elsewhere");
    QJsonValue answer;
    try {
        answer = co_await mutateWithResult(QStringLiteral("documents:upsertDocument"), std::move(args));
    } catch (const BackendClientError &error) {
        // The backend's refusals to overwrite newer text or to bring back a deleted document get kinds of their
        // own: the caller keeps the text.
        if (error.message() == changedElsewhere)
            throw ConvexServiceError(ConvexServiceError::Kind::documentChangedElsewhere);
        if (error.message() == deletedElsewhere)
            throw ConvexServiceError(ConvexServiceError::Kind::documentDeletedElsewhere);
        throw;
    }
    // The backend answers with the version it holds now, which is above ours when it held this text already.
    const QJsonValue stored = answer.toObject().value(QStringLiteral("version"));
    // The result is at least the uploaded version: with version 5, a stored 7 gives 7 and a stored
    // 4 gives 5. An answer that is no object, or has no number under version, also gives 5.
    co_return stored.isDouble() ? std::max(version, qint64(stored.toDouble())) : version;
}

QCoro::Task<void> ConvexService::deleteDocumentByUUID(const QString &uuid, std::optional<qint64> version)
{
    static const QString changedElsewhere = QStringLiteral("Document changed elsewhere");
    // The id is copied into the arguments before the first co_await, so the uuid reference is not
    // needed once the coroutine waits.
    ConvexArguments args{{QStringLiteral("uuid"), uuid}};
    if (version)
        args.insert(QStringLiteral("version"), double(*version));
    try {
        co_await mutate(QStringLiteral("documents:deleteDocumentByUUID"), std::move(args));
    } catch (const BackendClientError &error) {
        // Only this refusal gets a kind of its own here; other errors, a failed login's among
        // them, reach the caller as they were thrown.
        if (error.message() == changedElsewhere)
            throw ConvexServiceError(ConvexServiceError::Kind::documentChangedElsewhere);
        throw;
    }
}

QCoro::Task<void> ConvexService::ensureUser(const QString &clerkId, const QString &email,
                                            const std::optional<QString> &fullName)
{
    ConvexArguments args{{QStringLiteral("clerkId"), clerkId}, {QStringLiteral("email"), email}};
    // Without a full name the argument is left out rather than sent empty.
    insertIfPresent(args, QStringLiteral("fullName"), fullName);
    return mutate(QStringLiteral("users:ensureUser"), std::move(args));
}

QCoro::Task<std::optional<ModelSettingsResponse>> ConvexService::getModelSettings()
{
    co_return decodeOptional<ModelSettingsResponse>(co_await readOnce(QStringLiteral("users:getModelSettings")));
}

QCoro::Task<void> ConvexService::updateModelSettings(const std::optional<QString> &inlineEditModel,
                                                     const std::optional<QString> &agentModel,
                                                     std::optional<bool> suggestionsEnabled)
{
    ConvexArguments args; // sent also when it stays empty
    insertIfPresent(args, QStringLiteral("inlineEditModel"), inlineEditModel);
    insertIfPresent(args, QStringLiteral("agentModel"), agentModel);
    // An optional bool keeps false apart from absent: false is sent as a setting, while an absent
    // value adds no argument.
    insertIfPresent(args, QStringLiteral("suggestionsEnabled"), suggestionsEnabled);
    return mutate(QStringLiteral("users:updateModelSettings"), std::move(args));
}

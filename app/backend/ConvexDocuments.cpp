/*
 * Reads, uploads, deletes and searches the user's documents by calling named backend functions
 * through the ConvexService passed in. Nothing but constant texts is kept between calls; the login
 * and the choice of client happen inside the gateway. An upload is captured first and then sent by
 * sendDocument, which works out the version to give back. Upload and delete turn the backend's
 * refusal messages into ConvexServiceError kinds, while the search and the content read check the
 * answer's shape themselves and throw FolivoError.
 */
#include "app/backend/ConvexDocuments.h"

#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/DocumentUpload.h"
#include "app/backend/JsonFields.h"
#include "platform/Error.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonDocument>

namespace {
QCoro::Task<qint64> sendDocument(ConvexService &convex, ConvexArguments args, qint64 version)
{
    static const QString changedElsewhere = QStringLiteral("Document changed elsewhere");
    static const QString deletedElsewhere = QStringLiteral("Document deleted elsewhere");
    QJsonValue answer;
    try {
        answer = co_await convex.mutateWithResult(QStringLiteral("documents:upsertDocument"), std::move(args));
    } catch (const BackendClientError &error) {
        // The backend's refusals to overwrite newer text or to bring back a deleted document get kinds of their
        // own: the caller keeps the text.
        if (error.message() == changedElsewhere)
            throw ConvexServiceError(ConvexServiceError::Kind::documentChangedElsewhere);
        if (error.message() == deletedElsewhere)
            throw ConvexServiceError(ConvexServiceError::Kind::documentDeletedElsewhere);
        // Rethrows the original error unchanged, so failures other than the two refusals keep
        // their own type and message.
        throw;
    }
    // The backend answers with the version it holds now, which is above ours when it held this text already.
    const QJsonValue stored = answer.toObject().value(QStringLiteral("version"));
    // Takes the higher of the two versions: 3 sent and 8 stored gives 8; without a number in the
    // answer it stays 3.
    co_return stored.isDouble() ? std::max(version, qint64(stored.toDouble())) : version;
}
} // namespace

AsyncStream<QList<DocumentResponse>> ConvexDocuments::subscribeToDocuments(ConvexService &convex)
{
    return makeLiveListStream<DocumentResponse>(convex.liveConnect(), QStringLiteral("documents:getDocuments"),
                                                std::nullopt);
}

QCoro::Task<QList<DocumentResponse>> ConvexDocuments::getDocuments(ConvexService &convex)
{
    co_return decodeList<DocumentResponse>(co_await convex.readOnce(QStringLiteral("documents:getDocuments")));
}

QCoro::Task<qint64> ConvexDocuments::upsertDocument(ConvexService &convex, const Document &document,
                                                    const QString &content)
{
    DocumentUpload upload = DocumentUpload::capture(document, content);
    return sendDocument(convex, std::move(upload.arguments), upload.version);
}

QCoro::Task<void> ConvexDocuments::deleteDocumentByUUID(ConvexService &convex, const QString &uuid,
                                                        std::optional<qint64> version)
{
    static const QString changedElsewhere = QStringLiteral("Document changed elsewhere");
    // The version is added only when given; its absence is not replaced by a number such as 0.
    ConvexArguments args{{QStringLiteral("uuid"), uuid}};
    if (version)
        args.insert(QStringLiteral("version"), double(*version));
    try {
        co_await convex.mutate(QStringLiteral("documents:deleteDocumentByUUID"), std::move(args));
    } catch (const BackendClientError &error) {
        if (error.message() == changedElsewhere)
            throw ConvexServiceError(ConvexServiceError::Kind::documentChangedElsewhere);
        throw;
    }
}

QCoro::Task<QJsonArray> ConvexDocuments::searchDocuments(ConvexService &convex, QStringList words)
{
    // The words travel as one string that holds a JSON array, such as ["red","blue"]; an empty
    // list gives [].
    const QString wordList =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact));
    // Built before the co_await: GCC 12 cannot build an initializer list inside a co_await operand.
    ConvexArguments args{{QStringLiteral("words"), wordList}};
    const std::optional<QJsonValue> answer =
        co_await convex.readOnce(QStringLiteral("documents:searchDocuments"), std::move(args));
    // A missing answer and one of another shape both count as failures; an empty array passes and
    // means no matches.
    if (!answer || !answer->isArray())
        throw FolivoError(QStringLiteral("The backend's search gave no list."));
    co_return answer->toArray();
}

QCoro::Task<std::optional<QString>> ConvexDocuments::getDocumentContent(ConvexService &convex, QString documentId)
{
    ConvexArguments args{{QStringLiteral("documentId"), documentId}};
    const std::optional<QJsonValue> answer =
        co_await convex.readOnce(QStringLiteral("documents:getDocumentContent"), std::move(args));
    if (!answer)
        throw FolivoError(QStringLiteral("The backend gave no answer for the document's text."));
    // An answer that is no object, such as null, means the document is gone; that differs from no
    // answer at all, which throws above.
    if (!answer->isObject())
        co_return std::nullopt;
    // An object whose content is missing or no string gives an empty text here, not none.
    co_return answer->toObject().value(QLatin1String("content")).toString();
}

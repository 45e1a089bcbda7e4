#pragma once

#include "app/backend/DocumentResponses.h"
#include "platform/AsyncStream.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;
class Document;

/// The backend's functions for the user's own documents, called through the gateway.
namespace ConvexDocuments {
/// Every list of the user's documents, live; ends with the error that stops it.
AsyncStream<QList<DocumentResponse>> subscribeToDocuments(ConvexService &convex);
/// The user's documents.
QCoro::Task<QList<DocumentResponse>> getDocuments(ConvexService &convex);
/// Uploads the document with this body. Every field, the body and the local version are taken at the call, so
/// later edits cannot slip into this upload; gives the version the backend holds after it (the local version it
/// uploaded, or a higher one when the backend held this text at a higher version). Fails with ConvexServiceError
/// documentChangedElsewhere when the backend holds a different text that this edit was not made on,
/// documentDeletedElsewhere when another device deleted the document.
QCoro::Task<qint64> upsertDocument(ConvexService &convex, const Document &document, const QString &content);
/// Deletes the document with this id text; with a version, the deletion was made on that version and the
/// backend refuses it (ConvexServiceError documentChangedElsewhere) when it holds newer text.
QCoro::Task<void> deleteDocumentByUUID(ConvexService &convex, const QString &uuid,
                                       std::optional<qint64> version = std::nullopt);
/// The records of the user's documents whose text holds one of the words (lower-case), newest update first, each
/// without its text: "_id", "swiftDataId", "title", "updatedAt" and "contentMatches", the positions of the words
/// that the text holds, ignoring case. Throws FolivoError when the answer is no list.
QCoro::Task<QJsonArray> searchDocuments(ConvexService &convex, QStringList words);
/// The text of the user's document with this backend id; none when it is no longer there. Throws FolivoError
/// without an answer.
QCoro::Task<std::optional<QString>> getDocumentContent(ConvexService &convex, QString documentId);
} // namespace ConvexDocuments

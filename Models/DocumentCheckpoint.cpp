/*
 * Builds snapshots of a document's title and body, stamping each with a random id and the clock's
 * time and labelling it with the start of the request.
 */
#include "Models/DocumentCheckpoint.h"

#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Uuid.h"

namespace {
constexpr int previewLength = 50;
} // namespace

DocumentCheckpoint::DocumentCheckpoint(QUuid id, QUuid documentId, QString content, QString title,
                                       QDateTime createdAt, QString promptPreview)
    : id(id)
    , documentId(documentId)
    , content(std::move(content))
    , title(std::move(title))
    , createdAt(std::move(createdAt))
    , promptPreview(std::move(promptPreview))
{
}

DocumentCheckpoint DocumentCheckpoint::make(const QUuid &documentId, const QString &content, const QString &title,
                                            const QString &request)
{
    return DocumentCheckpoint(Uuid::random(), documentId, content, title, Clock::current().now(),
                              previewOf(request));
}

QString DocumentCheckpoint::previewOf(const QString &request)
{
    // The limit counts grapheme clusters while first() counts UTF-16 units, so advance() converts
    // one to the other. An emoji made of several units counts once and is not cut in half.
    return request.first(Graphemes::advance(request, 0, previewLength));
}

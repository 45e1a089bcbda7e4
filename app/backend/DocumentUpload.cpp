#include "app/backend/DocumentUpload.h"

#include "Models/Document.h"
#include "platform/Uuid.h"

DocumentUpload DocumentUpload::capture(const Document &document, const QString &content)
{
    ConvexArguments args{
        {QStringLiteral("id"), Uuid::text(document.id())},
        {QStringLiteral("title"), document.title()},
        {QStringLiteral("content"), content},
        {QStringLiteral("folderPath"), document.folderPath()},
        {QStringLiteral("version"), double(document.localVersion())},
        // The backend's version this edit was made on: the backend refuses the upload when another device
        // or a collaborator has changed the text since, instead of overwriting that text.
        {QStringLiteral("baseVersion"), double(document.cloudVersion())},
        {QStringLiteral("suggestionsDisabled"), document.suggestionsDisabled()},
    };
    if (!document.folderId().isNull())
        args.insert(QStringLiteral("folderId"), Uuid::text(document.folderId()));
    insertIfPresent(args, QStringLiteral("context"), document.context());
    return {std::move(args), document.localVersion()};
}

#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ImageStore.h"
#include "server/modules/Modules.h"
#include "server/modules/Tables.h"

#include <QJsonObject>

// Upload and download addresses for image bytes, and the registration of an upload under the
// application's image id. The bytes themselves travel over the HTTP routes that ImageStore serves.

namespace {
// The address of an HTTP route of the store, as "<base>/api/storage/<route>/<token>".
QString routeUrl(BackendCore &core, const QString &route, const QString &token)
{
    const QUrl base = core.httpBaseUrl();
    if (!base.isValid() || base.isEmpty())
        throw BackendError(QStringLiteral("Image storage is not available."));
    QString text = base.toString();
    while (text.endsWith(u'/'))
        text.chop(1);
    return text + QStringLiteral("/api/storage/") + route + u'/' + token;
}

QJsonValue generateUploadUrl(CallContext &context, const QJsonObject &)
{
    return routeUrl(context.core, QStringLiteral("upload"),
                    context.core.images().issueUploadToken(context.identity.subject));
}

// The declared mimeType is not kept: the type of the stored bytes was read from the bytes themselves.
QJsonValue registerUpload(CallContext &context, const QJsonObject &args)
{
    context.core.images().registerImage(context.identity.subject,
                                        {args.value(QLatin1String("storageId")).toString(),
                                         args.value(QLatin1String("documentId")).toString(),
                                         args.value(QLatin1String("imageId")).toString(),
                                         args.value(QLatin1String("originalWidth")).toDouble(),
                                         args.value(QLatin1String("originalHeight")).toDouble()});
    return {};
}

// Each answer carries a fresh single-use download address for the caller.
QJsonValue getImageUrl(CallContext &context, const QJsonObject &args)
{
    ImageStore &store = context.core.images();
    const std::optional<ImageStore::Image> image =
        store.findImage(context.identity.subject, args.value(QLatin1String("imageId")).toString());
    if (!image)
        return QJsonValue::Null;
    const QString token = store.issueDownloadToken(context.identity.subject, image->imageId);
    return QJsonObject{{QStringLiteral("url"), routeUrl(context.core, QStringLiteral("download"), token)},
                       {QStringLiteral("originalWidth"), image->originalWidth},
                       {QStringLiteral("originalHeight"), image->originalHeight},
                       {QStringLiteral("mimeType"), image->mimeType}};
}

ArgSpec textArg(const QString &name)
{
    return {name, ArgType::string};
}
} // namespace

void registerImageFunctions(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, ImageStore::schema());
    registry.addMigration(SchemaVersion::imageIndexes, ImageStore::indexes());
    // Asking for an upload address changes no table that a query reads; it reserves one upload.
    registry.add({.name = QStringLiteral("images:generateUploadUrl"), .kind = FunctionKind::mutation, .args = {},
                  .handler = generateUploadUrl, .writes = {ImageStore::blobsTable}});
    registry.add({.name = QStringLiteral("images:registerUpload"), .kind = FunctionKind::mutation,
                  .args = {textArg(QStringLiteral("storageId")), textArg(QStringLiteral("documentId")),
                           textArg(QStringLiteral("imageId")), {QStringLiteral("originalWidth"), ArgType::number},
                           {QStringLiteral("originalHeight"), ArgType::number}, textArg(QStringLiteral("mimeType"))},
                  .handler = registerUpload, .writes = {ImageStore::imagesTable}});
    registry.add({.name = QStringLiteral("images:getImageUrl"), .kind = FunctionKind::query,
                  .args = {textArg(QStringLiteral("imageId"))}, .handler = getImageUrl,
                  .reads = {ImageStore::imagesTable, Table::documents, Table::collaborators}});
}

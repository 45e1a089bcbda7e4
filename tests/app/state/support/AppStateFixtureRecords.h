#pragma once

#include "app/backend/DocumentResponses.h"
#include "app/state/support/AppStateFixture.h"

// The application-state fixture's backend record helpers, apart from the fixture so that only the tests that build
// or read records depend on the records' header.

DocumentResponse AppStateFixture::cloudRecord(const std::optional<QString> &swiftDataId, const QString &title,
                                              const QString &content, qint64 version, const QString &folderPath)
{
    DocumentResponse record;
    record._id = QStringLiteral("backend-") + title;
    record.swiftDataId = swiftDataId;
    record.userId = userText;
    record.title = title;
    record.content = content;
    record.folderPath = folderPath;
    record.version = version;
    record.createdAt = recordCreatedAtMs;
    record.updatedAt = recordUpdatedAtMs;
    return record;
}

DocumentResponse AppStateFixture::cloudRecord(const Document &document, const QString &content, qint64 version)
{
    return cloudRecord(Uuid::text(document.id()), document.title(), content, version, document.folderPath());
}

QHash<QUuid, DocumentResponse> AppStateFixture::backendDocuments()
{
    QHash<QUuid, DocumentResponse> byId;
    for (const DocumentResponse &document : gatewayDocuments(*convex))
        byId.insert(Uuid::parse(document.swiftDataId.value_or(QString())).value_or(QUuid()), document);
    return byId;
}

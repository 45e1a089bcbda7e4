#pragma once

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexFolders.h"
#include "app/backend/support/TestGateway.h"
#include "app/state/DocumentStorage.h"
#include "app/state/FolderService.h"
#include "app/state/SyncManager.h"
#include "platform/UserDefaults.h"
#include "platform/backend/BackendClientError.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include "support/RunTask.h"
#include "support/ServerSignIn.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QHash>

#include <memory>

/// A folder service over a temporary store, signed in as `userText` to a real embedded backend, with a
/// sync manager for document uploads.
class FolderServiceFixture : public TempFoldersTest
{
protected:
    inline static const QString userText = QStringLiteral("user_folders");

    void SetUp() override
    {
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        // Folder uploads fail, as over a lost connection, while failUploads is set.
        convex = makeRefusingGateway(
            QStringLiteral("local:"), *connector,
            [this](const QString &name, const ConvexArguments &) {
                return failUploads && name == QLatin1String("documentFolders:upsertFolder");
            },
            std::make_exception_ptr(BackendClientError("Connection lost")));
        signInToServer(*server, userText);
        container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
        sync = std::make_unique<SyncManager>(*convex, *defaults, std::chrono::milliseconds(5));
        QObject::connect(&server->core(), &BackendCore::mutated,
                         [this](const QString &name) { ++mutations[name]; });
        service = makeService(FolderService::defaultSyncTimeout);
        service->configure(userText);
    }

    void TearDown() override
    {
        settleBackend();
        service.reset();
        sync.reset();
        defaults.reset();
        container.reset();
        convex.reset();
        connector.reset();
        server.reset();
        signOutOfServer();
        TempFoldersTest::TearDown();
    }

    std::unique_ptr<FolderService> makeService(std::chrono::milliseconds syncTimeout)
    {
        auto made = std::make_unique<FolderService>(syncTimeout);
        made->setModelContext(&context());
        made->setConvexService(convex.get());
        made->setSyncManager(sync.get());
        return made;
    }

    ModelContext &context() { return *container->mainContext(); }
    QUuid user() const { return deterministicUUID(userText); }

    /// A folder put straight into the store as if received earlier (no unsent changes), without the service.
    Folder *storedFolder(const QString &name, const QUuid &parent = {}, qint64 sortOrder = 0,
                         const QUuid &owner = {})
    {
        auto *folder = new Folder(Uuid::random(), owner.isNull() ? user() : owner, name, FolderColor::blue, parent,
                                  sortOrder);
        folder->setCloudVersion(folder->localVersion());
        context().insert(folder);
        context().save();
        return folder;
    }

    /// A document with its body file, saved in the store.
    Document *storedDocument(const QString &title, const QUuid &folderId, const QUuid &owner = {})
    {
        auto *document = new Document(Uuid::random(), owner.isNull() ? user() : owner, title, QStringLiteral("/"),
                                      folderId, 1, std::nullopt);
        document->content = QStringLiteral("# ") + title + QStringLiteral("\nBody of ") + title;
        DocumentStorage::shared().write(document->content, *document);
        context().insert(document);
        context().save();
        return document;
    }

    /// Uploads the document as it stands, as an earlier save would have.
    void upload(Document &document)
    {
        document.setCloudVersion(runTask(ConvexDocuments::upsertDocument(*convex, document, document.content)));
    }

    /// Waits until the backend has committed `count` mutations of that name in all.
    bool waitForMutations(const QString &name, int count)
    {
        return waitUntil([&] { return mutations.value(name) >= count; });
    }

    /// The backend's folders of the user, without those it marks deleted.
    QHash<QUuid, FolderResponse> backendFolders()
    {
        QHash<QUuid, FolderResponse> byId;
        for (const FolderResponse &folder : runTask(ConvexFolders::getFolders(*convex))) {
            if (!folder.deletedAt)
                byId.insert(Uuid::parse(folder.swiftDataId.value_or(QString())).value_or(QUuid()), folder);
        }
        return byId;
    }

    QHash<QUuid, DocumentResponse> backendDocuments()
    {
        QHash<QUuid, DocumentResponse> byId;
        for (const DocumentResponse &document : runTask(ConvexDocuments::getDocuments(*convex)))
            byId.insert(Uuid::parse(document.swiftDataId.value_or(QString())).value_or(QUuid()), document);
        return byId;
    }

    /// Lets the calls nobody waits for reach the backend before it goes.
    void settleBackend()
    {
        if (SignInClient::shared().session())
            runTask(ConvexFolders::getFolders(*convex));
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    /// The backend gateway, whose folder uploads fail as over a lost connection while failUploads is set.
    std::shared_ptr<ConvexService> convex;
    bool failUploads = false;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SyncManager> sync;
    std::unique_ptr<FolderService> service;
    QHash<QString, int> mutations;
};

#pragma once

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/state/DocumentStorage.h"
#include "app/window/BackendEnvironment.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendCore.h"
#include "server/BackendServer.h"
#include "tests/support/RunTask.h"

#include "FreshRun.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

/// The local user's library in a data and a Documents folder of its own, as a start finds it: each document in the
/// store, in its body file and uploaded to the embedded backend. This process, and the runs of the program it starts
/// in fresh processes, are pointed at its folders.
class SeededLibrary
{
public:
    SeededLibrary()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("data"));
        QDir(m_root.path()).mkpath(QStringLiteral("documents"));
        useFolders();
        m_store = std::make_unique<ModelContainer>(ModelContainer::defaultStorePath(),
                                                   QList<EntitySchema>{Document::schema(), Folder::schema()});
        m_backend = std::make_unique<BackendServer>(
            QDir(qEnvironmentVariable("FOLIVO_DATA_DIR")).filePath(QStringLiteral("backend")));
    }

    /// Adds a document of the local user's at version 1, stored and uploaded.
    void add(const QString &title, const QString &body)
    {
        auto *document = new Document(Uuid::random(), deterministicUUID(BackendEnvironment::localUserId), title,
                                      QStringLiteral("/"), QUuid(), 1, std::nullopt);
        document->setCloudVersion(1);
        DocumentStorage::shared().write(body, *document);
        m_store->mainContext()->insert(document);
        const QJsonObject upload{{QStringLiteral("id"), Uuid::text(document->id())},
                                 {QStringLiteral("title"), title},
                                 {QStringLiteral("content"), body},
                                 {QStringLiteral("folderPath"), document->folderPath()},
                                 {QStringLiteral("version"), 1},
                                 {QStringLiteral("suggestionsDisabled"), false}};
        m_uploads.push_back(m_backend->core().call(Identity{BackendEnvironment::localUserId}, FunctionKind::mutation,
                                                   QStringLiteral("documents:upsertDocument"), upload));
    }

    /// Saves the store, waits for every upload and closes the store and the backend, for the runs to open them.
    void finish()
    {
        m_store->mainContext()->save();
        for (QCoro::Task<QJsonValue> &upload : m_uploads)
            runTask(std::move(upload), std::chrono::minutes(5));
        m_uploads.clear();
        m_backend.reset();
        m_store.reset();
    }

    /// Points this process, and the runs it starts, at the library's folders.
    void useFolders() const
    {
        qputenv("FOLIVO_DATA_DIR", QDir(m_root.path()).filePath(QStringLiteral("data")).toUtf8());
        qputenv("FOLIVO_DOCUMENTS_DIR", QDir(m_root.path()).filePath(QStringLiteral("documents")).toUtf8());
    }

    /// Runs the program over the library in a fresh process (under `wrapper`, a profiler, when given) and returns
    /// the JSON object it reported; none when it failed or did not end within the limit.
    std::optional<QJsonObject> run(const QStringList &arguments, std::chrono::milliseconds limit,
                                   const QStringList &wrapper = {}) const
    {
        useFolders();
        const std::optional<QByteArray> report = reportOfFreshRun(arguments, limit, wrapper);
        if (!report)
            return std::nullopt;
        return QJsonDocument::fromJson(*report).object();
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<ModelContainer> m_store;
    std::unique_ptr<BackendServer> m_backend;
    std::vector<QCoro::Task<QJsonValue>> m_uploads;
};

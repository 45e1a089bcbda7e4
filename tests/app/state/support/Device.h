#pragma once

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/support/TestGateway.h"
#include "app/state/AppState.h"
#include "app/state/SyncManager.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace devicedetail {
inline QCoro::Task<std::optional<QString>> fixedToken(QString token)
{
    co_return token;
}
} // namespace devicedetail

/// One device of a user, as the application runs it: an application state over this process's data and
/// Documents folders (FOLIVO_DATA_DIR, FOLIVO_DOCUMENTS_DIR), signed in to the backend at the address with
/// the session token. A device made again over the same folders is the application started again.
class Device
{
public:
    /// How long a test waits for the devices and the backend to agree.
    static constexpr std::chrono::seconds convergenceLimit{60};

    /// The address the user signs in with.
    static QString emailOf(const QString &userId) { return userId + QStringLiteral("@example.com"); }

    Device(const QString &userId, const QString &backendUrl, const QString &token)
        : m_container(QDir(Paths::dataDir()).filePath(QStringLiteral("default.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()}),
          m_defaults(QDir(Paths::dataDir()).filePath(QStringLiteral("settings.ini"))),
          m_convex(makeTestGateway(backendUrl, m_connector)),
          m_state(*m_container.mainContext(), *m_convex,
                  AppStateOptions{&m_defaults, std::chrono::milliseconds(10), std::chrono::seconds(10)})
    {
        // Failed uploads are tried again soon, so that a device that finds the backend again sends at once.
        m_state.sync().setRetryDelays(std::chrono::milliseconds(50), std::chrono::milliseconds(500));
        SignInClient &signIn = SignInClient::shared();
        signIn.setTokenSource([token](const QString &) { return devicedetail::fixedToken(token); });
        signIn.setLoaded(true);
        const SignInUser user{userId, emailOf(userId), std::nullopt};
        signIn.completeSignIn(user, SignInSession{QStringLiteral("session")});
        runTask(m_state.handleSignIn(user));
    }

    ~Device() { SignInClient::shared().setTokenSource({}); }

    /// Lets the streams of a device that is gone end and its clients be deleted.
    static void settleAfterDevice()
    {
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        return waitUntil(condition, convergenceLimit);
    }

    AppState &state() { return m_state; }

    /// The titles of the listed documents, newest first.
    QStringList titles() const
    {
        QStringList listed;
        for (const Document *document : m_state.documents())
            listed.append(document->title());
        return listed;
    }

    Document *document(const QString &title) const
    {
        for (Document *document : m_state.documents()) {
            if (document->title() == title)
                return document;
        }
        return nullptr;
    }

    /// Whether the listed document with the title has this body in its file.
    bool holds(const QString &title, const QString &body) const
    {
        const Document *found = document(title);
        return found && bodyFile(*found) == body;
    }

    /// The listed documents' bodies (from their files; empty without a file) by title.
    QMap<QString, QString> library() const
    {
        QMap<QString, QString> bodies;
        for (const Document *document : m_state.documents())
            bodies.insert(document->title(), bodyFile(*document));
        return bodies;
    }

    /// Whether the backend has confirmed every listed document's latest change.
    bool allUploaded() const
    {
        for (const Document *document : m_state.documents()) {
            if (document->cloudVersion() != document->localVersion())
                return false;
        }
        return m_state.sync().pendingContent().isEmpty();
    }

    /// The backend's documents of the user: their texts by title.
    QMap<QString, QString> backendLibrary()
    {
        QMap<QString, QString> texts;
        for (const DocumentResponse &document : runTask(ConvexDocuments::getDocuments(*m_convex)))
            texts.insert(document.title, document.content);
        return texts;
    }

    /// Edits the document's text the way the editor screen hands it on.
    void edit(const QString &title, const QString &body)
    {
        Document *edited = document(title);
        ASSERT_NE(edited, nullptr);
        edited->content = body;
        m_state.sync().save(edited, body);
    }

private:
    static QString bodyFile(const Document &document)
    {
        QFile file(document.fileURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    DefaultBackendConnector m_connector;
    ModelContainer m_container;
    UserDefaults m_defaults;
    std::shared_ptr<ConvexService> m_convex;
    AppState m_state;
};

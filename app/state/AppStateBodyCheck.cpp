// Body files changed behind the application's back: an edit made in another program, or a write cut short. The
// store knows the hash of each body it wrote or the backend confirmed; a file that holds another text is an unsent
// local change, and a file that is not UTF-8 is moved aside rather than ever being replaced.

#include "app/state/AppState.h"

#include "Models/Document.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/DocumentBody.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {
/// One body file to look at: plain values for a worker thread.
struct BodyCheck
{
    QUuid id;
    QString path;
    QString knownHash;
};

/// What the look found: texts that differ from the known ones, and files moved aside (their new paths).
struct BodyCheckResult
{
    QHash<QUuid, QString> changed;
    QHash<QUuid, QString> movedAside;
};

/// Runs on a worker thread.
BodyCheckResult checkBodies(const QList<BodyCheck> &checks)
{
    BodyCheckResult result;
    for (const BodyCheck &check : checks) {
        BodyFile file = inspectBodyFile(check.path);
        if (file.state == BodyFile::State::notUtf8) {
            if (const std::optional<QString> aside = moveUnreadableAside(check.path))
                result.movedAside.insert(check.id, *aside);
        } else if (file.state == BodyFile::State::text && Document::bodyHashOf(file.text) != check.knownHash) {
            result.changed.insert(check.id, std::move(file.text));
        }
    }
    return result;
}
} // namespace

QCoro::Task<void> AppState::adoptChangedBodies()
{
    QList<BodyCheck> checks;
    for (const Document *document : std::as_const(m_documents)) {
        // A record without a known hash predates them; a waiting text is newer than its file anyway.
        // A shared text its replica took back from the last session, or will once the sharing lists are in, is the
        // replica's to send.
        if (!document->bodyHash().isEmpty() && !m_sync->pendingContent().contains(document->id())
            && !m_collaboration->holdsUnsentText(Uuid::text(document->id()))
            && !m_keptSharedTexts.contains(document->id()))
            checks.append({document->id(), document->fileURL().toLocalFile(), document->bodyHash()});
    }
    if (checks.isEmpty())
        co_return;
    const QPointer<AppState> self(this);
    const BodyCheckResult result = co_await QtConcurrent::run(checkBodies, checks);
    if (!self)
        co_return;
    bool changed = false;
    for (const BodyCheck &check : std::as_const(checks)) {
        Document *document = listedDocument(check.id);
        if (!document || document->bodyHash() != check.knownHash)
            continue; // written again meanwhile: that write holds the latest text
        if (const auto aside = result.movedAside.constFind(check.id); aside != result.movedAside.constEnd()) {
            tellUser(QStringLiteral("The text of \"%1\" could not be read as UTF-8 and was moved to %2.")
                         .arg(document->title(), *aside));
            // The backend's text, if it has one, comes back with the next list.
            document->setBodyHash(QString());
            document->setLocalVersion(std::min(document->localVersion(), document->cloudVersion() - 1));
            changed = true;
        } else if (const auto text = result.changed.constFind(check.id); text != result.changed.constEnd()) {
            Log::line(QStringLiteral("The body of \"%1\" changed outside the application; it is uploaded")
                          .arg(document->title()));
            document->content = *text;
            m_sync->save(document, *text);
            announceExternalUpdate(*document);
        }
    }
    if (changed)
        saveContext();
}

void AppState::tellUser(const QString &notice)
{
    Log::line(notice);
    Q_EMIT userNotice(notice);
}

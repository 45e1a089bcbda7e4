// Several users sign in on one installation one after another. Each document record, body file, kept base and
// queued upload belongs to one user: a sign-in lists, merges and removes only the signed-in user's, and keeps aside
// what another user's records still hold of his text, so that two users' records of one document never share a
// store row or a body file.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "app/state/NewBodies.h"
#include "app/state/SharedBases.h"
#include "app/state/WaitingRecords.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {
/// The title of a body found without its record: its first line without the heading marks.
QString titleOf(const QString &body)
{
    QString line = body.section(QLatin1Char('\n'), 0, 0);
    while (line.startsWith(QLatin1Char('#')))
        line.remove(0, 1);
    line = line.trimmed();
    return line.isEmpty() ? QStringLiteral("Untitled") : line;
}
} // namespace

bool AppState::waitsForItsOwner(const Document &document) const
{
    return document.cloudVersion() < document.localVersion()
           || SharedBases::has(document.userId(), Uuid::text(document.id()));
}

bool AppState::isHeldForAnotherUser(const QUuid &id) const
{
    try {
        const QList<Document *> sameId =
            m_modelContext.fetch(FetchDescriptor<Document>().where(QStringLiteral("id"), id));
        return !sameId.isEmpty() && sameId.first()->userId() != currentOwner().value_or(QUuid());
    } catch (const StoreError &) {
        return true; // unknown: nothing is put over it
    }
}

bool AppState::isStored(const QUuid &id) const
{
    try {
        return !m_modelContext.fetch(FetchDescriptor<Document>().where(QStringLiteral("id"), id)).isEmpty();
    } catch (const StoreError &) {
        return true; // unknown: nothing is put over it
    }
}

void AppState::takeOwnershipOnSignIn(const QUuid &owner)
{
    adoptUnlistedBodies();
    setAsideOtherUsersDocuments(owner);
    takeBackDocumentsSetAside(owner);
}

void AppState::adoptUnlistedBodies()
{
    const QList<NewBodies::Noted> noted = NewBodies::all();
    if (noted.isEmpty())
        return;
    QSet<QUuid> recorded;
    try {
        for (const Document *document : m_modelContext.fetch<Document>())
            recorded.insert(document->id());
    } catch (const StoreError &) {
        return; // without the records, every body would look unlisted
    }
    QList<NewBodies::Noted> settled;
    for (const NewBodies::Noted &body : noted) {
        const QString path = Document::fileURLFor(body.id).toLocalFile();
        if (recorded.contains(body.id) || !QFile::exists(path)) {
            settled.append(body);
            continue;
        }
        const std::optional<QString> text = readBodyFile(path);
        if (!text)
            continue; // left as it is, and noted, for a later sign-in
        // Written before its record reached the store (a crash right after a new document): listed again, as a
        // document not uploaded yet, for the user who wrote it.
        auto *document =
            new Document(body.id, body.owner, titleOf(*text), QStringLiteral("/"), QUuid(), 1, std::nullopt);
        document->setBodyHash(Document::bodyHashOf(*text));
        m_modelContext.insert(document);
        noteInserted(*document);
        Log::line(QStringLiteral("Listed the body file %1, which had no record").arg(QFileInfo(path).fileName()));
        settled.append(body);
    }
    saveContext();
    // The notes go once the store holds the records they stood for.
    m_modelContext.finishCommits();
    for (const NewBodies::Noted &body : std::as_const(settled))
        NewBodies::forget(body);
}

void AppState::setAsideOtherUsersDocuments(const QUuid &owner)
{
    QList<Document *> others;
    try {
        others = m_modelContext.fetch<Document>();
    } catch (const StoreError &) {
        return;
    }
    others.removeIf([&owner](const Document *document) { return document->userId() == owner; });
    if (others.isEmpty())
        return;
    QList<Document *> setAside;
    for (Document *document : std::as_const(others)) {
        const std::optional<QString> body = readDocumentBody(*document);
        const bool editedOnDisk = body && !document->bodyHash().isEmpty()
                                  && Document::bodyHashOf(*body) != document->bodyHash();
        if (!waitsForItsOwner(*document) && !editedOnDisk) {
            removeLocally(*document); // the backend holds all of it
            continue;
        }
        if (WaitingRecords::keep(*document, body)) {
            m_modelContext.remove(document);
            m_insertedAt.remove(document->id());
            setAside.append(document);
        }
        // One that could not be kept aside stays in the store, unlisted, as it is.
    }
    saveContext();
    // The bodies leave the Documents folder once the store no longer names them.
    m_modelContext.finishCommits();
    for (const Document *document : std::as_const(setAside))
        DocumentStorage::shared().remove(*document);
}

void AppState::takeBackDocumentsSetAside(const QUuid &owner)
{
    const QList<WaitingRecords::Kept> kept = WaitingRecords::find(owner);
    if (kept.isEmpty())
        return;
    QList<QUuid> takenBack;
    for (const WaitingRecords::Kept &record : kept) {
        // Another user's record of it that could not be set aside: this one waits. Its own, taken back or never
        // removed before a crash: the store's record is the newer, and is kept.
        if (isStored(record.id))
            continue;
        Document *document = Document::materialize(record.fields);
        try {
            if (record.body)
                DocumentStorage::shared().write(*record.body, *document);
        } catch (const DocumentStorageError &error) {
            Log::line(error.message());
            delete document;
            continue; // kept aside for the next sign-in
        }
        m_modelContext.insert(document);
        takenBack.append(record.id);
    }
    saveContext();
    // The files kept aside go once the store names the documents again.
    m_modelContext.finishCommits();
    for (const QUuid &id : std::as_const(takenBack))
        WaitingRecords::forget(owner, id);
}

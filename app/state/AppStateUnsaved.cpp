// Texts that could not be written to their body files (a full disk) outlive a quit or a sign-out in last-resort
// copies, and come back as documents at their owner's next sign-in.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/state/DocumentStorage.h"
#include "app/state/UnsavedCopies.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <QFile>
#include <QHash>

QStringList AppState::keepUnwrittenTexts()
{
    // A text still on its way to its body file is written first; one that cannot be is kept below.
    DocumentStorage::shared().writer().finishAll();
    if (m_sync->unwrittenBodies().isEmpty())
        return {};
    QHash<QUuid, Document *> byId;
    try {
        for (Document *document : m_modelContext.fetch<Document>())
            byId.insert(document->id(), document);
    } catch (const StoreError &) {
        // The titles are only names for the copies: the texts are kept without them.
    }
    QHash<QUuid, QList<UnsavedCopies::Copy>> byOwner;
    for (auto it = m_sync->unwrittenBodies().cbegin(); it != m_sync->unwrittenBodies().cend(); ++it) {
        Document *document = byId.value(it.key());
        const std::optional<QString> text = m_sync->pendingContent().contains(it.key())
                                                ? std::optional<QString>(m_sync->pendingContent().value(it.key()))
                                                : std::nullopt;
        if (!text)
            continue;
        const QUuid owner = document ? document->userId() : m_sync->owner().value_or(QUuid());
        byOwner[owner].append(UnsavedCopies::Copy{document ? document->title() : QString(), *text, QString()});
    }
    QStringList paths;
    for (auto it = byOwner.cbegin(); it != byOwner.cend(); ++it) {
        for (const UnsavedCopies::Copy &kept : UnsavedCopies::keep(it.key(), it.value(), Clock::current().now()))
            paths.append(kept.path);
    }
    return paths;
}

void AppState::restoreUnsavedCopies()
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        return;
    for (const UnsavedCopies::Copy &copy : UnsavedCopies::find(deterministicUUID(*userId))) {
        Document *document = createDocument(copy.title, copy.text);
        if (!document || document->bodyHash() != Document::bodyHashOf(copy.text))
            continue; // not written here either: the copy stays for the next sign-in
        if (!QFile::remove(copy.path))
            Log::line(QStringLiteral("Could not remove the restored copy ") + copy.path);
        announceCopy(copy.title, *document,
                     QStringLiteral("Text that could not be saved before Folivo last quit was restored as \"%1\".")
                         .arg(document->title()));
    }
}

// The agent's pending edits, their acceptance and the checkpoints of the focused document.

#include "app/agent/AgentService.h"

#include "Models/Document.h"
#include "app/agent/AgentHost.h"
#include "app/suggestions/InlineDiffManager.h"
#include "platform/CanonicalSearch.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QPointer>

namespace {
const QString unreadableReason = QStringLiteral("The document's text could not be read.");
const QString readOnlyReason = QStringLiteral("The document is read-only.");

// Posted only after acceptDiff has saved a text itself; a change made through the editor does not
// come this way.
void announceExternalUpdate(Document &document)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("DocumentDidUpdateExternally"), &document,
                                             {{QStringLiteral("documentId"), Uuid::text(document.id())}});
}

QString appliedNote(const QString &title, const DocumentDiff &diff)
{
    return QStringLiteral("Applied edit to '") + title + QStringLiteral("': ") + diff.explanation;
}
} // namespace

/// The outcome of accepting an edit on a text: the new text, or why the edit cannot be made.
struct AgentService::Acceptance
{
    // Set only when the edit can be made; callers test this field to tell success from refusal.
    std::optional<QString> text;
    QString reason;
    // Filled in by acceptance once the document is found, so it is never null when text is set. It
    // stays null when the edit is not pending or the document is gone.
    Document *document = nullptr;
};

// State.

void AgentService::setPendingDiffs(QList<DocumentDiff> diffs)
{
    // Going from empty to empty is silent; any other call notifies, even with an equal list.
    if (diffs.isEmpty() && m_pendingDiffs.isEmpty())
        return;
    m_pendingDiffs = std::move(diffs);
    Q_EMIT pendingDiffsChanged();
}

void AgentService::setCheckpoints(QList<DocumentCheckpoint> checkpoints)
{
    if (checkpoints.isEmpty() && m_checkpoints.isEmpty())
        return;
    m_checkpoints = std::move(checkpoints);
    Q_EMIT checkpointsChanged();
}

// Returns a copy, so the caller can go on using the edit after it has been removed from the list.
std::optional<DocumentDiff> AgentService::pendingDiff(const QUuid &id) const
{
    for (const DocumentDiff &diff : m_pendingDiffs) {
        if (diff.id == id)
            return diff;
    }
    return std::nullopt;
}

bool AgentService::removePending(const QUuid &id)
{
    // The change is made on a copy so that the member is replaced through setPendingDiffs, which
    // notifies. The editor's inline diffs are left to the caller, and false tells it that nothing
    // was removed.
    QList<DocumentDiff> diffs = m_pendingDiffs;
    if (diffs.removeIf([&id](const DocumentDiff &diff) { return diff.id == id; }) == 0)
        return false;
    setPendingDiffs(std::move(diffs));
    return true;
}

void AgentService::proposeDiff(const DocumentDiff &diff)
{
    QList<DocumentDiff> diffs = m_pendingDiffs;
    diffs.append(diff);
    setPendingDiffs(std::move(diffs));
    // The sync reads m_pendingDiffs, so it has to come after the new list is set.
    syncPendingDiffsToEditor();
}

// Checkpoints.

void AgentService::createCheckpoint(const QUuid &documentId, const QString &content, const QString &title,
                                    const QString &prompt)
{
    QList<DocumentCheckpoint> checkpoints = m_checkpoints;
    checkpoints.append(DocumentCheckpoint::make(documentId, content, title, prompt));
    const QList<DocumentCheckpoint> ofDocument = checkpointsForDocument(documentId);
    // The new one is not in ofDocument yet: one more than the cap means the oldest goes.
    if (ofDocument.size() + 1 > maxCheckpointsPerDocument) {
        // Checkpoints are appended, so the first one of a document is its oldest. At the cap, one
        // goes and one comes, and the count stays the same; other documents' checkpoints are not
        // touched.
        const QUuid oldest = ofDocument.first().id;
        checkpoints.removeIf([&oldest](const DocumentCheckpoint &checkpoint) { return checkpoint.id == oldest; });
    }
    setCheckpoints(std::move(checkpoints));
}

QList<DocumentCheckpoint> AgentService::checkpointsForDocument(const QUuid &documentId) const
{
    QList<DocumentCheckpoint> found;
    for (const DocumentCheckpoint &checkpoint : m_checkpoints) {
        if (checkpoint.documentId == documentId)
            found.append(checkpoint);
    }
    return found;
}

// The document's pending edits are dropped and the editor synced before the callback runs, so no
// edit proposed earlier is still pending when the old text comes back. The text itself is put back
// by onRestoreCheckpoint, when one is set.
void AgentService::restoreCheckpoint(const DocumentCheckpoint &checkpoint)
{
    QList<DocumentDiff> diffs = m_pendingDiffs;
    diffs.removeIf([&checkpoint](const DocumentDiff &diff) { return diff.documentId == checkpoint.documentId; });
    if (diffs.size() != m_pendingDiffs.size())
        setPendingDiffs(std::move(diffs));
    syncPendingDiffsToEditor();
    if (onRestoreCheckpoint)
        onRestoreCheckpoint(checkpoint);
}

// The inline diffs of the shown document.

void AgentService::setActiveDocument(const std::optional<QUuid> &id)
{
    // The setter is silent for an unchanged id, but the sync still runs, so setting the same
    // document again places its edits anew.
    setActiveDocumentId(id);
    syncPendingDiffsToEditor();
}

std::optional<QString> AgentService::currentText(const Document &document, AgentHost &agentHost) const
{
    // The stored text is read first even when an editor is open: an unreadable body gives none,
    // whatever the editor holds, and the edit is then refused instead of being saved over that
    // body. Otherwise the live text wins over the stored one.
    const std::optional<QString> stored = agentHost.documentText(document);
    if (!stored)
        return std::nullopt;
    if (onGetDocumentContent) {
        if (const std::optional<QString> live = onGetDocumentContent(document.id()))
            return live;
    }
    return stored;
}

// Rebuilds the editor's inline diffs from m_pendingDiffs, which is the source of truth. Call it
// after changing that list or the active document; without a host or a manager it does nothing.
void AgentService::syncPendingDiffsToEditor()
{
    AgentHost *agentHost = host();
    if (!agentHost)
        return;
    InlineDiffManager *manager = agentHost->inlineDiffManager();
    if (!manager)
        return;
    const Document *document = m_activeDocumentId ? agentHost->document(*m_activeDocumentId) : nullptr;
    QList<DocumentDiff> diffs;
    if (document) {
        for (const DocumentDiff &diff : m_pendingDiffs) {
            if (diff.documentId == document->id())
                diffs.append(diff);
        }
    }
    // The diffs are placed in the text the user sees, and follow it from there.
    const std::optional<QString> text = document ? currentText(*document, *agentHost) : std::nullopt;
    // An empty list covers the case of no shown document too, so document is not null in the else
    // branch.
    if (diffs.isEmpty() || !text)
        manager->clearAll();
    else
        manager->loadDiffs(diffs, document->id(), *text);
}

void AgentService::connectInlineDiffManager()
{
    AgentHost *agentHost = host();
    InlineDiffManager *manager = agentHost ? agentHost->inlineDiffManager() : nullptr;
    if (!manager)
        return;
    // The manager belongs to the host and keeps these callbacks, so they hold the service weakly
    // and do nothing once it is gone.
    const QPointer<AgentService> self(this);
    manager->onDiffApplied = [self](const DocumentDiff &diff, const QString &newText) {
        if (self)
            self->applyAcceptedDiff(diff, newText);
    };
    manager->onDiffRejected = [self](const DocumentDiff &diff) {
        if (self)
            self->removeRejectedDiff(diff);
    };
}

// Decisions.

AgentService::Acceptance AgentService::accepted(const DocumentDiff &diff, const QString &text)
{
    // A rewrite replaces everything, so it is allowed only while the text is still equivalent to
    // the one it was made from; otherwise it would wipe out later changes.
    if (diff.replacesWholeDocument) {
        if (!CanonicalSearch::equivalent(text, diff.originalText))
            return {std::nullopt, QStringLiteral("The document changed since this rewrite was proposed.")};
        return {diff.modifiedText, {}};
    }
    // The original passage must occur exactly once. For the passage "cat" in "cat and cat" there
    // are two matches and nothing tells which was meant, so the edit is refused.
    const QList<CanonicalSearch::Match> matches = CanonicalSearch::findAll(text, diff.originalText);
    if (matches.isEmpty())
        return {std::nullopt, QStringLiteral("The text this edit was made for is no longer in the document.")};
    if (matches.size() > 1)
        return {std::nullopt, QStringLiteral("The text this edit was made for now occurs %1 times in the document.")
                                  .arg(matches.size())};
    // The replacement uses the match's own length, not the size of originalText, because
    // canonically equivalent texts can differ in length. It works on a copy of the text.
    return {QString(text).replace(matches.first().location, matches.first().length, diff.modifiedText), {}};
}

// The edit stays in the pending list; only a note and the signal report the refusal.
void AgentService::refuse(const DocumentDiff &diff, const QString &reason)
{
    appendNote(QStringLiteral("Could not apply edit to '") + diff.documentTitle + QStringLiteral("': ") + reason);
    Q_EMIT diffRefused(diff.id, reason);
}

// The checks run from pending to document, permission and text, and the first that fails gives the
// reason. Nothing is changed here, so refusalReason can use it as a trial run. With the host gone,
// the document counts as no longer existing.
AgentService::Acceptance AgentService::acceptance(const DocumentDiff &diff) const
{
    AgentHost *agentHost = host();
    if (!pendingDiff(diff.id))
        return {std::nullopt, QStringLiteral("It is no longer pending.")};
    Document *document = agentHost ? agentHost->document(diff.documentId) : nullptr;
    if (!document)
        return {std::nullopt, QStringLiteral("The document no longer exists.")};
    if (!agentHost->canEdit(*document))
        return {std::nullopt, readOnlyReason, document};
    const std::optional<QString> text = currentText(*document, *agentHost);
    if (!text)
        return {std::nullopt, unreadableReason, document};
    Acceptance made = accepted(diff, *text);
    made.document = document;
    return made;
}

// An empty string means the edit can be made right now; the answer may change with the next
// keystroke, so acceptDiff checks again.
QString AgentService::refusalReason(const DocumentDiff &diff) const
{
    const Acceptance made = acceptance(diff);
    return made.text ? QString() : made.reason;
}

void AgentService::acceptDiff(const DocumentDiff &diff)
{
    AgentHost *agentHost = host();
    if (!agentHost)
        return;
    // The text is worked out anew from the current document, so an edit made since the proposal is
    // either kept or leads to a refusal.
    const Acceptance made = acceptance(diff);
    if (!made.text) {
        refuse(diff, made.reason);
        return;
    }
    Document &document = *made.document;
    // The shown document changes only in its editor, as one step the user can undo; the editor confirms.
    if (onApplyToEditor && onApplyToEditor(document.id(), *made.text, acceptChangeUndoName, {diff.id}))
        return;
    // No editor took the change, so the text is saved directly. The edit leaves the list before
    // the sync, which would otherwise place it again.
    agentHost->saveDocument(document, *made.text);
    removePending(diff.id);
    syncPendingDiffsToEditor();
    announceExternalUpdate(document);
    appendNote(appliedNote(document.title(), diff));
}

// Called by the manager with the text it has already changed. When the editor takes that text, the
// edit stays pending until editorChangeApplied confirms it.
void AgentService::applyAcceptedDiff(const DocumentDiff &diff, const QString &newText)
{
    AgentHost *agentHost = host();
    Document *document = agentHost ? agentHost->document(diff.documentId) : nullptr;
    if (!document)
        return;
    InlineDiffManager *manager = agentHost->inlineDiffManager();
    const QString undoName = manager && manager->isAcceptingAll() ? acceptAllUndoName : acceptChangeUndoName;
    if (onApplyToEditor && onApplyToEditor(document->id(), newText, undoName, {diff.id}))
        return;
    // No editor shows the document any more: the edit is made on its stored text, where it must still stand.
    acceptDiff(diff);
}

// No sync is needed, because the manager itself reported the rejection. rejectPendingDiff starts
// outside the manager and therefore syncs.
void AgentService::removeRejectedDiff(const DocumentDiff &diff)
{
    removePending(diff.id);
}

void AgentService::rejectPendingDiff(const QUuid &id)
{
    if (removePending(id))
        syncPendingDiffsToEditor();
}

// The editor's confirmation, which completes what acceptDiff or applyAcceptedDiff began. An id
// that is no longer pending is skipped, so confirming twice adds no second note.
void AgentService::editorChangeApplied(const QList<QUuid> &diffIds)
{
    AgentHost *agentHost = host();
    for (const QUuid &id : diffIds) {
        const std::optional<DocumentDiff> diff = pendingDiff(id);
        if (!diff)
            continue;
        removePending(id);
        // Only this edit is taken out of the manager; the others are not loaded again.
        if (InlineDiffManager *manager = agentHost ? agentHost->inlineDiffManager() : nullptr)
            manager->removeDiff(id);
        const Document *document = agentHost ? agentHost->document(diff->documentId) : nullptr;
        // The document may be gone by now, in which case the title kept in the edit is used.
        appendNote(appliedNote(document ? document->title() : diff->documentTitle, *diff));
    }
}

// The editor did not make the change: the edits remain pending, and the sync places them in the
// current text again.
void AgentService::editorChangeDropped(const QList<QUuid> &diffIds, const QString &reason)
{
    for (const QUuid &id : diffIds) {
        if (const std::optional<DocumentDiff> diff = pendingDiff(id))
            refuse(*diff, reason);
    }
    syncPendingDiffsToEditor();
}

void AgentService::handleDiffApplied(const DocumentDiff &diff)
{
    editorChangeApplied({diff.id});
}

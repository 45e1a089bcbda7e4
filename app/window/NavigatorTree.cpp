/*
 * Lays the navigator out as one flat list, in which a row's depth number alone expresses nesting.
 * Rows are appended strictly top to bottom: invitations, the shared group, a section title, then
 * one kind of content chosen from the search state, with the folder tree as the fallback. The tree
 * is built by a short-lived builder that indexes the documents by folder first and then walks the
 * folders depth first. Sorting and the later check of a row's place read the same time key, so the
 * two agree on what newer means.
 */
#include "app/window/NavigatorTree.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/state/FolderService.h"
#include "platform/Uuid.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {
/// The update time as a number to sort by: a time not set sorts after every set one, as QDateTime orders them.
qint64 sortKey(const Document *document)
{
    const QDateTime updatedAt = document->updatedAt();
    return updatedAt.isValid() ? updatedAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QList<Document *> newestFirst(const QList<Document *> &documents)
{
    // The key is read once a document: comparing the QDateTimes themselves copies two of them at every step.
    std::vector<std::pair<qint64, Document *>> keyed;
    keyed.reserve(documents.size());
    for (Document *document : documents)
        keyed.emplace_back(sortKey(document), document);
    // Only the keys are compared, so ties keep their input order: keys 5, 9, 5 come out as 9, then
    // the two 5s as they came.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Document *> sorted;
    sorted.reserve(documents.size());
    for (const auto &[key, document] : keyed)
        sorted.append(document);
    return sorted;
}

QSet<QString> sharedIds(const QList<SharedDocumentInfo> &sharedByMe, const QList<SharedDocumentInfo> &sharedWithMe)
{
    QSet<QString> ids;
    for (const SharedDocumentInfo &info : sharedByMe)
        ids.insert(info.documentId);
    for (const SharedDocumentInfo &info : sharedWithMe)
        ids.insert(info.documentId);
    return ids;
}

/// Builds the folder tree's rows.
class TreeBuilder
{
public:
    TreeBuilder(const NavigatorTreeInput &input, QList<NavigatorRow> &rows) : m_input(input), m_rows(rows)
    {
        if (input.folders) {
            for (const Folder *folder : input.folders->folders())
                m_loadedFolders.insert(folder->id());
        }
        // Shared documents are grouped too, so one that lies in a loaded folder still shows there
        // when the folder is open.
        for (Document *document : input.documents)
            m_byFolder[document->folderId()].append(document);
    }

    void build()
    {
        if (m_input.folders) {
            for (Folder *folder : m_input.folders->rootFolders())
                addFolder(folder, 0);
        }
        const QList<Document *> own =
            NavigatorTree::ownDocuments(m_input.documents, m_input.sharedByMe, m_input.sharedWithMe);
        QList<Document *> roots;
        for (Document *document : own) {
            // With no folder service the set of loaded folders is empty, and all of the user's own
            // documents land at the top level.
            if (!m_loadedFolders.contains(document->folderId()))
                roots.append(document);
        }
        for (Document *document : newestFirst(roots))
            addDocument(document, 0);
    }

private:
    void addFolder(Folder *folder, int depth)
    {
        // The folder service cuts loops of parent links; this guards the walk all the same.
        if (m_visited.contains(folder->id()))
            return;
        // Marked before descending, so a folder met again inside its own subtree adds no second
        // row and the recursion ends.
        m_visited.insert(folder->id());
        NavigatorRow row{.kind = NavigatorRow::Kind::folder, .depth = depth, .text = folder->name(), .folder = folder};
        // Counted before the early return below, so a collapsed folder shows its number as well.
        row.count = m_input.folders->documentCount(folder->id(), m_input.documents);
        row.expanded = m_input.expandedFolderIds.contains(folder->id());
        m_rows.append(row);
        if (!row.expanded)
            return;
        // Documents come before subfolders here, while the top level puts folders first;
        // holdsPlace relies on a folder's documents directly following its row.
        for (Document *document : newestFirst(m_byFolder.value(folder->id())))
            addDocument(document, depth + 1);
        for (Folder *child : m_input.folders->children(folder->id()))
            addFolder(child, depth + 1);
    }

    void addDocument(Document *document, int depth)
    {
        m_rows.append(
            {.kind = NavigatorRow::Kind::document, .depth = depth, .text = document->title(), .document = document});
    }

    // Both references must outlive the builder; rows are appended behind whatever the list already
    // holds.
    const NavigatorTreeInput &m_input;
    QList<NavigatorRow> &m_rows;
    // Holds collapsed folders and their descendants too: a document hidden in a closed folder must
    // not surface at the top level.
    QSet<QUuid> m_loadedFolders;
    QHash<QUuid, QList<Document *>> m_byFolder;
    QSet<QUuid> m_visited;
};

void addSharedGroup(const NavigatorTreeInput &input, QList<NavigatorRow> &rows)
{
    if (input.sharedByMe.isEmpty() && input.sharedWithMe.isEmpty())
        return;
    rows.append(
        {.kind = NavigatorRow::Kind::sharedGroup, .text = QStringLiteral("Shared"), .expanded = input.sharedExpanded});
    if (!input.sharedExpanded)
        return;
    // An empty list gets no header. With nothing shared by the user, two entries shared with them
    // and everything open, the rows are "Shared" at depth 0, "Shared with me" at 1 and the two
    // entries at 2.
    const auto addList = [&](NavigatorRow::Kind kind, const QString &label, bool expanded,
                             const QList<SharedDocumentInfo> &entries, bool isOwner) {
        if (entries.isEmpty())
            return;
        rows.append({.kind = kind, .depth = 1, .text = label, .expanded = expanded});
        if (!expanded)
            return;
        for (const SharedDocumentInfo &info : entries) {
            rows.append({.kind = NavigatorRow::Kind::sharedEntry,
                         .depth = 2,
                         .text = info.title,
                         .shared = info,
                         .isOwner = isOwner});
        }
    };
    addList(NavigatorRow::Kind::sharedByMeGroup, QStringLiteral("Shared by me"), input.sharedByMeExpanded,
            input.sharedByMe, true);
    addList(NavigatorRow::Kind::sharedWithMeGroup, QStringLiteral("Shared with me"), input.sharedWithMeExpanded,
            input.sharedWithMe, false);
}

// The order of the branches matters: a running search hides earlier hits, and a status text shows
// only while there are no hits. Once the query is cleared and no search runs, the tree returns
// even if an old status remains.
void addSectionContent(const NavigatorTreeInput &input, QList<NavigatorRow> &rows)
{
    const bool searching = !input.searchQuery.isEmpty();
    if (input.isAgenticSearching) {
        rows.append({.kind = NavigatorRow::Kind::searchProgress, .text = input.agenticSearchStatus});
    } else if (searching && !input.agenticSearchStatus.isEmpty() && input.searchResults.isEmpty()) {
        rows.append({.kind = NavigatorRow::Kind::searchStatus, .text = input.agenticSearchStatus});
    } else if (searching && input.searchResults.isEmpty()) {
        rows.append({.kind = NavigatorRow::Kind::noResults, .text = QStringLiteral("No matching documents")});
    } else if (searching) {
        rows.reserve(rows.size() + input.searchResults.size());
        for (const SearchResult &result : input.searchResults) {
            // Hits keep the order they were given and stay at depth 0, whatever folder they are
            // in.
            rows.append({.kind = NavigatorRow::Kind::document,
                         .text = result.document->title(),
                         .document = result.document,
                         .matchType = result.matchType});
        }
    } else {
        TreeBuilder(input, rows).build();
    }
}
} // namespace

QList<Document *> NavigatorTree::ownDocuments(const QList<Document *> &documents,
                                              const QList<SharedDocumentInfo> &sharedByMe,
                                              const QList<SharedDocumentInfo> &sharedWithMe)
{
    const QSet<QString> shared = sharedIds(sharedByMe, sharedWithMe);
    if (shared.isEmpty())
        return documents;
    QList<Document *> own;
    for (Document *document : documents) {
        // Shared entries carry their ids as text, so a match needs the same spelling that
        // Uuid::text produces.
        if (!shared.contains(Uuid::text(document->id())))
            own.append(document);
    }
    return own;
}

// The index must be that of a document row, since its document is read without a check.
bool NavigatorTree::holdsPlace(const QList<NavigatorRow> &rows, int row)
{
    // The documents of one folder stand one after the other at one depth, sorted by the update time; strictly
    // between its neighbours' times a document stands where a sort would put it, whatever the order of ties.
    const NavigatorRow &shown = rows.at(row);
    // The time comes from the document itself, so it may already be newer than the order the rows
    // were built in.
    const qint64 key = sortKey(shown.document);
    // Kind and depth suffice to bound one folder's documents: a folder row precedes each such run,
    // and top-level documents follow rows that are either folders or deeper.
    const auto sibling = [&](int at) {
        return at >= 0 && at < rows.size() && rows[at].kind == NavigatorRow::Kind::document && rows[at].document
               && rows[at].depth == shown.depth;
    };
    // A missing neighbour sets no limit. Between keys 900 and 500, 700 holds its place; 900 does
    // not, because a tie depends on the input order, which is not known here.
    return (!sibling(row - 1) || sortKey(rows[row - 1].document) > key)
           && (!sibling(row + 1) || key > sortKey(rows[row + 1].document));
}

QList<NavigatorRow> NavigatorTree::rows(const NavigatorTreeInput &input)
{
    QList<NavigatorRow> rows;
    if (input.pendingInvitationCount > 0) {
        rows.append({.kind = NavigatorRow::Kind::invitations,
                     .text = invitationText(input.pendingInvitationCount),
                     .count = input.pendingInvitationCount});
    }
    addSharedGroup(input, rows);
    rows.append({.kind = NavigatorRow::Kind::sectionTitle,
                 .text = input.searchQuery.isEmpty() ? QStringLiteral("Documents") : QStringLiteral("Results")});
    addSectionContent(input, rows);
    return rows;
}

QString NavigatorTree::invitationText(qsizetype count)
{
    // Only exactly 1 drops the "s"; 0 would read "0 pending invitations", but rows() adds the row
    // only for counts above 0.
    return QStringLiteral("%1 pending invitation%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

/*
 * Finds what differs between two readings of a list and builds a whole list as JSON. Changes are
 * found from ids and revisions alone, so no record is read for them. A whole list takes its order
 * from the rows and its contents from the records, joined as text and parsed once.
 */
#include "server/RecordList.h"

#include <QJsonDocument>

#include <algorithm>

namespace {
bool sameIdsInOrder(const RowRevisions &before, const RowRevisions &after)
{
    // Lists of different lengths are unequal here, so the caller can index both by one position.
    return std::equal(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                      [](const RowRevision &a, const RowRevision &b) { return a.id == b.id; });
}
} // namespace

RowChanges changesBetween(const RowRevisions &before, const RowRevisions &after)
{
    RowChanges changes;
    if (sameIdsInOrder(before, after)) {
        // The common case, a row or two edited in place: compared position by position, no lookup.
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i].revision != before[i].revision)
                changes.changed.append(after[i].id);
        }
        return changes;
    }
    changes.orderChanged = true;
    // From a1, b1 to b1, c1, a2 the changed ids are c and a; a row that went shows only in
    // orderChanged.
    QHash<QString, qint64> revisions;
    revisions.reserve(before.size());
    for (const RowRevision &row : before)
        revisions.insert(row.id, row.revision);
    for (const RowRevision &row : after) {
        const auto it = revisions.constFind(row.id);
        if (it == revisions.cend() || *it != row.revision)
            changes.changed.append(row.id);
    }
    return changes;
}

QJsonArray wholeList(const RecordListQuery &query, CallContext &context, const QJsonObject &args)
{
    const RowRevisions rows = query.rows(context, args);
    QStringList ids;
    ids.reserve(rows.size());
    for (const RowRevision &row : rows)
        ids.append(row.id);
    const QHash<QString, RevisedRecord> records = query.records(context, ids);
    QByteArray list;
    for (const QString &id : std::as_const(ids)) {
        // A row can go between the two queries; its id is skipped and adds no comma.
        if (const auto it = records.constFind(id); it != records.cend()) {
            if (!list.isEmpty())
                list += ',';
            list += it->json;
        }
    }
    return listOfRecords(list);
}

QJsonArray listOfRecords(const QByteArray &records)
{
    return QJsonDocument::fromJson('[' + records + ']').array();
}

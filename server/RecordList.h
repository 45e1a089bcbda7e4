#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct CallContext;

/// A row of a table whose rows carry a revision, which every change of the row's record raises.
struct RowRevision
{
    QString id;
    qint64 revision = 0;

    bool operator==(const RowRevision &) const = default;
};
using RowRevisions = QList<RowRevision>;

/// A record as it was read, as compact JSON text, with the revision of its row at that moment. Records of lists
/// are JSON from the start: a large list goes to clients as text, and is never made into objects on the way.
struct RevisedRecord
{
    qint64 revision = 0;
    QByteArray json;
};

/// A query whose result is a list of records, one for each row of a table whose rows carry revisions; each
/// record's "_id" is its row's id. Its subscriptions find what changed by comparing revisions, read only the
/// rows that changed, and read a large list part by part.
struct RecordListQuery
{
    /// The rows of the result, in its order, with their revisions.
    std::function<RowRevisions(CallContext &, const QJsonObject &args)> rows;
    /// The records of these rows as they are now, by id; a row that is gone, or no longer the caller's, is left
    /// out.
    std::function<QHash<QString, RevisedRecord>(CallContext &, const QStringList &ids)> records;
};

/// What changed from one list of rows to the next.
struct RowChanges
{
    /// The ids are not the same ones in the same order: rows came, went or moved.
    bool orderChanged = false;
    /// The rows that are new or have another revision, in the order of the new list.
    QStringList changed;

    bool isEmpty() const { return !orderChanged && changed.isEmpty(); }
};

/// The changes from one list of rows to the next, found by ids and revisions alone.
RowChanges changesBetween(const RowRevisions &before, const RowRevisions &after);

/// The whole result of a record list query: the records of its rows, in its order.
QJsonArray wholeList(const RecordListQuery &query, CallContext &context, const QJsonObject &args);
/// The records of JSON texts joined by commas, as a list.
QJsonArray listOfRecords(const QByteArray &records);

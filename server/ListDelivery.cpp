#include "server/ListDelivery.h"

#include <algorithm>
#include <numeric>

namespace {
/// A row whose record was not there when it was read.
constexpr qint64 goneRevision = -1;
} // namespace

ListDelivery::ListDelivery(RowRevisions rows, QList<qsizetype> toSend, bool isPatch, bool orderChanged)
    : m_rows(std::move(rows))
    , m_toSend(std::move(toSend))
    , m_isPatch(isPatch)
    , m_orderChanged(orderChanged)
{
}

ListDelivery ListDelivery::wholeList(RowRevisions rows)
{
    QList<qsizetype> toSend(rows.size());
    std::iota(toSend.begin(), toSend.end(), 0);
    return ListDelivery(std::move(rows), std::move(toSend), false, false);
}

ListDelivery ListDelivery::patch(RowRevisions rows, const RowChanges &changes)
{
    // The changed ids come in the order of the rows, so one walk finds their places.
    QList<qsizetype> toSend;
    toSend.reserve(changes.changed.size());
    for (qsizetype i = 0; i < rows.size() && toSend.size() < changes.changed.size(); ++i) {
        if (rows[i].id == changes.changed[toSend.size()])
            toSend.append(i);
    }
    return ListDelivery(std::move(rows), std::move(toSend), true, changes.orderChanged);
}

SubscriptionUpdate ListDelivery::next(const RecordListQuery &query, CallContext &context, qint64 partBytes)
{
    QByteArray records;
    if (partBytes != wholeLists && m_recordsRead > 0)
        records.reserve(partBytes + 2 * m_bytesRead / m_recordsRead); // it grows past the part size by a record
    while (m_position < m_toSend.size() && (records.isEmpty() || records.size() < partBytes))
        read(query, context, nextReadCount(partBytes, partBytes - records.size()), records);
    if (m_position < m_toSend.size())
        return {SubscriptionUpdate::Kind::part, {}, records, std::nullopt};
    return complete(std::move(records));
}

qsizetype ListDelivery::nextReadCount(qint64 partBytes, qint64 partLeft) const
{
    const qsizetype left = m_toSend.size() - m_position;
    if (partBytes == wholeLists)
        return left;
    if (m_recordsRead == 0)
        return 1;
    const qint64 average = std::max<qint64>(1, m_bytesRead / m_recordsRead);
    const qint64 likely = std::max<qint64>(1, partLeft) / average + 1;
    return qsizetype(std::min<qint64>({likely, left, m_recordsRead}));
}

void ListDelivery::read(const RecordListQuery &query, CallContext &context, qsizetype count, QByteArray &records)
{
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = m_position; i < m_position + count; ++i)
        ids.append(m_rows[m_toSend[i]].id);
    const QHash<QString, RevisedRecord> read = query.records(context, ids);
    for (qsizetype i = m_position; i < m_position + count; ++i) {
        RowRevision &row = m_rows[m_toSend[i]];
        const auto it = read.constFind(row.id);
        if (it == read.cend()) {
            row.revision = goneRevision;
            m_anyGone = true;
            continue;
        }
        row.revision = it->revision; // it may have changed since the rows were listed: the subscriber gets this one
        if (!records.isEmpty())
            records += ',';
        records += it->json;
        m_bytesRead += it->json.size();
        ++m_recordsRead;
    }
    m_position += count;
}

SubscriptionUpdate ListDelivery::complete(QByteArray records)
{
    m_complete = true;
    if (m_anyGone)
        m_rows.removeIf([](const RowRevision &row) { return row.revision == goneRevision; });
    if (!m_isPatch)
        return {SubscriptionUpdate::Kind::value, {}, records, std::nullopt};
    // The order goes along when it changed, and when a changed row went missing: the subscriber must drop it.
    std::optional<QJsonArray> order;
    if (m_orderChanged || m_anyGone) {
        order.emplace();
        for (const RowRevision &row : std::as_const(m_rows))
            order->append(row.id);
    }
    return {SubscriptionUpdate::Kind::patch, {}, records, order};
}

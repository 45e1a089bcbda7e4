#pragma once

#include "server/RecordList.h"
#include "server/SubscriptionUpdate.h"

#include <limits>

/// The news of a record list subscription on their way to its subscriber: the whole list (its first value), or
/// the records that changed since the last delivery, with the new order of ids when it changed (a patch). Records
/// are read when their part is due, so that a large list is never held in memory whole; a row that changed in the
/// meantime goes as it is then, and one that is gone is left out of the list.
class ListDelivery
{
public:
    /// The part size of a subscriber that takes every list in one piece.
    static constexpr qint64 wholeLists = std::numeric_limits<qint64>::max();

    /// Every row of the list, as the subscription's first value.
    static ListDelivery wholeList(RowRevisions rows);
    /// From the rows delivered before to these, which differ from them as the changes say.
    static ListDelivery patch(RowRevisions rows, const RowChanges &changes);

    /// Reads the next records, about partBytes of JSON text (at least one record), and gives them as a part, or as
    /// the value or patch that completes the delivery.
    SubscriptionUpdate next(const RecordListQuery &query, CallContext &context, qint64 partBytes);
    bool isComplete() const { return m_complete; }
    /// Whether a part has been read: the rest waits for the subscriber to be ready.
    bool hasBegun() const { return m_position > 0; }
    /// The rows as the subscriber has them once the delivery is complete.
    const RowRevisions &delivered() const { return m_rows; }

private:
    ListDelivery(RowRevisions rows, QList<qsizetype> toSend, bool isPatch, bool orderChanged);

    /// How many rows to read at once: as many as are likely to fill what is left of the part, judged by the
    /// records read so far, and no more than have been read so far (the first records may be small ones).
    qsizetype nextReadCount(qint64 partBytes, qint64 partLeft) const;
    /// Reads the next rows and adds their records to the JSON texts joined by commas.
    void read(const RecordListQuery &query, CallContext &context, qsizetype count, QByteArray &records);
    SubscriptionUpdate complete(QByteArray records);

    RowRevisions m_rows;
    /// The indices in m_rows of the rows whose records go, in order; those before m_position have been read.
    QList<qsizetype> m_toSend;
    qsizetype m_position = 0;
    bool m_isPatch = false;
    bool m_orderChanged = false;
    /// Some row whose record was to go was gone when it was read.
    bool m_anyGone = false;
    bool m_complete = false;
    qint64 m_bytesRead = 0;
    qsizetype m_recordsRead = 0;
};

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

/// What a subscription keeps of the last value it delivered, in place of the value: a hash of its JSON and its
/// size, and for a list of records with unique "_id" texts each record's id and hash, so that the next value still
/// goes as a patch of it (ValuePatch). A value of many megabytes keeps a few dozen bytes; a list of records a few
/// dozen for each record.
class ValueDigest
{
public:
    static ValueDigest of(const QJsonValue &value);

    /// Whether both are of the same value (the same JSON).
    bool operator==(const ValueDigest &other) const { return m_hash == other.m_hash && m_size == other.m_size; }

    /// The patch from the value this is the digest of to `next`, whose digest is `nextDigest`, as ValuePatch::make
    /// makes it; none unless both are lists of records.
    std::optional<QJsonObject> patchTo(const QJsonValue &next, const ValueDigest &nextDigest) const;

    /// About how many bytes of memory it takes.
    qint64 keptBytes() const;

private:
    struct Record
    {
        QString id;
        QByteArray hash;
    };

    QByteArray m_hash;
    /// Of the value's JSON.
    qint64 m_size = 0;
    /// Of a list of records with unique "_id" texts.
    std::optional<QList<Record>> m_records;
};

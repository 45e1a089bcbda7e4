#include "server/ValueDigest.h"

#include "platform/backend/ValuePatch.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {
const QString idKey = QStringLiteral("_id");

/// A hash no one can make two values share, so that no change is taken for none: of 128 bits, which makes a
/// record's digest small.
QByteArray hashOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).left(16);
}

/// Roughly what a text of this length takes on the heap with its bookkeeping.
qint64 textBytes(qsizetype characters)
{
    return 32 + 2 * qint64(characters);
}

/// The records of a list of records with unique "_id" texts with their JSON; none for another value.
std::optional<QList<std::pair<QString, QByteArray>>> recordsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    QList<std::pair<QString, QByteArray>> records;
    records.reserve(list.size());
    QSet<QString> ids;
    for (const QJsonValue &element : list) {
        const QJsonValue id = element[idKey];
        if (!element.isObject() || !id.isString() || ids.contains(id.toString()))
            return std::nullopt;
        ids.insert(id.toString());
        records.append({id.toString(), QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact)});
    }
    return records;
}
} // namespace

ValueDigest ValueDigest::of(const QJsonValue &value)
{
    ValueDigest digest;
    if (const auto records = recordsOf(value)) {
        // The list's hash is that of its records' hashes, in order, marked apart from any value's own JSON.
        QCryptographicHash list(QCryptographicHash::Blake2b_256);
        list.addData("records");
        digest.m_records.emplace();
        digest.m_records->reserve(records->size());
        for (const auto &[id, json] : *records) {
            const QByteArray hash = hashOf(json);
            list.addData(hash);
            digest.m_size += json.size();
            digest.m_records->append({id, hash});
        }
        digest.m_hash = list.result().left(16);
        return digest;
    }
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    digest.m_hash = hashOf(json);
    digest.m_size = json.size();
    return digest;
}

std::optional<QJsonObject> ValueDigest::patchTo(const QJsonValue &next, const ValueDigest &nextDigest) const
{
    if (!m_records || !nextDigest.m_records)
        return std::nullopt;
    QHash<QString, QByteArray> before;
    before.reserve(m_records->size());
    for (const Record &record : *m_records)
        before.insert(record.id, record.hash);
    const QJsonArray list = next.toArray();
    QJsonArray order;
    QJsonArray changed;
    bool sameOrder = m_records->size() == nextDigest.m_records->size();
    for (qsizetype i = 0; i < nextDigest.m_records->size(); ++i) {
        const Record &record = nextDigest.m_records->at(i);
        order.append(record.id);
        sameOrder = sameOrder && m_records->at(i).id == record.id;
        const auto old = before.constFind(record.id);
        if (old == before.cend() || *old != record.hash)
            changed.append(list.at(i));
    }
    return ValuePatch::fromChanges(sameOrder ? std::nullopt : std::optional<QJsonArray>(order), changed);
}

qint64 ValueDigest::keptBytes() const
{
    qint64 bytes = sizeof(ValueDigest) + textBytes(m_hash.size() / 2);
    if (m_records) {
        for (const Record &record : *m_records)
            bytes += qint64(sizeof(Record)) + textBytes(record.id.size()) + textBytes(record.hash.size() / 2);
    }
    return bytes;
}

/*
 * Maps a folder between a stored row and a live object that signals its edits. A row is a plain
 * list of values known by position: the schema sets the order, persistedValues writes it and
 * materialize reads it, so a new or moved field has to change in all three. A null parent id and
 * an invalid deletion time mean "none" in the object and travel as empty variants in the row. The
 * setters hand the new value to assign and signal only when it returns true.
 */
#include "Models/Folder.h"

#include "platform/Clock.h"

namespace {
// Stores a missing id as an empty QVariant instead of a null QUuid wrapped as a value.
QVariant optionalValue(const QUuid &id)
{
    return id.isNull() ? QVariant() : QVariant(id);
}
} // namespace

// The two times come from separate clock reads, so they need not be equal in a new folder.
Folder::Folder(const QUuid &id, const QUuid &userId, const QString &name, FolderColor color,
               const QUuid &parentFolderId, qint64 sortOrder)
    : m_id(id), m_userId(userId), m_name(name), m_colorRaw(rawValue(color)), m_parentFolderId(parentFolderId),
      m_sortOrder(sortOrder), m_createdAt(Clock::current().now()), m_updatedAt(Clock::current().now())
{
}

const EntitySchema &Folder::schema()
{
    // Positions count from 0: name is entry 2 here, values[2] in materialize and the third value
    // in persistedValues. The two fields with true in third place, parentFolderId and deletedAt,
    // are the ones persistedValues may leave empty.
    static const EntitySchema entity{QStringLiteral("Folder"),
                                     {
                                         {QStringLiteral("id"), FieldType::Uuid, false, true},
                                         {QStringLiteral("userId"), FieldType::Uuid},
                                         {QStringLiteral("name"), FieldType::String},
                                         {QStringLiteral("colorRaw"), FieldType::String},
                                         {QStringLiteral("parentFolderId"), FieldType::Uuid, true},
                                         {QStringLiteral("sortOrder"), FieldType::Int64},
                                         {QStringLiteral("createdAt"), FieldType::Date},
                                         {QStringLiteral("updatedAt"), FieldType::Date},
                                         {QStringLiteral("deletedAt"), FieldType::Date, true},
                                         {QStringLiteral("localVersion"), FieldType::Int64},
                                         {QStringLiteral("cloudVersion"), FieldType::Int64},
                                     }};
    return entity;
}

Folder *Folder::materialize(const QVariantList &values)
{
    // The private default constructor reads no clock, and the fields are set directly, so loading
    // keeps the stored times and emits no change signals.
    auto *folder = new Folder;
    folder->m_id = values[0].toUuid();
    folder->m_userId = values[1].toUuid();
    folder->m_name = values[2].toString();
    folder->m_colorRaw = values[3].toString();
    // An empty variant converts to a null QUuid, which brings back "no parent"; deletedAt likewise
    // comes back as an invalid date.
    folder->m_parentFolderId = values[4].toUuid();
    folder->m_sortOrder = values[5].toLongLong();
    folder->m_createdAt = values[6].toDateTime();
    folder->m_updatedAt = values[7].toDateTime();
    folder->m_deletedAt = values[8].toDateTime();
    folder->m_localVersion = values[9].toLongLong();
    folder->m_cloudVersion = values[10].toLongLong();
    return folder;
}

QVariantList Folder::persistedValues() const
{
    return {m_id,          m_userId,      m_name,      m_colorRaw,
            optionalValue(m_parentFolderId), m_sortOrder, m_createdAt, m_updatedAt,
            m_deletedAt.isValid() ? QVariant(m_deletedAt) : QVariant(), m_localVersion, m_cloudVersion};
}

void Folder::setName(const QString &name)
{
    if (assign(m_name, name))
        Q_EMIT nameChanged();
}

void Folder::setColorRaw(const QString &colorRaw)
{
    // The color property shares this signal because it is derived from the text.
    if (assign(m_colorRaw, colorRaw))
        Q_EMIT colorRawChanged();
}

FolderColor Folder::color() const
{
    // The fallback is not written back: an unknown text such as "gold" shows as indigo but is
    // saved unchanged.
    return folderColorFromRawValue(m_colorRaw).value_or(FolderColor::indigo);
}

void Folder::setParentFolderId(const QUuid &parentFolderId)
{
    if (assign(m_parentFolderId, parentFolderId))
        Q_EMIT parentFolderIdChanged();
}

void Folder::setSortOrder(qint64 sortOrder)
{
    if (assign(m_sortOrder, sortOrder))
        Q_EMIT sortOrderChanged();
}

void Folder::setUpdatedAt(const QDateTime &at)
{
    if (assign(m_updatedAt, at))
        Q_EMIT updatedAtChanged();
}

void Folder::setDeletedAt(const QDateTime &at)
{
    if (assign(m_deletedAt, at))
        Q_EMIT deletedAtChanged();
}

void Folder::setLocalVersion(qint64 version)
{
    if (assign(m_localVersion, version))
        Q_EMIT localVersionChanged();
}

void Folder::setCloudVersion(qint64 version)
{
    if (assign(m_cloudVersion, version))
        Q_EMIT cloudVersionChanged();
}

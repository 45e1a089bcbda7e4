#include "Models/Document.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDir>

namespace {
QVariant optionalValue(const QUuid &id)
{
    return id.isNull() ? QVariant() : QVariant(id);
}

QVariant optionalValue(const QDateTime &at)
{
    return at.isValid() ? QVariant(at) : QVariant();
}
} // namespace

Document::Document(const QUuid &id, const QUuid &userId, const QString &title, const QString &folderPath,
                   const QUuid &folderId, qint64 version, const std::optional<QString> &context)
    : m_id(id), m_userId(userId), m_title(title), m_folderPath(folderPath), m_folderId(folderId),
      m_createdAt(Clock::current().now()), m_updatedAt(Clock::current().now()), m_version(version),
      m_context(context), m_localVersion(version)
{
}

const EntitySchema &Document::schema()
{
    static const EntitySchema entity{
        QStringLiteral("Document"),
        {
            {QStringLiteral("id"), FieldType::Uuid, false, true},
            {QStringLiteral("userId"), FieldType::Uuid},
            {QStringLiteral("title"), FieldType::String},
            {QStringLiteral("folderPath"), FieldType::String},
            {QStringLiteral("folderId"), FieldType::Uuid, true},
            {QStringLiteral("createdAt"), FieldType::Date},
            {QStringLiteral("updatedAt"), FieldType::Date},
            {QStringLiteral("deletedAt"), FieldType::Date, true},
            {QStringLiteral("version"), FieldType::Int64},
            {QStringLiteral("context"), FieldType::String, true},
            {QStringLiteral("suggestionsDisabled"), FieldType::Bool, false, false, false},
            {QStringLiteral("localVersion"), FieldType::Int64},
            {QStringLiteral("cloudVersion"), FieldType::Int64},
        }};
    return entity;
}

Document *Document::materialize(const QVariantList &values)
{
    auto *document = new Document;
    document->m_id = values[0].toUuid();
    document->m_userId = values[1].toUuid();
    document->m_title = values[2].toString();
    document->m_folderPath = values[3].toString();
    document->m_folderId = values[4].toUuid();
    document->m_createdAt = values[5].toDateTime();
    document->m_updatedAt = values[6].toDateTime();
    document->m_deletedAt = values[7].toDateTime();
    document->m_version = values[8].toLongLong();
    if (values[9].isValid())
        document->m_context = values[9].toString();
    document->m_suggestionsDisabled = values[10].toBool();
    document->m_localVersion = values[11].toLongLong();
    document->m_cloudVersion = values[12].toLongLong();
    return document;
}

QVariantList Document::persistedValues() const
{
    return {m_id,
            m_userId,
            m_title,
            m_folderPath,
            optionalValue(m_folderId),
            m_createdAt,
            m_updatedAt,
            optionalValue(m_deletedAt),
            m_version,
            m_context ? QVariant(*m_context) : QVariant(),
            m_suggestionsDisabled,
            m_localVersion,
            m_cloudVersion};
}

void Document::setTitle(const QString &title)
{
    if (assign(m_title, title))
        Q_EMIT titleChanged();
}

void Document::setFolderPath(const QString &folderPath)
{
    if (assign(m_folderPath, folderPath))
        Q_EMIT folderPathChanged();
}

void Document::setFolderId(const QUuid &folderId)
{
    if (assign(m_folderId, folderId))
        Q_EMIT folderIdChanged();
}

void Document::setCreatedAt(const QDateTime &at)
{
    if (assign(m_createdAt, at))
        Q_EMIT createdAtChanged();
}

void Document::setUpdatedAt(const QDateTime &at)
{
    if (assign(m_updatedAt, at))
        Q_EMIT updatedAtChanged();
}

void Document::setDeletedAt(const QDateTime &at)
{
    if (assign(m_deletedAt, at))
        Q_EMIT deletedAtChanged();
}

void Document::setContext(const std::optional<QString> &context)
{
    if (assign(m_context, context))
        Q_EMIT contextChanged();
}

void Document::setSuggestionsDisabled(bool disabled)
{
    if (assign(m_suggestionsDisabled, disabled))
        Q_EMIT suggestionsDisabledChanged();
}

void Document::setLocalVersion(qint64 version)
{
    if (assign(m_localVersion, version))
        Q_EMIT localVersionChanged();
}

void Document::setCloudVersion(qint64 version)
{
    if (assign(m_cloudVersion, version))
        Q_EMIT cloudVersionChanged();
}

QUrl Document::fileURL() const
{
    return fileURLFor(m_id);
}

QUrl Document::fileURLFor(const QUuid &id)
{
    return QUrl::fromLocalFile(QDir(Paths::documentsDir()).filePath(Uuid::text(id) + QStringLiteral(".md")));
}

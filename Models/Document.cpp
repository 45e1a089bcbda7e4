/*
 * Moves a document record between its member fields and a flat list of values for the store, and
 * announces changes to the fields. The schema, the reading side and the writing side share one
 * field order, so a list written by persistedValues() can be read back by materialize(). The
 * setters emit the document's own signal when assign() returns true; title, folder id, update time
 * and body hash are then also told on DocumentChanges. The body text is not among the stored
 * values; only its hash is, and the path of its file is computed from the id.
 */
#include "Models/Document.h"

#include "Models/DocumentChanges.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QCryptographicHash>
#include <QDir>

namespace {
// Turns a null id into an invalid QVariant, so the nullable column holds no value. Reading it back
// with toUuid() gives the null id again.
QVariant optionalValue(const QUuid &id)
{
    return id.isNull() ? QVariant() : QVariant(id);
}

// Does the same for dates: an invalid date is stored as no value and comes back from toDateTime()
// as an invalid date.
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
    // The position of an entry is its index in the value lists: id is 0, context is 9, syncRefusal
    // is 16. Adding, removing or moving an entry means changing materialize() and
    // persistedValues() in the same way, or values land in the wrong members.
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
            {QStringLiteral("bodyHash"), FieldType::String, false, false, QString()},
            {QStringLiteral("sentVersion"), FieldType::Int64, false, false, qint64(0)},
            {QStringLiteral("sentHash"), FieldType::String, false, false, QString()},
            {QStringLiteral("syncRefusal"), FieldType::String, false, false, QString()},
        }};
    return entity;
}

// Fills the members directly rather than through the setters, so loading a record emits no change
// signals. The list must hold all 17 values in schema order, since they are read by index.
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
    // An absent context has to stay absent: calling toString() on an invalid value would turn it
    // into a context that is present but empty.
    if (values[9].isValid())
        document->m_context = values[9].toString();
    document->m_suggestionsDisabled = values[10].toBool();
    document->m_localVersion = values[11].toLongLong();
    document->m_cloudVersion = values[12].toLongLong();
    document->m_bodyHash = values[13].toString();
    document->m_sentVersion = values[14].toLongLong();
    document->m_sentHash = values[15].toString();
    document->m_syncRefusal = values[16].toString();
    return document;
}

QVariantList Document::persistedValues() const
{
    // Same order as schema(). Folder id, deletion time and context are the values that may be
    // absent, matching the entries marked nullable there.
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
            m_cloudVersion,
            m_bodyHash,
            m_sentVersion,
            m_sentHash,
            m_syncRefusal};
}

// The document's own signal goes out before the shared one, the order DocumentChanges promises to
// its listeners. An assignment that changes nothing returns early and emits neither.
void Document::setTitle(const QString &title)
{
    if (!assign(m_title, title))
        return;
    Q_EMIT titleChanged();
    Q_EMIT DocumentChanges::shared().listingChanged(this);
}

void Document::setFolderPath(const QString &folderPath)
{
    if (assign(m_folderPath, folderPath))
        Q_EMIT folderPathChanged();
}

// A move between folders reaches library lists through this id; setFolderPath() emits only the
// document's own signal.
void Document::setFolderId(const QUuid &folderId)
{
    if (!assign(m_folderId, folderId))
        return;
    Q_EMIT folderIdChanged();
    Q_EMIT DocumentChanges::shared().listingChanged(this);
}

void Document::setCreatedAt(const QDateTime &at)
{
    if (assign(m_createdAt, at))
        Q_EMIT createdAtChanged();
}

void Document::setUpdatedAt(const QDateTime &at)
{
    if (!assign(m_updatedAt, at))
        return;
    Q_EMIT updatedAtChanged();
    Q_EMIT DocumentChanges::shared().updatedAtChanged(this);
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

void Document::setBodyHash(const QString &hash)
{
    if (!assign(m_bodyHash, hash))
        return;
    Q_EMIT bodyHashChanged();
    Q_EMIT DocumentChanges::shared().bodyHashChanged(this);
}

QString Document::bodyHashOf(const QString &text)
{
    return bodyHashOfUtf8(text.toUtf8());
}

// The 32-byte digest becomes 64 lower-case hexadecimal digits. Hashes are compared as text, so
// both overloads must end here to give the same form.
QString Document::bodyHashOfUtf8(const QByteArray &utf8)
{
    return QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Blake2b_256).toHex());
}

// Version and hash belong together and share one signal, emitted at most once per call.
void Document::setSentUpload(qint64 version, const QString &hash)
{
    // Assigned before the condition, because inside it the short-circuiting || could skip one of
    // the two assignments. If the version goes from 4 to 5 and the hash stays, the second assign()
    // returns false and versionChanged still triggers the signal.
    const bool versionChanged = assign(m_sentVersion, version);
    if (assign(m_sentHash, hash) || versionChanged)
        Q_EMIT sentUploadChanged();
}

void Document::setSyncRefusal(const QString &refusal)
{
    if (assign(m_syncRefusal, refusal))
        Q_EMIT syncRefusalChanged();
}

QUrl Document::fileURL() const
{
    return fileURLFor(m_id);
}

// Needs only the id, so a body file can be located without a loaded record. The path follows from
// the id alone; changing the title or folder never moves the file.
QUrl Document::fileURLFor(const QUuid &id)
{
    return QUrl::fromLocalFile(QDir(Paths::documentsDir()).filePath(Uuid::text(id) + QStringLiteral(".md")));
}

#pragma once

#include "Models/ChartAttachmentModel.h"
#include "Models/EquationAttachmentModel.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/TableAttachmentModel.h"
#include "Models/TranscriptData.h"
#include "platform/store/PersistentModel.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <optional>

/// One document of the signed-in user, kept in the model store. The store holds its metadata; the body
/// is a file of its own in the Documents folder (fileURL). Persisted fields are observable properties;
/// the in-memory fields below are plain and notify nobody.
class Document : public PersistentModel
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QUuid userId READ userId CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString folderPath READ folderPath WRITE setFolderPath NOTIFY folderPathChanged)
    Q_PROPERTY(QUuid folderId READ folderId WRITE setFolderId NOTIFY folderIdChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(QDateTime deletedAt READ deletedAt WRITE setDeletedAt NOTIFY deletedAtChanged)
    Q_PROPERTY(qint64 version READ version CONSTANT)
    Q_PROPERTY(std::optional<QString> context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(bool suggestionsDisabled READ suggestionsDisabled WRITE setSuggestionsDisabled NOTIFY suggestionsDisabledChanged)
    Q_PROPERTY(qint64 localVersion READ localVersion WRITE setLocalVersion NOTIFY localVersionChanged)
    Q_PROPERTY(qint64 cloudVersion READ cloudVersion WRITE setCloudVersion NOTIFY cloudVersionChanged)
    Q_PROPERTY(QString bodyHash READ bodyHash WRITE setBodyHash NOTIFY bodyHashChanged)
    Q_PROPERTY(qint64 sentVersion READ sentVersion NOTIFY sentUploadChanged)
    Q_PROPERTY(QString sentHash READ sentHash NOTIFY sentUploadChanged)
    Q_PROPERTY(QString syncRefusal READ syncRefusal WRITE setSyncRefusal NOTIFY syncRefusalChanged)

public:
    /// A new record: createdAt and then updatedAt read the clock, localVersion starts at version and
    /// cloudVersion at 0. A null folderId means the top level. The caller inserts it and writes the body.
    Document(const QUuid &id, const QUuid &userId, const QString &title, const QString &folderPath,
             const QUuid &folderId, qint64 version, const std::optional<QString> &context);

    /// The record's fields in store order.
    static const EntitySchema &schema();
    /// A record read from the store: stored values, empty in-memory fields.
    static Document *materialize(const QVariantList &values);

    const EntitySchema &entitySchema() const override { return schema(); }
    QVariantList persistedValues() const override;
    QUuid persistentId() const override { return m_id; }

    QUuid id() const { return m_id; }
    QUuid userId() const { return m_userId; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString folderPath() const { return m_folderPath; }
    void setFolderPath(const QString &folderPath);
    /// Null at the top level.
    QUuid folderId() const { return m_folderId; }
    void setFolderId(const QUuid &folderId);
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &at);
    QDateTime updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime &at);
    /// Invalid when the document is not marked deleted.
    QDateTime deletedAt() const { return m_deletedAt; }
    void setDeletedAt(const QDateTime &at);
    qint64 version() const { return m_version; }
    std::optional<QString> context() const { return m_context; }
    void setContext(const std::optional<QString> &context);
    bool suggestionsDisabled() const { return m_suggestionsDisabled; }
    void setSuggestionsDisabled(bool disabled);
    qint64 localVersion() const { return m_localVersion; }
    void setLocalVersion(qint64 version);
    qint64 cloudVersion() const { return m_cloudVersion; }
    void setCloudVersion(qint64 version);

    /// The hash of the body text this application last wrote to the body file or the backend confirmed
    /// (bodyHashOf); empty when unknown (a record from before hashes were kept). A body file whose text hashes
    /// otherwise holds a change nobody has uploaded: an edit made outside the application, or a write cut short.
    QString bodyHash() const { return m_bodyHash; }
    void setBodyHash(const QString &hash);
    /// The hex BLAKE2b-256 of the text's UTF-8: a strong hash, and the fastest Qt offers (a merge hashes
    /// thousands of bodies).
    static QString bodyHashOf(const QString &text);
    /// The same of a text already in UTF-8.
    static QString bodyHashOfUtf8(const QByteArray &utf8);

    /// The last upload sent and not yet confirmed: its version (0: none) and the hash of its text. Kept in the
    /// store, so that after a restart the backend's echo of it is still known for our own.
    qint64 sentVersion() const { return m_sentVersion; }
    QString sentHash() const { return m_sentHash; }
    void setSentUpload(qint64 version, const QString &hash);

    /// Why the backend refuses the document for good ("Too large to sync: ..."); empty when it does not.
    QString syncRefusal() const { return m_syncRefusal; }
    void setSyncRefusal(const QString &refusal);

    /// The body file: the id's upper-case text and ".md", directly in the Documents folder.
    QUrl fileURL() const;
    /// The body file of the document with this id.
    static QUrl fileURLFor(const QUuid &id);

    // In-memory only: not persisted, not observed.
    QString content;
    QList<TableAttachmentModel> tables;
    QList<ChartAttachmentModel> charts;
    QList<ImageAttachmentModel> images;
    QList<EquationAttachmentModel> equations;
    std::optional<TranscriptData> transcript;
    bool pendingTitleSelection = false;

Q_SIGNALS:
    void titleChanged();
    void folderPathChanged();
    void folderIdChanged();
    void createdAtChanged();
    void updatedAtChanged();
    void deletedAtChanged();
    void contextChanged();
    void suggestionsDisabledChanged();
    void localVersionChanged();
    void cloudVersionChanged();
    void bodyHashChanged();
    void sentUploadChanged();
    void syncRefusalChanged();

private:
    Document() = default;

    QUuid m_id;
    QUuid m_userId;
    QString m_title;
    QString m_folderPath;
    QUuid m_folderId;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QDateTime m_deletedAt;
    qint64 m_version = 1;
    std::optional<QString> m_context;
    bool m_suggestionsDisabled = false;
    qint64 m_localVersion = 1;
    qint64 m_cloudVersion = 0;
    QString m_bodyHash;
    qint64 m_sentVersion = 0;
    QString m_sentHash;
    QString m_syncRefusal;
};

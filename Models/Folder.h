#pragma once

#include "Models/FolderColor.h"
#include "platform/store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>

/// One folder of the signed-in user's folder tree, kept in the model store. Folders nest through
/// parentFolderId; documents point to their folder by its id.
class Folder : public PersistentModel
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QUuid userId READ userId CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString colorRaw READ colorRaw WRITE setColorRaw NOTIFY colorRawChanged)
    Q_PROPERTY(FolderColor color READ color NOTIFY colorRawChanged)
    Q_PROPERTY(QUuid parentFolderId READ parentFolderId WRITE setParentFolderId NOTIFY parentFolderIdChanged)
    Q_PROPERTY(qint64 sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(QDateTime deletedAt READ deletedAt WRITE setDeletedAt NOTIFY deletedAtChanged)
    Q_PROPERTY(qint64 localVersion READ localVersion WRITE setLocalVersion NOTIFY localVersionChanged)
    Q_PROPERTY(qint64 cloudVersion READ cloudVersion WRITE setCloudVersion NOTIFY cloudVersionChanged)

public:
    /// A new folder: createdAt and updatedAt read the clock, localVersion 1, cloudVersion 0. A null
    /// parentFolderId means the top of the tree. The caller inserts it.
    Folder(const QUuid &id, const QUuid &userId, const QString &name, FolderColor color,
           const QUuid &parentFolderId, qint64 sortOrder);

    static const EntitySchema &schema();
    static Folder *materialize(const QVariantList &values);

    const EntitySchema &entitySchema() const override { return schema(); }
    QVariantList persistedValues() const override;
    QUuid persistentId() const override { return m_id; }

    QUuid id() const { return m_id; }
    QUuid userId() const { return m_userId; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    /// The stored colour text; any text is kept as it is.
    QString colorRaw() const { return m_colorRaw; }
    void setColorRaw(const QString &colorRaw);
    /// The colour named by colorRaw; indigo when it names none.
    FolderColor color() const;
    QUuid parentFolderId() const { return m_parentFolderId; }
    void setParentFolderId(const QUuid &parentFolderId);
    qint64 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint64 sortOrder);
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime &at);
    QDateTime deletedAt() const { return m_deletedAt; }
    void setDeletedAt(const QDateTime &at);
    qint64 localVersion() const { return m_localVersion; }
    void setLocalVersion(qint64 version);
    qint64 cloudVersion() const { return m_cloudVersion; }
    void setCloudVersion(qint64 version);

Q_SIGNALS:
    void nameChanged();
    void colorRawChanged();
    void parentFolderIdChanged();
    void sortOrderChanged();
    void updatedAtChanged();
    void deletedAtChanged();
    void localVersionChanged();
    void cloudVersionChanged();

private:
    Folder() = default;

    QUuid m_id;
    QUuid m_userId;
    QString m_name;
    QString m_colorRaw;
    QUuid m_parentFolderId;
    qint64 m_sortOrder = 0;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QDateTime m_deletedAt;
    qint64 m_localVersion = 1;
    qint64 m_cloudVersion = 0;
};

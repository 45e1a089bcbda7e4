#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

/// One body file to write: plain values, so a worker thread can take it.
struct BodyWrite
{
    QUuid id;
    QString path;
    QString content;
};

/// Bodies written as UTF-8 to temporary files beside their body files and synced to the disk, waiting to be
/// renamed over them. Dropping it without commit removes the temporaries. Move-only.
class PreparedBodies
{
public:
    /// Writes each body to a temporary file in its body file's folder (creating the folder), then syncs all of
    /// them. Blocks; runs on any thread. A body that cannot be written is left out and listed in failures().
    static PreparedBodies prepare(const QList<BodyWrite> &writes);

    PreparedBodies() = default;
    PreparedBodies(PreparedBodies &&other) noexcept;
    PreparedBodies &operator=(PreparedBodies &&other) noexcept;
    ~PreparedBodies();

    /// Renames the temporaries of the kept ids over their body files, removes the others, then syncs each
    /// folder it renamed into once. Returns the ids whose new body is now in place; any other kept id keeps its
    /// old file and is listed in failures(). Main thread; commits once.
    QSet<QUuid> commit(const QSet<QUuid> &keep);
    /// The file system's message for each body that could not be prepared or committed.
    const QHash<QUuid, QString> &failures() const { return m_failures; }

private:
    struct Temporary
    {
        QUuid id;
        QString path;
        QString temporaryPath;
    };

    void removeTemporaries();

    QList<Temporary> m_temporaries;
    QHash<QUuid, QString> m_failures;
};

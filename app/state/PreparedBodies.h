#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>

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
    /// old file and is listed in failures(). On the main thread for a batch, on the body writer's thread for one
    /// body; commits once.
    QSet<QUuid> commit(const QSet<QUuid> &keep);
    /// The first part of a commit, in stretches: takes the temporaries in their order until none is left or the
    /// time is up, renaming each whose id `mayReplace` accepts at its turn over its body file and removing the
    /// others. Returns true once none is left. Main thread; the renames are durable only after syncPlaced().
    bool place(const std::function<bool(const QUuid &)> &mayReplace, std::chrono::nanoseconds time);
    /// The second part: syncs each folder that place() renamed into once, and returns the ids whose new body is
    /// now in place (those of a folder that could not be synced are listed in failures()). Also waits until the
    /// replaced files are freed. Blocks; runs on any thread while nothing else uses this object.
    QSet<QUuid> syncPlaced();
    /// The file system's message for each body that could not be prepared or committed.
    const QHash<QUuid, QString> &failures() const { return m_failures; }

private:
    struct Temporary
    {
        QUuid id;
        QString path;
        QString temporaryPath;
        /// The body's size in UTF-8, which the files must hold.
        qint64 size = 0;
    };

    void removeTemporaries();
    /// Closes the replaced files held open so far on a worker thread, which frees them there.
    void releaseReplaced();

    QList<Temporary> m_temporaries;
    /// The temporaries before this one are placed or removed.
    qsizetype m_next = 0;
    /// The bodies renamed into place, by their folder.
    QHash<QString, QList<Temporary>> m_placedByFolder;
    /// The files the renames replaced, held open so that they are not freed on the renaming thread.
    QList<int> m_replaced;
    QList<QFuture<void>> m_releases;
    QHash<QUuid, QString> m_failures;
};

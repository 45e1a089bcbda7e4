#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

/// A file system of its own for one test, small enough to fill up: 300 KiB of tmpfs. It is mounted by a child
/// in a user and mount namespace of its own and reached through the child's /proc root (no mount outlives the
/// test, even a crashed one: the child ends when its input closes), else mounted here directly when this
/// process may mount. Tests call `GTEST_SKIP() << unavailableReason()` when neither works. A path through /proc
/// does not survive being made canonical (QDir::tempPath does that to TMPDIR): hand it to code that keeps it as is.
class SmallFilesystem
{
public:
    SmallFilesystem();
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    /// Empty once mounted; else why no small file system could be made here.
    const QString &unavailableReason() const { return m_unavailable; }
    /// The file system's root folder, as this process reaches it.
    const QString &path() const { return m_path; }
    /// Takes all its free space, so that the next byte written to it fails for lack of room.
    void fill() const;

private:
    bool mountInNamespace();
    bool mountHere();

    QTemporaryDir m_mountPoint;
    std::unique_ptr<QProcess> m_holder;
    bool m_mountedHere = false;
    QString m_path;
    QString m_unavailable;
};

#include "updater/ArchiveUnpacker.h"

#include "app/settings/update/UpdateError.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace ArchiveUnpacker {

namespace {

struct ReaderDeleter
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(struct archive *a) const { archive_write_free(a); }
};

/// Works inside the destination for its lifetime: entries keep their relative names, so that libarchive's own
/// refusal of absolute paths applies to them as they stand in the archive.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QString &folder) : m_previous(QDir::currentPath()), m_entered(QDir::setCurrent(folder)) {}
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    bool entered() const { return m_entered; }

private:
    QString m_previous;
    bool m_entered;
};

[[noreturn]] void fail(const QString &reason)
{
    throw UpdateError(reason);
}

/// Whether the relative path names a place inside the folder: not absolute, no "..", not empty.
bool staysInside(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    return !path.split(u'/').contains(QStringLiteral(".."));
}

/// A symbolic link's target, read from the link's own folder, must not leave the unpacked folder.
bool linkStaysInside(const QString &entryPath, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    QStringList place = entryPath.split(u'/', Qt::SkipEmptyParts);
    place.removeLast();
    for (const QString &piece : target.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u"..") {
            if (place.isEmpty())
                return false;
            place.removeLast();
        } else if (piece != u".") {
            place << piece;
        }
    }
    return true;
}

void checkEntry(struct archive_entry *entry)
{
    const QString path = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                              : archive_entry_pathname(entry));
    if (!staysInside(path))
        fail(QStringLiteral("the archive holds the entry \"%1\" outside its folder").arg(path));
    if (archive_entry_hardlink(entry))
        fail(QStringLiteral("the archive holds the hard link \"%1\"").arg(path));
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        break;
    case AE_IFLNK:
        if (!linkStaysInside(path, QString::fromUtf8(archive_entry_symlink(entry))))
            fail(QStringLiteral("the archive holds the link \"%1\" leading outside its folder").arg(path));
        break;
    default:
        fail(QStringLiteral("the archive holds the special file \"%1\"").arg(path));
    }
    // No set-user or set-group bits, nothing writable by others.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
}

} // namespace

void unpack(const QString &archive, const QString &destination)
{
    if (!QDir().mkdir(destination))
        fail(QStringLiteral("the folder %1 cannot be made").arg(destination));

    std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS
                                                     | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // Opened by name so that libarchive can seek: a zip's file modes are kept in its central directory.
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archive).constData(), 1 << 16) != ARCHIVE_OK)
        fail(QStringLiteral("the archive cannot be opened: ") + QString::fromUtf8(archive_error_string(reader.get())));
    const WorkingFolder inside(destination);
    if (!inside.entered())
        fail(QStringLiteral("the folder %1 cannot be entered").arg(destination));
    struct archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        checkEntry(entry);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            fail(QStringLiteral("an entry cannot be written: ") + QString::fromUtf8(archive_error_string(writer.get())));
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                fail(QStringLiteral("an entry cannot be written: ")
                     + QString::fromUtf8(archive_error_string(writer.get())));
        }
        if (read != ARCHIVE_EOF || archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            fail(QStringLiteral("the archive is damaged: ") + QString::fromUtf8(archive_error_string(reader.get())));
    }
    if (status != ARCHIVE_EOF)
        fail(QStringLiteral("the archive is damaged: ") + QString::fromUtf8(archive_error_string(reader.get())));
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail(QStringLiteral("the unpacked files cannot be finished: ")
             + QString::fromUtf8(archive_error_string(writer.get())));
}

} // namespace ArchiveUnpacker

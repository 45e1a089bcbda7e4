#include "updater/ArchiveUnpacker.h"

#include "app/settings/update/UpdateError.h"

#include <QDir>
#include <QFile>
#include <QByteArrayList>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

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

/// The names along a relative path, without empty ones and ".".
QByteArrayList piecesOf(const QByteArray &path)
{
    QByteArrayList pieces = path.split('/');
    pieces.removeIf([](const QByteArray &piece) { return piece.isEmpty() || piece == "."; });
    return pieces;
}

/// The archive's links so far: their place in the folder ("a/b") and their target as written. Both are the bytes
/// the disk sees: names that are not UTF-8 could otherwise be told apart on disk and taken as one here.
using Links = QHash<QByteArray, QByteArray>;

/// Where the link at `place` leads, as the kernel would walk it once everything is unpacked: each link met on the
/// way, the first being the link itself, is replaced by its target read from the link's own folder. None when the
/// walk leaves the folder, meets an absolute or empty target, or passes more than maxLinkHops links. Reading the
/// targets as text alone is not enough: with "a/up" leading to "..", the link "a/x" to "up/.." leaves the folder.
std::optional<QByteArrayList> resolveLink(QByteArrayList place, const Links &links)
{
    QByteArrayList ahead;
    int hops = 0;
    for (;;) {
        if (const auto link = links.constFind(place.join('/')); !place.isEmpty() && link != links.cend()) {
            if (++hops > maxLinkHops || link->isEmpty() || link->startsWith('/'))
                return std::nullopt;
            place.removeLast();
            ahead = piecesOf(*link) + ahead;
        }
        if (ahead.isEmpty())
            return place;
        const QByteArray piece = ahead.takeFirst();
        if (piece != "..")
            place << piece;
        else if (place.isEmpty())
            return std::nullopt;
        else
            place.removeLast();
    }
}

void checkLink(const QByteArray &place, const Links &links)
{
    if (!resolveLink(piecesOf(place), links))
        fail(QStringLiteral("the archive holds the link \"%1\" that does not resolve inside its folder")
                 .arg(QString::fromUtf8(place)));
}

QString pathOf(struct archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(entry);
    return QString::fromUtf8(utf8 ? utf8 : archive_entry_pathname(entry));
}

void checkEntry(struct archive_entry *entry)
{
    const QString path = pathOf(entry);
    if (!staysInside(path))
        fail(QStringLiteral("the archive holds the entry \"%1\" outside its folder").arg(path));
    if (archive_entry_hardlink(entry))
        fail(QStringLiteral("the archive holds the hard link \"%1\"").arg(path));
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
        break;
    default:
        fail(QStringLiteral("the archive holds the special file \"%1\"").arg(path));
    }
    // No set-user or set-group bits, nothing writable by others.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
}

/// One archive being written into the working folder, counted against the limits as it goes.
class Unpacking
{
public:
    Unpacking(struct archive *reader, struct archive *writer, Limits limits)
        : m_reader(reader), m_writer(writer), m_limits(limits)
    {
    }

    void write(struct archive_entry *entry)
    {
        if (++m_entries > m_limits.entries)
            fail(QStringLiteral("the archive holds more than %1 entries").arg(m_limits.entries));
        checkEntry(entry);
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            const QByteArray place = piecesOf(archive_entry_pathname(entry)).join('/');
            m_links.insert(place, archive_entry_symlink(entry));
            checkLink(place, m_links);
        }
        // The stated size fails a bomb before its bytes are written; the bytes are counted too, as stated
        // sizes may lie.
        if (archive_entry_size_is_set(entry))
            count(archive_entry_size(entry), 0);
        if (archive_write_header(m_writer, entry) != ARCHIVE_OK)
            fail(QStringLiteral("an entry cannot be written: ") + QString::fromUtf8(archive_error_string(m_writer)));
        copyData();
    }

    /// Every link again, now that all are known: a later link can change where an earlier one leads.
    void checkLinks() const
    {
        for (auto link = m_links.cbegin(); link != m_links.cend(); ++link)
            checkLink(link.key(), m_links);
    }

private:
    void count(qint64 stated, qint64 written)
    {
        if (m_bytes + stated + written > m_limits.bytes)
            fail(QStringLiteral("the archive unpacks to more than %1 bytes").arg(m_limits.bytes));
        m_bytes += written;
    }

    void copyData()
    {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(m_reader, &block, &size, &offset)) == ARCHIVE_OK) {
            count(0, qint64(size));
            if (archive_write_data_block(m_writer, block, size, offset) != ARCHIVE_OK)
                fail(QStringLiteral("an entry cannot be written: ") + QString::fromUtf8(archive_error_string(m_writer)));
        }
        if (read != ARCHIVE_EOF || archive_write_finish_entry(m_writer) != ARCHIVE_OK)
            fail(QStringLiteral("the archive is damaged: ") + QString::fromUtf8(archive_error_string(m_reader)));
    }

    struct archive *m_reader;
    struct archive *m_writer;
    Limits m_limits;
    qint64 m_entries = 0;
    qint64 m_bytes = 0;
    Links m_links;
};

} // namespace

void unpack(const QString &archive, const QString &destination, Limits limits)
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
    Unpacking unpacking(reader.get(), writer.get(), limits);
    struct archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK)
        unpacking.write(entry);
    if (status != ARCHIVE_EOF)
        fail(QStringLiteral("the archive is damaged: ") + QString::fromUtf8(archive_error_string(reader.get())));
    unpacking.checkLinks();
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail(QStringLiteral("the unpacked files cannot be finished: ")
             + QString::fromUtf8(archive_error_string(writer.get())));
}

} // namespace ArchiveUnpacker

/*
 * Extracts the plain text of a .docx file, which is a zip archive. readDocumentXml unpacks the
 * main document part under a size limit; parseDocumentXml then picks the text runs out of the XML
 * with patterns and writes one line per paragraph. Failures are thrown as FileExtractionError, and
 * the zip handles sit in unique pointers, so they are released on a throw as well.
 */
#include "app/import-export/DocxText.h"

#include "app/import-export/FileExtractionError.h"
#include "app/import-export/TextDecoding.h"

#include <QFile>
#include <QRegularExpression>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace {
const char *const documentPart = "word/document.xml";

struct ArchiveCloser
{
    // zip_discard closes the archive without writing anything back, which fits an archive opened
    // read-only.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

FileExtractionError unzipFailed()
{
    return FileExtractionError::extractionFailed(QStringLiteral("Failed to unzip file"));
}

FileExtractionError tooLarge()
{
    return FileExtractionError::extractionFailed(QStringLiteral("File too large"));
}

Archive openArchive(const QString &path)
{
    int error = 0;
    Archive archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive)
        throw unzipFailed();
    return archive;
}

// The unpacked bytes the part may have: its packed size (as the central directory states it) times the
// allowed growth, never more than the absolute limit. The reading itself stops there whatever the
// directory claims of the unpacked size.
qint64 allowedBytes(zip_t *archive)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks in valid which fields it has filled in; comp_size means nothing without its
    // flag.
    if (zip_stat(archive, documentPart, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_COMP_SIZE))
        throw unzipFailed();
    const qint64 packed = static_cast<qint64>(stat.comp_size);
    // A packed size of 0 counts as 1, so the limit doesn't become 0.
    return std::min(DocxText::maxDocumentBytes, std::max<qint64>(packed, 1) * DocxText::maxExpansion);
}

QByteArray readAtMost(zip_file_t *entry, qint64 limit)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t read = zip_fread(entry, buffer, sizeof buffer);
        if (read < 0)
            throw unzipFailed();
        if (read == 0)
            return bytes;
        // Tested before appending, so the buffer never grows past the limit; a part of exactly
        // that size still passes.
        if (bytes.size() + read > limit)
            throw tooLarge();
        bytes.append(buffer, static_cast<qsizetype>(read));
    }
}

// "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" in one pass, so that a decoded "&" never starts another
// reference ("&amp;lt;" stays "&lt;").
QString decodeEntities(QStringView text)
{
    static const QRegularExpression entity(QStringLiteral("&(amp|lt|gt|quot|apos);"));
    QString decoded;
    // Each reference shrinks to one character, so the result is never longer than the input.
    decoded.reserve(text.size());
    qsizetype done = 0;
    for (auto match = entity.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        // Copies the stretch since the last reference. In "a&lt;b" that is "a"; then "<" is added,
        // done becomes 5, and "b" follows after the loop.
        decoded += text.mid(done, found.capturedStart() - done);
        const QStringView name = found.capturedView(1);
        decoded += name == u"amp"    ? QChar(u'&')
                   : name == u"lt"   ? QChar(u'<')
                   : name == u"gt"   ? QChar(u'>')
                   : name == u"quot" ? QChar(u'"')
                                     : QChar(u'\'');
        done = found.capturedEnd();
    }
    decoded += text.mid(done);
    return decoded;
}
} // namespace

QByteArray DocxText::readDocumentXml(const QString &path)
{
    Archive archive = openArchive(path);
    if (zip_name_locate(archive.get(), documentPart, 0) < 0)
        throw FileExtractionError::extractionFailed(QStringLiteral("Invalid .docx file: missing word/document.xml"));
    const qint64 limit = allowedBytes(archive.get());
    // Declared after the archive, so it is destroyed first: the entry is closed before its
    // archive.
    Entry entry(zip_fopen(archive.get(), documentPart, 0));
    if (!entry)
        throw unzipFailed();
    return readAtMost(entry.get(), limit);
}

QString DocxText::parseDocumentXml(const QByteArray &bytes)
{
    const auto xml = TextDecoding::fromUtf8(bytes);
    if (!xml)
        throw FileExtractionError::extractionFailed(QStringLiteral("Failed to read document.xml"));
    static const QRegularExpression paragraph(QStringLiteral("<w:p[^>]*>(.*?)</w:p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    // "[^<]*" can't cross a tag, so "<w:tab/>", which also begins with "<w:t", doesn't swallow the
    // run after it.
    static const QRegularExpression run(QStringLiteral("<w:t[^>]*>([^<]*)</w:t>"));
    QString text;
    for (auto paragraphs = paragraph.globalMatch(*xml); paragraphs.hasNext();) {
        const QString body = paragraphs.next().captured(1);
        QString line;
        for (auto runs = run.globalMatch(body); runs.hasNext();)
            line += runs.next().capturedView(1);
        // A paragraph without text leaves no blank line.
        if (line.isEmpty())
            continue;
        if (!text.isEmpty())
            text += u'\n';
        text += line;
    }
    // Entities are decoded only after the matching, so a decoded "<" can't be taken for a tag.
    return decodeEntities(text);
}

QString DocxText::extract(const QString &path)
{
    return parseDocumentXml(readDocumentXml(path));
}

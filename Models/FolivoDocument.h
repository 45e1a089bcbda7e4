#pragma once

#include "Models/DocumentContent.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextDocumentFragment>
#include <QUuid>

#include <optional>

/// Why a rich-text document file could not be read or written. The message is the reader's or writer's
/// description; code says which kind of failure it was.
class FolivoDocumentError : public FolivoError
{
public:
    /// The path names no regular file (a folder, say): the file is corrupt.
    static constexpr int corruptFileCode = 259;
    /// The file could not be read from disk.
    static constexpr int readFailedCode = 256;
    /// The file could not be written to disk.
    static constexpr int writeFailedCode = 512;
    /// The bytes are not the JSON this file holds.
    static constexpr int decodingCode = 4864;
    /// The document holds a value the file cannot carry (a number that is not finite, a date that is not valid or
    /// outside the years 1 to 9999).
    static constexpr int encodingCode = 4866;

    FolivoDocumentError(QString message, int code) : FolivoError(std::move(message)), m_code(code) {}

    /// The error of a path that names no regular file.
    static FolivoDocumentError corruptFile();

    int code() const noexcept { return m_code; }

private:
    int m_code;
};

/// The document of the secondary rich-text editor: one JSON file holding its content record, the rich text and
/// the image, table and chart attachments. A plain value.
class FolivoDocument
{
public:
    /// The MIME type of the file (extension ".folivodoc", a kind of application/json), which the desktop entry
    /// installs.
    static inline const QString documentTypeIdentifier = QStringLiteral("application/x-folivo-document");

    /// What the file holds: everything but the live rich text, which it carries as the content's text and rich
    /// text.
    struct FilePayload
    {
        DocumentContent content;
        QList<ImageAttachmentModel> images;
        QList<TableAttachmentModel> tables;
        QList<ChartAttachmentModel> charts;
        std::optional<QUuid> documentId;

        /// Reads the file's JSON; throws FolivoDocumentError (decodingCode) with the reader's description when a
        /// required key is missing, a value has the wrong type, or a date is not "yyyy-MM-ddTHH:mm:ss" with "Z"
        /// or a "+hh:mm" offset (no fractional seconds).
        static FilePayload decode(const QByteArray &bytes);
        /// The indented JSON text, keys ascending at every level, "/" written as "\/", dates in UTC with whole
        /// seconds. Throws FolivoDocumentError (encodingCode) for a number that is not finite, which JSON cannot
        /// carry, or a date that is not valid or lies outside the years 1 to 9999, which the date form cannot.
        QByteArray encode() const;
    };

    /// A new document: empty text and rich text, both times now, version 0, no hash, no attachments, no id.
    FolivoDocument();
    FolivoDocument(DocumentContent content, QTextDocumentFragment attributedString,
                   QList<ImageAttachmentModel> images, QList<TableAttachmentModel> tables,
                   QList<ChartAttachmentModel> charts, std::optional<QUuid> documentId);

    /// Reads the file at the path; throws FolivoDocumentError (corruptFileCode when it is no regular file).
    static FolivoDocument read(const QString &path);
    /// The document the file's bytes hold. The rich text is the content's rich text when it is in this file's
    /// form, else its plain text (rich text written elsewhere opens unformatted).
    static FolivoDocument decodePayload(const QByteArray &bytes);

    /// The bytes of the file: the content with the rich text's plain text and rich text and the modification
    /// time now; the version and the hash as they stand. The document itself is not changed.
    QByteArray fileContents() const;
    /// Writes fileContents() for sure (DurableFile), so a failed write, a full disk too, leaves the file as it was.
    void write(const QString &path) const;

    /// Stores the content hash of the content and the attachments in the content.
    void updateContentHash();
    /// Raises the content's version by one.
    void incrementVersion();

    DocumentContent content;
    QTextDocumentFragment attributedString;
    QList<ImageAttachmentModel> images;
    QList<TableAttachmentModel> tables;
    QList<ChartAttachmentModel> charts;
    std::optional<QUuid> documentId;
};

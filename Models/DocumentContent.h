#pragma once

#include "Models/ChartAttachmentModel.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/TableAttachmentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

/// The content of a rich-text document file: its plain text, its rich text, when it was made and last written,
/// a version counter and the last stored content hash. A plain value; the file (FolivoDocument) writes it as
/// its "content" object.
class DocumentContent
{
public:
    DocumentContent() = default;
    DocumentContent(QString text, std::optional<QByteArray> richTextData, QDateTime createdAt, QDateTime modifiedAt,
                    qint64 version, std::optional<QString> contentHash);

    /// The record of a new document: empty text, no rich text, both times the clock's now, version 0, no hash.
    static DocumentContent makeNew();

    /// The SHA-256 digest, 64 lower-case hexadecimal digits, of the text, the rich text and the attachments'
    /// hashed values (image id, size and position; table id, row and column counts and cell texts; chart id,
    /// type and data source), each list taken in ascending order of its ids' upper-case text (stable). Changes
    /// nothing.
    QString computeContentHash(const QList<ImageAttachmentModel> &images, const QList<TableAttachmentModel> &tables,
                               const QList<ChartAttachmentModel> &charts) const;

    bool operator==(const DocumentContent &other) const = default;

    QString text;
    /// The rich text in the form the file keeps it; none when the document has none.
    std::optional<QByteArray> richTextData;
    QDateTime createdAt;
    QDateTime modifiedAt;
    qint64 version = 0;
    std::optional<QString> contentHash;
};

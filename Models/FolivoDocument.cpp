/*
 * Moves an editor document between memory and its file. Reading loads the bytes, decodes them into
 * a payload and chooses the live rich text; writing builds a payload from copies of the fields,
 * encodes it and passes the bytes to DurableFile. On save the live rich text replaces the text and
 * rich text data held in the content. Saving does not refresh the hash or the version, so a caller
 * who wants new ones in the file updates them before write.
 */
#include "Models/FolivoDocument.h"

#include "Models/RichTextData.h"
#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

FolivoDocumentError FolivoDocumentError::corruptFile()
{
    return FolivoDocumentError(
        QStringLiteral("The file could not be opened because it is not in the correct format."), corruptFileCode);
}

FolivoDocument::FolivoDocument() : content(DocumentContent::makeNew()) {}

FolivoDocument::FolivoDocument(DocumentContent content, QTextDocumentFragment attributedString,
                               QList<ImageAttachmentModel> images, QList<TableAttachmentModel> tables,
                               QList<ChartAttachmentModel> charts, std::optional<QUuid> documentId)
    : content(std::move(content))
    , attributedString(std::move(attributedString))
    , images(std::move(images))
    , tables(std::move(tables))
    , charts(std::move(charts))
    , documentId(std::move(documentId))
{
}

FolivoDocument FolivoDocument::read(const QString &path)
{
    // Tested before opening, so a missing path also reports corruptFileCode and not
    // readFailedCode.
    if (!QFileInfo(path).isFile())
        throw FolivoDocumentError::corruptFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FolivoDocumentError(QStringLiteral("The file could not be read: ") + file.errorString(),
                                  FolivoDocumentError::readFailedCode);
    return decodePayload(file.readAll());
}

FolivoDocument FolivoDocument::decodePayload(const QByteArray &bytes)
{
    FilePayload payload = FilePayload::decode(bytes);
    std::optional<QTextDocumentFragment> richText;
    if (payload.content.richTextData)
        richText = RichTextData::decode(*payload.content.richTextData);
    // Reached both when the file has no rich text data and when decode returned none for it. It
    // must run before the content is moved into the result below.
    if (!richText)
        richText = QTextDocumentFragment::fromPlainText(payload.content.text);
    return FolivoDocument(std::move(payload.content), std::move(*richText), std::move(payload.images),
                          std::move(payload.tables), std::move(payload.charts), payload.documentId);
}

QByteArray FolivoDocument::fileContents() const
{
    FilePayload payload{content, images, tables, charts, documentId};
    payload.content.text = RichTextData::plainText(attributedString);
    payload.content.modifiedAt = Clock::current().now();
    payload.content.richTextData = RichTextData::encode(attributedString);
    return payload.encode();
}

void FolivoDocument::write(const QString &path) const
{
    try {
        // The bytes are built before DurableFile::write starts, so an encoding failure leaves the
        // file untouched. That error is not caught here and keeps its encodingCode.
        DurableFile::write(path, fileContents());
    } catch (const DurableWriteError &error) {
        throw FolivoDocumentError(QStringLiteral("The file could not be written: ") + error.reason(),
                                  FolivoDocumentError::writeFailedCode);
    }
}

void FolivoDocument::updateContentHash()
{
    content.contentHash = content.computeContentHash(images, tables, charts);
}

void FolivoDocument::incrementVersion()
{
    ++content.version;
}

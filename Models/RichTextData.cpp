/*
 * Converts rich text to and from bytes that start with a fixed first line, and to plain text.
 * Decoding checks that line, parses the rest in a document that loads nothing, then strips the
 * images before the fragment is taken.
 */
#include "Models/RichTextData.h"

#include "Models/ResourcelessDocument.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace {

const QByteArray header = QByteArrayLiteral("folivo-richtext 1\n");

// Works in two passes, since deleting while walking the blocks would disturb the iterators. With
// images at 2 and 5, removing 5 first leaves 2 valid.
void removeImages(QTextDocument &document)
{
    QList<std::pair<int, int>> images; // position, length
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images.append({it.fragment().position(), it.fragment().length()});
    // From the end, so the positions still to remove stay where they were.
    for (auto image = images.crbegin(); image != images.crend(); ++image) {
        QTextCursor cursor(&document);
        cursor.setPosition(image->first);
        // KeepAnchor leaves the anchor at the image's start, so the move selects the whole
        // fragment.
        cursor.setPosition(image->first + image->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

} // namespace

namespace RichTextData {

std::optional<QByteArray> encode(const QTextDocumentFragment &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return header + text.toHtml().toUtf8();
}

std::optional<QTextDocumentFragment> decode(const QByteArray &bytes)
{
    if (!bytes.startsWith(header))
        return std::nullopt;
    ResourcelessDocument document;
    document.setHtml(QString::fromUtf8(bytes.sliced(header.size())));
    removeImages(document);
    return QTextDocumentFragment(&document);
}

QString plainText(const QTextDocumentFragment &text)
{
    // Raw text keeps non-breaking spaces, which toPlainText would turn into ordinary ones. Each
    // replacement below is one character for one, so positions stay the same.
    QString plain = text.toRawText();
    for (QChar &character : plain) {
        const char16_t code = character.unicode();
        if (code == QChar::ParagraphSeparator || code == QChar::LineSeparator || code == 0xfdd0 || code == 0xfdd1)
            character = u'\n';
    }
    return plain;
}

} // namespace RichTextData

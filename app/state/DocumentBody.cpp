#include "app/state/DocumentBody.h"

#include "Models/Document.h"

#include <QFile>
#include <QStringDecoder>

std::optional<QString> readDocumentBody(const Document &document)
{
    return readBodyFile(document.fileURL().toLocalFile());
}

std::optional<QString> readBodyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

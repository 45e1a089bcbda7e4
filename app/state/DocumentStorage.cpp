#include "app/state/DocumentStorage.h"

#include "Models/Document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
/// The body file's path; its name comes from the document's id only.
QString bodyPath(const Document &document)
{
    return document.fileURL().toLocalFile();
}

void createFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw DocumentStorageError(QStringLiteral("Could not create the folder \"%1\".").arg(folder));
}
} // namespace

DocumentStorage &DocumentStorage::shared()
{
    static DocumentStorage instance;
    return instance;
}

void DocumentStorage::write(const QString &content, const Document &document) const
{
    const QString path = bodyPath(document);
    createFolderOf(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DocumentStorageError(file.errorString());
    const QByteArray utf8 = content.toUtf8();
    if (file.write(utf8) != utf8.size() || !file.commit())
        throw DocumentStorageError(file.errorString());
}

void DocumentStorage::remove(const Document &document) const
{
    QFile::remove(bodyPath(document));
}

#include "app/state/DocumentStorage.h"

#include "Models/Document.h"
#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace {
Document newDocument()
{
    return Document(Uuid::random(), QUuid(), QStringLiteral("Body"), QString(), QUuid(), 1, std::nullopt);
}

QString readBody(const Document &document)
{
    QFile file(document.fileURL().toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    return QString::fromUtf8(file.readAll());
}

void pointDocumentsAt(const QString &path)
{
    qputenv("FOLIVO_DOCUMENTS_DIR", path.toUtf8());
}
} // namespace

class DocumentStorageTest : public TempFoldersTest
{};

TEST_F(DocumentStorageTest, writeCreatesTheFolderAndReplacesTheWholeBody)
{
    const QString folder = QDir(documentsDir()).filePath(QStringLiteral("not/yet/there"));
    pointDocumentsAt(folder);
    const Document document = newDocument();

    DocumentStorage::shared().write(QStringLiteral("Grüße — 日本 🌿 a longer first body"), document);
    EXPECT_EQ(readBody(document), QStringLiteral("Grüße — 日本 🌿 a longer first body"));

    DocumentStorage::shared().write(QStringLiteral("short"), document);
    EXPECT_EQ(readBody(document), QStringLiteral("short"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{Uuid::text(document.id()) + QStringLiteral(".md")});
}

TEST_F(DocumentStorageTest, writeThrowsWhenTheFolderCannotBeMade)
{
    const QString blocker = QDir(documentsDir()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    pointDocumentsAt(QDir(blocker).filePath(QStringLiteral("Documents")));

    EXPECT_THROW(DocumentStorage::shared().write(QStringLiteral("text"), newDocument()), DocumentStorageError);
}

TEST_F(DocumentStorageTest, removeDeletesTheBodyAndIgnoresAMissingFile)
{
    const Document document = newDocument();
    DocumentStorage::shared().write(QStringLiteral("text"), document);

    DocumentStorage::shared().remove(document);
    EXPECT_FALSE(QFile::exists(document.fileURL().toLocalFile()));
    EXPECT_NO_THROW(DocumentStorage::shared().remove(document));
}

/*
 * Keeps documents' records and bodies aside with WaitingRecords::keep, reads them back by owner
 * with find and drops them with forget. The fixture supplies a fresh unconfirmed record and a
 * random owner, so no two tests look under the same owner. The last test also overwrites kept
 * files directly, and so depends on the path that keptPath builds.
 */
#include "app/state/WaitingRecords.h"

#include "Models/Document.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace {
class WaitingRecordsTest : public TempFoldersTest
{
protected:
    /// A record of the owner with changes the backend has not confirmed.
    std::unique_ptr<Document> record(const QUuid &owner) const
    {
        auto made = std::make_unique<Document>(Uuid::random(), owner, QStringLiteral("Plan"), QStringLiteral("/Work"),
                                               QUuid(), 3, QStringLiteral("context"));
        // One behind the local version 3 passed above, which is what makes the record count as
        // unconfirmed.
        made->setCloudVersion(2);
        made->setBodyHash(QStringLiteral("hash"));
        return made;
    }

    // Spells out the layout on disk, a folder for the owner with the id as file name, so it has to
    // change together with WaitingRecords. The suffix .record selects the fields and .md the body.
    QString keptPath(const QUuid &owner, const QUuid &id, const QString &suffix) const
    {
        return QDir(Paths::dataDir())
            .filePath(QStringLiteral("Waiting/%1/%2%3").arg(Uuid::text(owner), Uuid::text(id), suffix));
    }

    const QUuid owner = Uuid::random();
};
} // namespace

TEST_F(WaitingRecordsTest, aRecordKeptAsideComesBackWholeForItsOwnerOnly)
{
    const std::unique_ptr<Document> document = record(owner);
    // The accented letters take more than one byte in UTF-8, so a wrong encoding on writing or
    // reading would show in the body.
    ASSERT_TRUE(WaitingRecords::keep(*document, QStringLiteral("# Plan\nünïcödé")));

    const QList<WaitingRecords::Kept> found = WaitingRecords::find(owner);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().id, document->id());
    EXPECT_EQ(found.first().fields, document->persistedValues());
    EXPECT_EQ(found.first().body, std::optional<QString>(QStringLiteral("# Plan\nünïcödé")));
    EXPECT_TRUE(WaitingRecords::find(Uuid::random()).isEmpty());

    WaitingRecords::forget(owner, document->id());
    EXPECT_TRUE(WaitingRecords::find(owner).isEmpty());
}

TEST_F(WaitingRecordsTest, aRecordKeptAgainWithoutItsBodyKeepsTheBodyKeptBefore)
{
    const std::unique_ptr<Document> document = record(owner);
    ASSERT_TRUE(WaitingRecords::keep(*document, QStringLiteral("the only copy of the text")));
    document->setLocalVersion(4);

    ASSERT_TRUE(WaitingRecords::keep(*document, std::nullopt));

    const QList<WaitingRecords::Kept> found = WaitingRecords::find(owner);
    ASSERT_EQ(found.size(), 1);
    // Value 11 is the local version: 4 instead of 3 shows that the fields were written anew
    // although the body was not.
    EXPECT_EQ(found.first().fields.value(11).toLongLong(), 4);
    EXPECT_EQ(found.first().body, std::optional<QString>(QStringLiteral("the only copy of the text")));
}

TEST_F(WaitingRecordsTest, filesThatDoNotReadAsTheOwnersRecordAreLeftWhereTheyAre)
{
    struct Row
    {
        const char *name;
        QByteArray recordBytes; // written over the kept record
        bool bodyNotUtf8;
    } rows[] = {
        {"a record cut short", QByteArray("\x00\x00\x00", 3), false},
        {"a body that is not UTF-8", {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Document> document = record(owner);
        ASSERT_TRUE(WaitingRecords::keep(*document, QStringLiteral("text")));
        const QString path =
            keptPath(owner, document->id(), row.bodyNotUtf8 ? QStringLiteral(".md") : QStringLiteral(".record"));
        // Opening for writing alone empties the file, so nothing keep wrote remains behind the new
        // bytes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.bodyNotUtf8 ? QByteArray("\xff\xfe\xfd") : row.recordBytes);
        file.close();

        EXPECT_TRUE(WaitingRecords::find(owner).isEmpty());
        // find has to pass over the damaged record without deleting it.
        EXPECT_TRUE(QFile::exists(path));
        WaitingRecords::forget(owner, document->id());
    }
}

/*
 * Exercises storing document bodies on disk, one at a time through write and remove, and in
 * batches. A batch goes through prepare, which leaves the old bodies readable, and then either
 * through commit, or through place in timed stretches followed by syncPlaced. Dropping a batch has
 * to take its remaining temporaries with it, so many tests compare the exact list of files in the
 * folder. Tests that need another folder redirect it with an environment variable that holds for
 * the whole process.
 */
#include "app/state/DocumentStorage.h"

#include "Models/Document.h"
#include "platform/Uuid.h"

#include "support/RunTask.h"
#include "support/SmallFilesystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ostream>

namespace {
Document newDocument()
{
    return Document(Uuid::random(), QUuid(), QStringLiteral("Body"), QString(), QUuid(), 1, std::nullopt);
}

QString readBody(const Document &document)
{
    QFile file(document.fileURL().toLocalFile());
    // Returns a marker text instead of failing, so a missing file shows up as a plain mismatch in
    // the caller's EXPECT_EQ.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    return QString::fromUtf8(file.readAll());
}

// The broken-body cases call this after the document exists, so the tests rely on fileURL()
// working out its path when asked, not when the document is made.
void pointDocumentsAt(const QString &path)
{
    qputenv("FOLIVO_DOCUMENTS_DIR", path.toUtf8());
}
} // namespace

class DocumentStorageTest : public TempFoldersTest
{};

TEST_F(DocumentStorageTest, writeCreatesTheFolderAndReplacesTheWholeBody)
{
    // Three levels are missing, so creating only the last folder would not be enough.
    const QString folder = QDir(documentsDir()).filePath(QStringLiteral("not/yet/there"));
    pointDocumentsAt(folder);
    Document document = newDocument();

    // The first body is the longer one: overwriting it in place without cutting the file would
    // leave its tail behind "short". The non-ASCII text checks the UTF-8 round trip.
    DocumentStorage::shared().write(QStringLiteral("Grüße — 日本 🌿 a longer first body"), document);
    EXPECT_EQ(readBody(document), QStringLiteral("Grüße — 日本 🌿 a longer first body"));

    DocumentStorage::shared().write(QStringLiteral("short"), document);
    EXPECT_EQ(readBody(document), QStringLiteral("short"));
    // The document knows what its file holds now.
    EXPECT_EQ(document.bodyHash(), Document::bodyHashOf(QStringLiteral("short")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{Uuid::text(document.id()) + QStringLiteral(".md")});
}

TEST_F(DocumentStorageTest, writeThrowsWhenTheFolderCannotBeMade)
{
    // A regular file stands where the path needs a folder, so creating "blocker/Documents" fails
    // whatever rights the test runs with.
    const QString blocker = QDir(documentsDir()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    pointDocumentsAt(QDir(blocker).filePath(QStringLiteral("Documents")));

    Document document = newDocument();
    EXPECT_THROW(DocumentStorage::shared().write(QStringLiteral("text"), document), DocumentStorageError);
    EXPECT_TRUE(document.bodyHash().isEmpty()) << "a failed write records nothing";
}

TEST_F(DocumentStorageTest, removeDeletesTheBodyAndIgnoresAMissingFile)
{
    Document document = newDocument();
    DocumentStorage::shared().write(QStringLiteral("text"), document);

    DocumentStorage::shared().remove(document);
    EXPECT_FALSE(QFile::exists(document.fileURL().toLocalFile()));
    // The file is already gone here, so a second remove has to count as success.
    EXPECT_NO_THROW(DocumentStorage::shared().remove(document));
}

namespace {
/// A body that cannot be written: the document's body path is made unusable for the file system.
struct BrokenBody
{
    // Becomes the suffix of the test name, so it must be unique and use only letters, digits and
    // underscores, as GoogleTest demands.
    const char *name;
    // Runs after the document is made and before its BodyWrite is taken, so the write sees the
    // broken path.
    void (*breakPath)(const QString &root, const Document &document);
};

/// No temporary can be written: the preparing fails the body.
void blockTheFolder(const QString &root, const Document &)
{
    const QString blocker = QDir(root).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    pointDocumentsAt(QDir(blocker).filePath(QStringLiteral("Documents")));
}

/// The rename over the body path fails: the commit fails the body.
void putAFolderAtTheBodyPath(const QString &, const Document &document)
{
    // The folder above stays writable, so a temporary can still be prepared; only renaming a file
    // over a folder is refused.
    ASSERT_TRUE(QDir().mkpath(document.fileURL().toLocalFile()));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrokenBody. Without it a failure would print the struct's raw bytes.
void PrintTo(const BrokenBody &body, std::ostream *out)
{
    *out << body.name;
}

const BrokenBody brokenBodies[] = {
    {"FolderIsAFile", blockTheFolder},
    {"BodyPathIsAFolder", putAFolderAtTheBodyPath},
};

QStringList filesIn(const QString &folder)
{
    // Counts neither subfolders nor hidden files, and gives an empty list for a folder that does
    // not exist.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QStringList bodyFileNames(const QList<const Document *> &documents)
{
    QStringList names;
    for (const Document *document : documents)
        names.append(document->fileURL().fileName());
    names.sort();
    return names;
}

PreparedBodies prepare(const QList<BodyWrite> &writes)
{
    return runTask(DocumentStorage::shared().prepare(writes));
}
} // namespace

TEST_F(DocumentStorageTest, onAFullDiskTheWriteFailsAndTheOldBodyStaysWhole)
{
    SmallFilesystem disk;
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    pointDocumentsAt(disk.path());
    Document document = newDocument();
    // Has to come before fill(), while there is still room for the old body.
    DocumentStorage::shared().write(QStringLiteral("the old body"), document);
    const QString oldHash = document.bodyHash();
    disk.fill();

    try {
        // 8192 bytes in UTF-8 against the 12 of the old body, so the new text cannot fit on the
        // filled disk.
        DocumentStorage::shared().write(QString(8192, QLatin1Char('n')), document);
        ADD_FAILURE() << "the write was reported done";
    } catch (const DocumentStorageError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("No space left on device"))) << error.what();
    }
    EXPECT_EQ(readBody(document), QStringLiteral("the old body"));
    EXPECT_EQ(document.bodyHash(), oldHash);
    // "filler" is what fill() leaves on the disk; any further name would be a temporary of the
    // failed write.
    QStringList expected{QStringLiteral("filler"), document.fileURL().fileName()};
    expected.sort();
    EXPECT_EQ(filesIn(disk.path()), expected);
}

TEST_F(DocumentStorageTest, batchReplacesOnlyTheKeptBodiesAndLeavesNoTemporaries)
{
    Document kept = newDocument();
    Document skipped = newDocument();
    Document alsoKept = newDocument();
    QList<BodyWrite> writes;
    for (Document *document : {&kept, &skipped, &alsoKept}) {
        DocumentStorage::shared().write(QStringLiteral("old"), *document);
        writes.append(DocumentStorage::bodyWrite(QStringLiteral("new"), *document));
    }

    PreparedBodies prepared = prepare(writes);
    // Preparing must not touch the bodies themselves; they change only at the commit.
    EXPECT_EQ(readBody(kept), QStringLiteral("old"));

    // Commit takes the ids that may be replaced and returns those that were. The id left out is
    // not a failure, so failures() stays empty.
    EXPECT_EQ(prepared.commit({kept.id(), alsoKept.id()}), (QSet<QUuid>{kept.id(), alsoKept.id()}));
    EXPECT_EQ(readBody(kept), QStringLiteral("new"));
    EXPECT_EQ(readBody(skipped), QStringLiteral("old"));
    EXPECT_EQ(readBody(alsoKept), QStringLiteral("new"));
    EXPECT_TRUE(prepared.failures().isEmpty());
    // The batch is still alive here, so commit itself must have removed the skipped body's
    // temporary, not the destructor.
    EXPECT_EQ(filesIn(documentsDir()), bodyFileNames({&kept, &skipped, &alsoKept}));
}

TEST_F(DocumentStorageTest, batchCreatesTheFolder)
{
    pointDocumentsAt(QDir(documentsDir()).filePath(QStringLiteral("not/yet/there")));
    Document document = newDocument();

    PreparedBodies prepared = prepare({DocumentStorage::bodyWrite(QStringLiteral("Grüße 🌿"), document)});
    EXPECT_EQ(prepared.commit({document.id()}), QSet<QUuid>{document.id()});
    EXPECT_EQ(readBody(document), QStringLiteral("Grüße 🌿"));
}

TEST_F(DocumentStorageTest, droppingABatchRemovesOnlyItsOwnTemporaries)
{
    Document document = newDocument();
    DocumentStorage::shared().write(QStringLiteral("old"), document);
    const QList<BodyWrite> first{DocumentStorage::bodyWrite(QStringLiteral("first"), document)};
    const QList<BodyWrite> second{DocumentStorage::bodyWrite(QStringLiteral("second"), document)};

    {
        PreparedBodies dropped = prepare(first);
        PreparedBodies committed = prepare(second);
        // One body plus one temporary from each batch: two batches for the same document must not
        // share a temporary name.
        EXPECT_EQ(filesIn(documentsDir()).size(), 3);
        // Assigning an empty batch drops the first one's temporary; the commit below fails if it
        // took the second one's too.
        dropped = PreparedBodies();
        EXPECT_EQ(committed.commit({document.id()}), QSet<QUuid>{document.id()});
    }
    EXPECT_EQ(readBody(document), QStringLiteral("second"));

    { PreparedBodies dropped = prepare(first); }
    // This time the destructor did the dropping, with no other batch around.
    EXPECT_EQ(readBody(document), QStringLiteral("second"));
    EXPECT_EQ(filesIn(documentsDir()), bodyFileNames({&document}));
}

TEST_F(DocumentStorageTest, placingInStretchesTakesEachBodyAtItsTurnAndDroppingRemovesOnlyTheRest)
{
    Document first = newDocument();
    Document refused = newDocument();
    Document last = newDocument();
    QList<BodyWrite> writes;
    for (Document *document : {&first, &refused, &last}) {
        DocumentStorage::shared().write(QStringLiteral("old"), *document);
        writes.append(DocumentStorage::bodyWrite(QStringLiteral("new"), *document));
    }
    QList<QUuid> asked;
    // Records each question, so the test can tell that a body is asked about only when its turn
    // comes.
    const auto mayReplace = [&](const QUuid &id) {
        asked.append(id);
        return id != refused.id();
    };

    {
        PreparedBodies prepared = prepare(writes);
        // No time left: one body per stretch, in the order of the writes.
        EXPECT_FALSE(prepared.place(mayReplace, std::chrono::nanoseconds(0)));
        EXPECT_EQ(readBody(first), QStringLiteral("new"));
        EXPECT_EQ(readBody(last), QStringLiteral("old"));
        // A refusal uses up the turn: this call deals with the refused body and does not go on to
        // the last.
        EXPECT_FALSE(prepared.place(mayReplace, std::chrono::nanoseconds(0)));
        EXPECT_EQ(readBody(refused), QStringLiteral("old"));
        // The batch is moved into the task, so the temporary still waiting for its turn is dropped
        // there. The refused body was never placed and is not in the result.
        EXPECT_EQ(runTask(DocumentStorage::shared().syncPlaced(std::move(prepared))), QSet<QUuid>{first.id()});
    }
    // The last body's temporary went with the bodies before its turn came.
    EXPECT_EQ(asked, (QList<QUuid>{first.id(), refused.id()}));
    EXPECT_EQ(readBody(last), QStringLiteral("old"));
    EXPECT_EQ(filesIn(documentsDir()), bodyFileNames({&first, &refused, &last}));

    PreparedBodies prepared = prepare(writes);
    // An hour is ample, so one call goes through all three bodies and returns true.
    EXPECT_TRUE(prepared.place(mayReplace, std::chrono::hours(1)));
    EXPECT_EQ(prepared.syncPlaced(), (QSet<QUuid>{first.id(), last.id()}));
    EXPECT_EQ(readBody(last), QStringLiteral("new"));
    EXPECT_EQ(filesIn(documentsDir()), bodyFileNames({&first, &refused, &last}));
}

class BrokenBodyTest : public DocumentStorageTest, public ::testing::WithParamInterface<BrokenBody>
{};

TEST_P(BrokenBodyTest, failsThatBodyAloneAndLeavesNoTemporaries)
{
    const QString root = documentsDir();
    const QString goodFolder = QDir(root).filePath(QStringLiteral("good"));
    // Built by hand with a fixed path in its own folder, so redirecting the documents folder
    // cannot affect it.
    const BodyWrite good{Uuid::random(), QDir(goodFolder).filePath(QStringLiteral("good.md")), QStringLiteral("new")};
    Document broken = newDocument();
    GetParam().breakPath(root, broken);

    PreparedBodies prepared = prepare({good, DocumentStorage::bodyWrite(QStringLiteral("new"), broken)});
    EXPECT_EQ(prepared.commit({good.id, broken.id()}), QSet<QUuid>{good.id});
    // A body is reported under its id in the same way, whether preparing or committing failed.
    EXPECT_EQ(prepared.failures().keys(), QList<QUuid>{broken.id()});
    EXPECT_FALSE(prepared.failures().value(broken.id()).isEmpty());

    QFile written(good.path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new"));
    EXPECT_EQ(filesIn(goodFolder), QStringList{QStringLiteral("good.md")});
    // Holds in both cases: the blocked folder does not exist, and the folder standing at the body
    // path is not listed as a file.
    EXPECT_EQ(filesIn(QFileInfo(broken.fileURL().toLocalFile()).absolutePath()), QStringList());

    EXPECT_THROW(DocumentStorage::shared().write(QStringLiteral("text"), broken), DocumentStorageError);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BrokenBodyTest, ::testing::ValuesIn(brokenBodies),
                         [](const auto &info) { return std::string(info.param.name); });

/*
 * Checks how documents and folders get their ids, defaults, change signals and hashes, and that
 * they survive a trip through the SQLite store. The store tests share a fixture whose container
 * can be closed and built again on the same path: a test inserts a heap object, saves, reopens and
 * then fetches, so what it reads comes from the database and not from the object it made. Derived
 * ids, colours and text hashes need no store and are tested without the fixture.
 */
#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

// The id is the first 16 bytes of the hash with two fields overwritten. For "abc" the hash starts
// ba7816bf 8f01cfea 414140de 5dae2223: the version digit turns cfea into 5FEA and the variant bits
// turn 41 into 81, while the other digits stay.
TEST(DeterministicUuid, DerivesAVersion5StyleIdFromTheSha256OfTheText)
{
    EXPECT_EQ(Uuid::text(deterministicUUID(QStringLiteral("abc"))), QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223"));
    EXPECT_EQ(deterministicUUID(QStringLiteral("user_2x")), deterministicUUID(QStringLiteral("user_2x")));
    EXPECT_NE(deterministicUUID(QStringLiteral("user_2x")), deterministicUUID(QStringLiteral("user_2y")));
    // Whatever the text, a null and a non-ASCII one included, character 14 must be the version
    // digit, and character 19 holds the variant bits 10, which leaves 8, 9, A or B.
    for (const QString &text : {QString(), QStringLiteral("user_ÄÖ"), QStringLiteral("😀"), QString(500, u'x')}) {
        const QString id = Uuid::text(deterministicUUID(text));
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(id[14], u'5');
        EXPECT_TRUE(QStringLiteral("89AB").contains(id[19]));
    }
}

TEST(FolderColor, RawValuesAreMatchedExactlyAndUnknownTextsShowAsIndigo)
{
    QStringList names;
    for (FolderColor color : allFolderColors())
        names << rawValue(color);
    // Pins spelling and order at once. A renamed colour would make folders stored under the old
    // name show as indigo.
    EXPECT_EQ(names.join(u' '), QStringLiteral("red orange yellow green teal blue indigo purple pink brown"));

    Folder folder(Uuid::random(), Uuid::random(), QStringLiteral("F"), FolderColor::red, {}, 0);
    const struct
    {
        QString raw;
        FolderColor shown;
    } cases[] = {{QStringLiteral("teal"), FolderColor::teal},
                 {QString(), FolderColor::indigo},
                 {QStringLiteral("Teal"), FolderColor::indigo},
                 {QStringLiteral(" teal"), FolderColor::indigo},
                 {QStringLiteral("magenta"), FolderColor::indigo}};
    for (const auto &c : cases) {
        // The fallback happens on reading only. Nothing is trimmed, case-folded or written back,
        // so an unknown colour keeps its own name in the folder.
        folder.setColorRaw(c.raw);
        EXPECT_EQ(folder.color(), c.shown) << c.raw.toStdString();
        EXPECT_EQ(folder.colorRaw(), c.raw) << "the stored text is kept as it is";
    }
    EXPECT_EQ(colorValue(FolderColor::blue), QColor::fromRgbF(0.25f, 0.55f, 0.95f));
}

class DocumentStoreTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        reopen();
    }
    void reopen()
    {
        // The old container has to go first: make_unique finishes before an assignment releases
        // the old value, so without this line two containers would be open on one file for a
        // moment. The tests don't touch objects of the old context after this call.
        container.reset();
        container = std::make_unique<ModelContainer>(ModelContainer::defaultStorePath(),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
    }
    ModelContext &context() { return *container->mainContext(); }

    // Filled by SetUp() through reopen(); context() dereferences it without a check.
    std::unique_ptr<ModelContainer> container;
};

// The version argument also becomes localVersion(), 1 giving 1 and 7 giving 7, while
// cloudVersion() starts at 0 in both cases. The manual clock stands still, so both dates can be
// compared exactly with clock.now().
TEST_F(DocumentStoreTest, ANewLocalDocumentStartsWithItsCreationValues)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    const QUuid user = deterministicUUID(QStringLiteral("user_1"));
    Document document(Uuid::random(), user, QStringLiteral("Notes"), QStringLiteral("/"), {}, 1, std::nullopt);
    EXPECT_EQ(document.version(), 1);
    EXPECT_EQ(document.localVersion(), 1);
    EXPECT_EQ(document.cloudVersion(), 0);
    EXPECT_EQ(document.folderPath(), QStringLiteral("/"));
    EXPECT_TRUE(document.folderId().isNull());
    EXPECT_FALSE(document.context());
    EXPECT_FALSE(document.deletedAt().isValid());
    EXPECT_FALSE(document.suggestionsDisabled());
    EXPECT_EQ(document.createdAt(), clock.now());
    EXPECT_EQ(document.updatedAt(), clock.now());

    Document fromBackend(Uuid::random(), user, QStringLiteral("T"), QStringLiteral("/a"), {}, 7, QStringLiteral("ctx"));
    EXPECT_EQ(fromBackend.localVersion(), 7);
    EXPECT_EQ(fromBackend.cloudVersion(), 0);
}

TEST_F(DocumentStoreTest, TheBodyFileIsTheUpperCaseIdWithMdInTheDocumentsFolder)
{
    const QUuid id = QUuid::fromString(QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223"));
    Document document(id, Uuid::random(), QStringLiteral("T"), QStringLiteral("/"), {}, 1, std::nullopt);
    const QString path = document.fileURL().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223.md"));
    // The id gives 36 characters, hyphens included, and ".md" gives 3.
    EXPECT_EQ(QFileInfo(path).fileName().size(), 39);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(documentsDir()).absolutePath());
}

// Each setter is first called with the value the document already has, which must stay silent, and
// then with a new one, so each spy ends at 1.
TEST_F(DocumentStoreTest, OnlyRealChangesOfPersistedFieldsNotify)
{
    Document document(Uuid::random(), Uuid::random(), QStringLiteral("T"), QStringLiteral("/"), {}, 1, std::nullopt);
    QSignalSpy titleSpy(&document, &Document::titleChanged);
    QSignalSpy contextSpy(&document, &Document::contextChanged);
    document.setTitle(QStringLiteral("T"));
    document.setTitle(QStringLiteral("New"));
    document.setContext(std::nullopt);
    // An optional that holds a null string still holds a value, so this is a change from
    // std::nullopt.
    document.setContext(QString());
    document.content = QStringLiteral("body");
    document.tables.append(TableAttachmentModel::withSize(1, 1));
    EXPECT_EQ(titleSpy.count(), 1);
    EXPECT_EQ(contextSpy.count(), 1) << "an empty context differs from none";
}

TEST_F(DocumentStoreTest, AFetchedDocumentHasItsFieldsButNoBodyOrBlocks)
{
    const QUuid user = deterministicUUID(QStringLiteral("user_1"));
    const QUuid folder = Uuid::random();
    auto *document = new Document(Uuid::random(), user, QStringLiteral("Title"), QStringLiteral("/Work"), folder, 3,
                                  QStringLiteral("about"));
    document->content = QStringLiteral("# Title");
    document->pendingTitleSelection = true;
    document->setSuggestionsDisabled(true);
    document->setCloudVersion(2);
    document->setBodyHash(Document::bodyHashOf(QStringLiteral("# Title")));
    document->setSentUpload(3, Document::bodyHashOf(QStringLiteral("# Title")));
    document->setSyncRefusal(QStringLiteral("Too large to sync: 9 MiB"));
    context().insert(document);
    context().save();
    // From here on the fetch has to build the document from its stored row. The content and the
    // pending title selection set above aren't in that row, so they come back at their defaults.
    reopen();

    FetchDescriptor<Document> mine;
    mine.where(QStringLiteral("userId"), user);
    const QList<Document *> documents = context().fetch(mine);
    ASSERT_EQ(documents.size(), 1);
    const Document &fetched = *documents[0];
    EXPECT_EQ(fetched.title(), QStringLiteral("Title"));
    EXPECT_EQ(fetched.folderPath(), QStringLiteral("/Work"));
    EXPECT_EQ(fetched.folderId(), folder);
    EXPECT_EQ(fetched.version(), 3);
    EXPECT_EQ(fetched.localVersion(), 3);
    EXPECT_EQ(fetched.cloudVersion(), 2);
    EXPECT_EQ(fetched.context(), QStringLiteral("about"));
    EXPECT_TRUE(fetched.suggestionsDisabled());
    EXPECT_EQ(fetched.bodyHash(), Document::bodyHashOf(QStringLiteral("# Title")));
    EXPECT_EQ(fetched.sentVersion(), 3);
    EXPECT_EQ(fetched.sentHash(), Document::bodyHashOf(QStringLiteral("# Title")));
    EXPECT_EQ(fetched.syncRefusal(), QStringLiteral("Too large to sync: 9 MiB"));
    EXPECT_TRUE(fetched.content.isEmpty());
    EXPECT_TRUE(fetched.tables.isEmpty());
    EXPECT_FALSE(fetched.transcript);
    EXPECT_FALSE(fetched.pendingTitleSelection);
    EXPECT_FALSE(fetched.deletedAt().isValid());
}

// The hash works on the UTF-8 bytes without Unicode normalization: the composed é is C3 A9, but e
// with U+0301 is 65 CC 81, so two texts that look alike count as different.
TEST(DocumentBodyHash, TellsTextsApartByTheirUtf8)
{
    struct Case
    {
        const char *name;
        QString a;
        QString b;
        bool same;
    } cases[] = {
        {"equal texts", QStringLiteral("Grüße 🌿"), QStringLiteral("Grüße 🌿"), true},
        {"one character apart", QStringLiteral("draft"), QStringLiteral("drafT"), false},
        {"composed and decomposed", QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), false},
        {"empty and a line feed", QString(), QStringLiteral("\n"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Document::bodyHashOf(c.a) == Document::bodyHashOf(c.b), c.same);
        EXPECT_EQ(Document::bodyHashOf(c.a), Document::bodyHashOfUtf8(c.a.toUtf8()));
        EXPECT_EQ(Document::bodyHashOf(c.a).size(), 64);
    }
}

TEST_F(DocumentStoreTest, AStoredDocumentWithoutTheSuggestionsFlagReadsAsFalse)
{
    auto *document = new Document(Uuid::random(), Uuid::random(), QStringLiteral("T"), QStringLiteral("/"), {}, 1,
                                  std::nullopt);
    context().insert(document);
    context().save();
    reopen();
    {
        // This named connection writes to the file past the container. Both db and query live in
        // the inner block because removeDatabase() needs them destroyed first; otherwise Qt warns
        // that the connection is still in use.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(ModelContainer::defaultStorePath());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE \"Document\" SET \"suggestionsDisabled\" = NULL")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // The row changed behind the open context, so a new container makes sure that the fetch meets
    // the NULL.
    reopen();
    const QList<Document *> documents = context().fetch<Document>();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_FALSE(documents[0]->suggestionsDisabled());
}

// The constructor takes no version: local starts at 1 and cloud at 0. Its last argument, 4 here,
// is the sort order. The two dates are only compared with each other, since no manual clock is
// set.
TEST_F(DocumentStoreTest, FoldersRoundTripAndStartAtVersionOne)
{
    const QUuid parent = Uuid::random();
    auto *folder = new Folder(Uuid::random(), Uuid::random(), QStringLiteral("Work"), FolderColor::teal, parent, 4);
    EXPECT_EQ(folder->localVersion(), 1);
    EXPECT_EQ(folder->cloudVersion(), 0);
    EXPECT_LE(folder->createdAt(), folder->updatedAt());
    context().insert(folder);
    context().save();
    reopen();
    const QList<Folder *> folders = context().fetch<Folder>();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0]->name(), QStringLiteral("Work"));
    EXPECT_EQ(folders[0]->colorRaw(), QStringLiteral("teal"));
    EXPECT_EQ(folders[0]->parentFolderId(), parent);
    EXPECT_EQ(folders[0]->sortOrder(), 4);
    EXPECT_FALSE(folders[0]->deletedAt().isValid());
}

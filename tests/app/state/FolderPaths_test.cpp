/*
 * Checks the path text of folders in a tree and the copy of it that documents carry. The first
 * fixture drives a folder service alone over a small tree, while the second drives the whole
 * application state, so a move has to reach the backend too. Because a document stores its path as
 * text beside the folder id, both a deletion and a move have to rewrite the two together.
 */
#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"
#include "support/FolderServiceFixture.h"

namespace {
class FolderPathsTest : public FolderServiceFixture
{
protected:
    void SetUp() override
    {
        FolderServiceFixture::SetUp();
        school = service->createFolder(QStringLiteral("School"), FolderColor::red);
        english = service->createFolder(QStringLiteral("English"), FolderColor::blue, school->id());
        work = service->createFolder(QStringLiteral("Work"), FolderColor::teal);
    }
    Folder *school = nullptr;
    Folder *english = nullptr;
    Folder *work = nullptr;
};

TEST_F(FolderPathsTest, aFoldersPathNamesItsAncestorsFromTheTopDown)
{
    EXPECT_EQ(service->folderPath(english->id()), QStringLiteral("/School/English"));
    EXPECT_EQ(service->folderPath(work->id()), QStringLiteral("/Work"));
    EXPECT_EQ(service->folderPath({}), QStringLiteral("/"));
    EXPECT_EQ(service->folderPath(Uuid::random()), QStringLiteral("/")) << "a folder not loaded is no place";
}

TEST_F(FolderPathsTest, documentsMovedOutOfADeletedFolderTakeTheParentsPath)
{
    Document *inEnglish = storedDocument(QStringLiteral("Essay"), english->id());
    // Sets the old place by hand, so the last check proves that the deletion rewrites the path and
    // not only the folder id.
    inEnglish->setFolderPath(QStringLiteral("/School/English"));

    service->deleteFolder(english);

    EXPECT_EQ(inEnglish->folderId(), school->id());
    EXPECT_EQ(inEnglish->folderPath(), QStringLiteral("/School"));
}

class DocumentMovePathTest : public AppStateFixture
{
};

TEST_F(DocumentMovePathTest, movingADocumentWritesTheFolderPathFromTheTree)
{
    adoptUser();
    // createFolder gives nullptr without a user, and school->id() below would then fail.
    state->folderService()->configure(userText);
    Folder *school = state->folderService()->createFolder(QStringLiteral("School"), FolderColor::red);
    Folder *english = state->folderService()->createFolder(QStringLiteral("English"), FolderColor::red, school->id());
    Document *document = state->createDocument(QStringLiteral("Essay"), QStringLiteral("text"));
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));

    state->moveDocument({document->id()}, english->id());

    EXPECT_EQ(document->folderPath(), QStringLiteral("/School/English"));
    // The document has its new path at once, but the backend gets it only with the upload, so its
    // record is read after the versions meet.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    EXPECT_EQ(backendDocuments().value(document->id()).folderPath, QStringLiteral("/School/English"));

    state->moveDocument({document->id()}, QUuid());

    EXPECT_EQ(document->folderPath(), QStringLiteral("/"));
}
} // namespace

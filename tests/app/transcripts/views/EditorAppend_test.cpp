/*
 * Checks where a transcript block goes when it is appended to a document. If the document is shown
 * in the editor, the block enters through the text view as an undoable edit; otherwise it goes
 * into the body file through the storage writer. Both paths must give the same text, and a body
 * that cannot be read must be left alone, with an error.
 */
#include "app/transcripts/views/DocumentBodyAppender.h"

#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/DocumentStorage.h"
#include "app/state/SyncManager.h"
#include "app/state/support/AppStateFixture.h"
#include "app/transcripts/TranscriptProcessingError.h"
#include "app/window/support/EditorScreen.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {
/// An editor screen showing a document, and the appender the options sheet's runs use.
class EditorAppendTest : public AppStateFixture
{
protected:
    // Both documents have known bodies, and only the first is put on the screen. The wait at the
    // end matters: the tests compare whole texts, so the editor must hold "abc" before anything is
    // appended.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        screen = shownEditorScreen(*state, editorScreenOptions(*defaults, *zoom, *modelSettings));
        shown = state->createDocument(QStringLiteral("Shown"), QStringLiteral("abc"));
        other = state->createDocument(QStringLiteral("Other"), QStringLiteral("def"));
        screen->setDocument(shown);
        view = screen->editor()->textView();
        waitUntil([&] { return view->documentText() == QStringLiteral("abc"); });
    }

    void TearDown() override
    {
        // The screen was built over the state, so it goes before the base class takes the state
        // down.
        screen.reset();
        AppStateFixture::TearDown();
    }

    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    std::unique_ptr<DocumentEditorView> screen;
    Document *shown = nullptr;
    Document *other = nullptr;
    FolivoTextView *view = nullptr;
};

TEST_F(EditorAppendTest, ShownDocumentGetsTheBlockAsOneUndoStep)
{
    DocumentBodyAppender::of(*state).append(*shown, QStringLiteral("X"));
    EXPECT_EQ(screen->editor()->text(), QStringLiteral("abc\n\n---\n\n## Transcript\n\nX"));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Add Transcript"));
    // A single undo must take back separator, heading and text together.
    view->undoStack()->undo();
    EXPECT_EQ(screen->editor()->text(), QStringLiteral("abc"));
}

TEST_F(EditorAppendTest, DocumentNotShownGetsItInItsBodyFile)
{
    DocumentBodyAppender::of(*state).append(*other, QStringLiteral("X"));
    EXPECT_EQ(screen->editor()->text(), QStringLiteral("abc"));
    DocumentStorage::shared().writer().finishAll(); // the appended text is on the disk once the writer is done
    QFile body(other->fileURL().toLocalFile());
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(body.readAll()), QStringLiteral("def\n\n---\n\n## Transcript\n\nX"));
}

TEST_F(EditorAppendTest, ABodyFileThatCannotBeOpenedGetsNothingAndSaysSo)
{
    const QString path = other->fileURL().toLocalFile();
    struct Row
    {
        const char *name;
        // Puts something unreadable at the body's path and returns whether that worked, so a
        // broken setup is not mistaken for a passed case.
        bool (*breakBody)(const QString &path);
    } rows[] = {
        {"a folder in its place", [](const QString &path) { return QDir().mkpath(path); }},
        {"a link that leads to itself", [](const QString &path) { return QFile::link(path, path); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The first round removes the body file, the second the folder left by the first, which
        // QFile::remove cannot delete.
        ASSERT_TRUE(QFile::remove(path) || QDir(path).removeRecursively());
        ASSERT_TRUE(row.breakBody(path));
        try {
            DocumentBodyAppender::of(*state).append(*other, QStringLiteral("X"));
            ADD_FAILURE() << "the transcript was added";
        } catch (const TranscriptProcessingError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("The document's text could not be read, so nothing was added to it."));
        }
        // A failed append must not leave the block waiting for upload either.
        EXPECT_FALSE(state->sync().pendingContent().value(other->id()).contains(QStringLiteral("Transcript")));
        // Holds for the folder and for the looping link; a regular file here would mean the append
        // had replaced what it could not read.
        EXPECT_FALSE(QFileInfo(path).isFile());
    }
}
} // namespace

/*
 * Drives the record button, its menu and the two transcript sheets as a user would, over a real
 * application state fed with prepared audio. A first click starts recording and a second stops it;
 * recognition then runs in the background, so the tests wait for the stored transcript, the sheet
 * or the idle service before they look at results. The first fixture uses loose documents and
 * suits failures and menu contents. The last one adds a signed-in user and a scripted language
 * model, to follow a transcript all the way into the document's body.
 */
#include "app/state/BodyWriter.h"
#include "app/state/DocumentStorage.h"
#include "app/transcripts/views/RecordingButton.h"

#include "app/state/support/AppStateFixture.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "app/transcripts/SpeechRecognitionService.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptionService.h"
#include "app/transcripts/support/FileAudioCapture.h"
#include "app/transcripts/support/TestRecordings.h"
#include "app/transcripts/views/TranscriptEditorSheet.h"
#include "app/transcripts/views/TranscriptOptionsSheet.h"
#include "support/SmallFilesystem.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {
/// An application state whose microphone "records" goforward.raw, with on-device recognition.
class RecordingButtonTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The base class has already built a state, but without the capture option, which is given
        // at construction. The old one is dropped before its replacement is made.
        state.reset();
        AppStateOptions options{defaults.get(), stateUploadDebounce, std::chrono::seconds(5)};
        // The state asks for its capture through this factory and owns the result; the fixture
        // keeps a plain pointer so that tests can unplug the microphone or refuse a start.
        options.audioCapture = [this] {
            auto made = std::make_unique<FileAudioCapture>(testRecording());
            capture = made.get();
            return made;
        };
        state = std::make_unique<AppState>(context(), *convex, options);
        state->transcription()->recognition().setMode(SpeechRecognitionMode::device);
        documentA = std::make_unique<Document>(QUuid::createUuid(), QUuid(), QStringLiteral("A"), QString(), QUuid(), 1,
                                               std::nullopt);
        documentB = std::make_unique<Document>(QUuid::createUuid(), QUuid(), QStringLiteral("B"), QString(), QUuid(), 1,
                                               std::nullopt);
        button = std::make_unique<RecordingButton>(*state);
        button->setDocument(documentA.get());
    }

    void TearDown() override
    {
        // The button refers to the state and points at a document, so it goes before both.
        button.reset();
        AppStateFixture::TearDown();
    }

    // Looks the entry up afresh on each call, since the menu changes with the document and its
    // transcript. Null means the entry is absent, which the tests use as a check in itself.
    QAction *menuAction(const QString &text) const
    {
        for (QAction *action : button->transcriptMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    TranscriptionService &service() const { return *state->transcription(); }

    FileAudioCapture *capture = nullptr;
    std::unique_ptr<Document> documentA;
    std::unique_ptr<Document> documentB;
    std::unique_ptr<RecordingButton> button;
};

TEST_F(RecordingButtonTest, StopSavesForTheRecordedDocumentEvenWhenAnotherIsShown)
{
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Record Voice Note"));
    button->click();
    EXPECT_TRUE(service().isRecording());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Stop Recording"));
    button->setDocument(documentB.get()); // another document is shown: its button stops the one recording
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Stop Recording"));
    button->click();
    // Real speech recognition runs here, hence the long limit.
    ASSERT_TRUE(waitUntil([&] { return TranscriptStorage::shared().exists(documentA->id()); }, std::chrono::seconds(20)));
    EXPECT_FALSE(TranscriptStorage::shared().exists(documentB->id()));
    EXPECT_EQ(TranscriptStorage::shared().load(documentA->id())->text, QStringLiteral("go forward ten meters"));
    EXPECT_FALSE(menuAction(QStringLiteral("Process Transcript"))); // B has none
    // The stop was pressed while B was shown, so A's menu is read only after A is set again.
    button->setDocument(documentA.get());
    EXPECT_TRUE(menuAction(QStringLiteral("Process Transcript")));
}

TEST_F(RecordingButtonTest, StopOpensTheOptionsSheet)
{
    button->click();
    // The second click stops the recording the first one started.
    button->click();
    ASSERT_TRUE(waitUntil([&] { return TranscriptStorage::shared().exists(documentA->id()); }, std::chrono::seconds(20)));
    // The sheet opens some time after the transcript is saved, so it needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<TranscriptOptionsSheet *>(button->openSheet()) != nullptr; }));
    EXPECT_EQ(documentA->transcript->text, QStringLiteral("go forward ten meters"));
}

TEST_F(RecordingButtonTest, FailureIsShownAndTheRecordingTranscribedLater)
{
    service().recognition().setMode(SpeechRecognitionMode::off);
    button->click();
    button->click();
    // Waiting for the transcript would not work here, as none is made; an idle service marks the
    // end of the failed attempt.
    ASSERT_TRUE(waitUntil([&] { return !service().isTranscribing() && !service().isRecording(); }));
    ASSERT_TRUE(menuAction(QStringLiteral("Transcribe Recording")));
    EXPECT_TRUE(menuAction(QStringLiteral("Discard Recording")));
    // The failure text is itself a menu entry, so the same lookup finds it.
    EXPECT_TRUE(menuAction(QStringLiteral("Speech recognition permission is required. Please enable it in Settings.")));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Speech recognition permission is required. Please enable it in Settings."));
    service().recognition().setMode(SpeechRecognitionMode::device);
    menuAction(QStringLiteral("Transcribe Recording"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return TranscriptStorage::shared().exists(documentA->id()); }, std::chrono::seconds(20)));
    EXPECT_FALSE(service().hasKeptRecording(documentA->id()));
}

// Recognition takes a while: the options open over the recording's own document, never over another one shown by
// the time it ends; the transcript then waits in its own document's menu.
TEST_F(RecordingButtonTest, TranscribeRecordingOpensTheOptionsOfItsOwnDocumentOnly)
{
    // Nothing in the loop closes the sheet opened in the round where the document stays shown, so
    // the round that expects no sheet comes first.
    for (const bool anotherShown : {true, false}) {
        SCOPED_TRACE(anotherShown ? "another document shown" : "its document still shown");
        // Without this the second round would find the first round's transcript and pass the
        // existence check without a new one.
        TranscriptStorage::shared().remove(documentA->id());
        button->setDocument(documentA.get());
        // Recognition is off for the first attempt so that the recording is kept and the menu
        // offers to transcribe it.
        service().recognition().setMode(SpeechRecognitionMode::off);
        button->click();
        button->click();
        ASSERT_TRUE(waitUntil([&] { return service().hasKeptRecording(documentA->id()); }));
        service().recognition().setMode(SpeechRecognitionMode::device);
        menuAction(QStringLiteral("Transcribe Recording"))->trigger();
        // Switches right after the trigger and before the wait, so the result arrives while B is
        // shown.
        if (anotherShown)
            button->setDocument(documentB.get());
        ASSERT_TRUE(waitUntil([&] { return !service().isTranscribing(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(TranscriptStorage::shared().exists(documentA->id()));

        auto *sheet = qobject_cast<TranscriptOptionsSheet *>(button->openSheet());
        if (anotherShown) {
            EXPECT_EQ(sheet, nullptr);
            button->setDocument(documentA.get());
            EXPECT_TRUE(menuAction(QStringLiteral("Process Transcript")));
        } else {
            ASSERT_NE(sheet, nullptr);
            const QLabel *text = sheet->findChild<QLabel *>(QStringLiteral("transcriptText"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->text(), QStringLiteral("go forward ten meters"));
            EXPECT_EQ(documentA->transcript->text, QStringLiteral("go forward ten meters"));
        }
    }
}

TEST_F(RecordingButtonTest, ReplaceWithARefusedStartKeepsTheTranscript)
{
    // Marked as processed, so the menu offers to replace it but not to process it again.
    const TranscriptData old(QUuid::createUuid(), QStringLiteral("old words"), QDateTime::currentDateTimeUtc(), 3, true,
                             QSet<TranscriptProcessingOption>{TranscriptProcessingOption::summarize});
    TranscriptStorage::shared().save(old, documentA->id());
    // The transcript was saved straight to the storage, not through the button; setting the
    // document again lets the button take it in.
    button->setDocument(documentA.get());
    ASSERT_TRUE(menuAction(QStringLiteral("Replace Transcript")));
    EXPECT_FALSE(menuAction(QStringLiteral("Process Transcript")));
    capture->refuseNextStart();
    menuAction(QStringLiteral("Replace Transcript"))->trigger();
    EXPECT_FALSE(service().isRecording());
    // The old transcript may go only once there is a new one to take its place, so a start that
    // fails must leave it as it was.
    EXPECT_EQ(TranscriptStorage::shared().load(documentA->id())->text, QStringLiteral("old words"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Microphone access is required to record audio. Please enable it in Settings."));
}

TEST_F(RecordingButtonTest, ReplaceOnAFullDiskKeepsTheOldTranscriptAndTheRecording)
{
    SmallFilesystem disk;
    // The small disk cannot be set up on every machine; the test is then skipped with the reason,
    // not failed.
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    // Points the documents folder at the small disk, so saving a transcript is what runs out of
    // space.
    qputenv("FOLIVO_DOCUMENTS_DIR", disk.path().toUtf8());
    const TranscriptData old(QUuid::createUuid(), QStringLiteral("old words"), QDateTime::currentDateTimeUtc(), 3, false,
                             std::nullopt);
    TranscriptStorage::shared().save(old, documentA->id());
    // Filled only after the old transcript is saved; the other way round, there would be nothing
    // to lose.
    disk.fill();
    button->setDocument(documentA.get());

    menuAction(QStringLiteral("Replace Transcript"))->trigger();
    ASSERT_TRUE(service().isRecording());
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !service().isTranscribing() && !service().isRecording(); },
                          std::chrono::seconds(20)));

    // A save that emptied or removed the old file before writing the new one would show up here.
    const std::optional<TranscriptData> kept = TranscriptStorage::shared().load(documentA->id());
    ASSERT_TRUE(kept) << "the old transcript is gone";
    EXPECT_EQ(kept->text, QStringLiteral("old words"));
    EXPECT_TRUE(service().hasKeptRecording(documentA->id())) << "the recording stays until a transcript is saved";
    // Compares just the start of the message, so more text may follow the system's reason.
    EXPECT_TRUE(button->toolTip().startsWith(QStringLiteral("The transcript could not be saved: No space left on device")))
        << button->toolTip().toStdString();
    EXPECT_TRUE(menuAction(QStringLiteral("Transcribe Recording")));
}

TEST_F(RecordingButtonTest, WithoutAMicrophoneTheButtonSaysSo)
{
    // The button reacts to the capture's signal at once, with no wait and no new setDocument call.
    capture->setHasInput(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("No microphone was found."));
    capture->setHasInput(true);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(RecordingButtonTest, OptionsSheetShowsAFailedProcessingAndAppendsNothing)
{
    const TranscriptData transcript(QUuid::createUuid(), QStringLiteral("we talked"), QDateTime::currentDateTimeUtc(),
                                    125, false, std::nullopt);
    TranscriptStorage::shared().save(transcript, documentA->id());
    // Built directly over a saved transcript, so neither a recording nor the button is needed to
    // reach the sheet.
    TranscriptOptionsSheet sheet(*state, *documentA);
    sheet.toggleOption(TranscriptProcessingOption::summarize);
    sheet.startProcessing();
    QLabel *error = sheet.findChild<QLabel *>(QStringLiteral("processingError"));
    ASSERT_TRUE(error);
    // Processing ends later, and the label stays empty until it has failed. The test asks for some
    // message, not for a certain wording.
    ASSERT_TRUE(waitUntil([&] { return !error->text().isEmpty(); }));
    // This document never had a body written, so a file at its path could come only from an
    // append.
    EXPECT_FALSE(QFile::exists(documentA->fileURL().toLocalFile()));
    EXPECT_FALSE(TranscriptStorage::shared().load(documentA->id())->isProcessed);
}
} // namespace

namespace {
// Borrows the documents and storage of the button's fixture; the button itself is built but not
// used.
class TranscriptEditorSheetTest : public RecordingButtonTest
{
};

TEST_F(TranscriptEditorSheetTest, SavesOnlyTheTextAndHidesUnsavedWhenTypedBack)
{
    // Every field has a value worth losing, such as a duration of 61 and a chosen option, so a
    // save that built a new transcript from the text alone would be caught.
    const TranscriptData old(QUuid::createUuid(), QStringLiteral("go forward"), QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC),
                             61, true, QSet<TranscriptProcessingOption>{TranscriptProcessingOption::summarize});
    TranscriptStorage::shared().save(old, documentA->id());
    TranscriptEditorSheet sheet(*documentA);
    auto *editor = sheet.findChild<QPlainTextEdit *>(QStringLiteral("transcriptEditor"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(sheet.hasChanges());
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("x"));
    EXPECT_TRUE(sheet.hasChanges());
    // Typing and then deleting gives the same text through two edits. The sheet must compare
    // texts, since a flag set by the first edit would still report changes.
    editor->textCursor().deletePreviousChar();
    EXPECT_FALSE(sheet.hasChanges());
    editor->insertPlainText(QStringLiteral(" ten meters"));
    sheet.save();
    const std::optional<TranscriptData> stored = TranscriptStorage::shared().load(documentA->id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, QStringLiteral("go forward ten meters"));
    // The same id shows that the stored transcript was edited, not replaced by another.
    EXPECT_EQ(stored->id, old.id);
    EXPECT_EQ(stored->recordedAt, old.recordedAt);
    EXPECT_EQ(stored->duration, 61);
    EXPECT_TRUE(stored->isProcessed);
    EXPECT_EQ(stored->processingOptions, old.processingOptions);
}
} // namespace

namespace {
/// The record button over a signed-in state whose language model is the scripted endpoint, recording goforward.raw.
class ProcessAgainTest : public LanguageModelStateFixture
{
protected:
    // The endpoint's address goes into the settings before the state is started, and the user is
    // signed in before the document is made. The short upload delay and the two-second model
    // timeout keep a run, even a failing one, from taking long.
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        const QString userId = QStringLiteral("user_transcripts");
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.timeout = std::chrono::milliseconds(2000);
        AppStateOptions options{.uploadDebounce = std::chrono::milliseconds(10)};
        options.audioCapture = [] { return std::make_unique<FileAudioCapture>(testRecording()); };
        startState(userId, settings, options);
        setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
        state->transcription()->recognition().setMode(SpeechRecognitionMode::device);
        document = createDocument(QStringLiteral("Lecture"), QStringLiteral("abc"));
        button = std::make_unique<RecordingButton>(*state);
        button->setDocument(document);
    }

    void TearDown() override
    {
        button.reset();
        LanguageModelStateFixture::TearDown();
    }

    /// The options sheet the button opens once the recording is transcribed.
    TranscriptOptionsSheet *openedSheet() const
    {
        TranscriptOptionsSheet *sheet = nullptr;
        waitUntil([&] { return (sheet = qobject_cast<TranscriptOptionsSheet *>(button->openSheet())) != nullptr; },
                  std::chrono::seconds(20));
        return sheet;
    }

    /// Presses the option's row and then "Process Transcript", as the user does; true once the sheet closes as done.
    static bool process(TranscriptOptionsSheet &sheet, const QString &option)
    {
        QPushButton *row = nullptr;
        QPushButton *start = nullptr;
        for (QPushButton *candidate : sheet.findChildren<QPushButton *>()) {
            if (candidate->accessibleName() == option)
                row = candidate;
            if (candidate->text() == u"Process Transcript")
                start = candidate;
        }
        if (!row || !start)
            return false;
        // Owns the connection below: when it is destroyed on return, the lambda is disconnected.
        // Otherwise a sheet accepted after a timeout would write to a local variable that no
        // longer exists.
        QObject watch;
        bool done = false;
        // Connected before the clicks, so an early acceptance is not missed.
        QObject::connect(&sheet, &QDialog::accepted, &watch, [&done] { done = true; });
        row->click();
        start->click();
        return waitUntil([&] { return done; });
    }

    QAction *menuAction(const QString &text) const
    {
        for (QAction *action : button->transcriptMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // No value means that the file could not be opened, which differs from an empty body.
    std::optional<QString> body() const
    {
        // Saves reach the disk on the body writer's thread: the bytes there are read once it is done.
        DocumentStorage::shared().writer().finish(document->id());
        QFile file(document->fileURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? std::optional<QString>(QString::fromUtf8(file.readAll())) : std::nullopt;
    }

    // Comes from createDocument; the fixture holds only a plain pointer and does not delete it.
    Document *document = nullptr;
    std::unique_ptr<RecordingButton> button;
};

TEST_F(ProcessAgainTest, ATranscriptRecordedOverAProcessedOneIsProcessedItself)
{
    // The answer is queued before processing starts, so the model's reply is ready when the
    // request comes.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("First summary")));
    button->click();
    button->click();
    // A QPointer turns null when the sheet is deleted, which the wait further down relies on.
    QPointer<TranscriptOptionsSheet> first = openedSheet();
    ASSERT_TRUE(first);
    ASSERT_TRUE(process(*first, QStringLiteral("Summarize")));
    const QUuid firstTranscript = TranscriptStorage::shared().load(document->id())->id;
    EXPECT_EQ(body(), QStringLiteral("abc\n\n---\n\n## Transcript\n\nFirst summary"));
    // Until the first sheet is gone, openedSheet() could return it again in place of the second
    // one.
    ASSERT_TRUE(waitUntil([&] { return !first; })) << "the sheet closed";

    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Second notes")));
    QAction *replace = menuAction(QStringLiteral("Replace Transcript"));
    ASSERT_TRUE(replace);
    // Replacing starts the recording by itself, so the single click that follows is the stop.
    replace->trigger();
    ASSERT_TRUE(state->transcription()->isRecording());
    button->click();
    TranscriptOptionsSheet *second = openedSheet();
    ASSERT_TRUE(second);
    ASSERT_TRUE(process(*second, QStringLiteral("Turn into Notes")));

    // Two requests prove that the processed mark of the first transcript did not carry over to its
    // replacement; one would mean the second was never sent to the model.
    EXPECT_EQ(endpoint.requests().size(), 2) << "the model is asked again";
    // The new block goes below the first one: replacing a transcript does not take its earlier
    // text out of the body.
    EXPECT_EQ(body(), QStringLiteral("abc\n\n---\n\n## Transcript\n\nFirst summary\n\n---\n\n## Transcript\n\nSecond notes"));
    const std::optional<TranscriptData> stored = TranscriptStorage::shared().load(document->id());
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->id, firstTranscript);
    EXPECT_TRUE(stored->isProcessed);
    // Just the option pressed in the second sheet; the first transcript's summarize must not
    // linger.
    EXPECT_EQ(stored->processingOptions, QSet<TranscriptProcessingOption>{TranscriptProcessingOption::turnIntoNotes});
}
} // namespace

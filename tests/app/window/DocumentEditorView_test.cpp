/*
 * Checks what the editor screen does to a document's record, its body file and the backend's copy
 * while documents are opened, typed into, renamed, reloaded, switched, shared or lost. A test
 * typically stores a document, shows it with setDocument() and compares the screen with the file
 * and, where uploads matter, with the backend. The file is up to date right after a key, while
 * counts, the title's selection and uploads run on timers, shortened here, and are waited for.
 * Where nothing may be saved, a SavedState from before is compared with one from after.
 */
#include "app/window/DocumentEditorView.h"
#include "app/window/support/EditorScreen.h"

#include "app/state/support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/collaboration/CollaborationService.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/editor/WordCountOverlayView.h"
#include "app/state/ModelSettings.h"
#include "app/state/WordCountService.h"
#include "app/state/ZoomSettings.h"
#include "app/window/ReadOnlyBanner.h"
#include "platform/NotificationCenter.h"
#include "platform/backend/BackendClient.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// The key under which the fixture counts uploads of documents; a count of 0 proves that nothing
// was sent.
const QString upsertName = QStringLiteral("documents:upsertDocument");
constexpr std::chrono::milliseconds countDebounce{20};
constexpr std::chrono::milliseconds titleSelectionDelay{10};

/// Processes events for a short while: long enough for the editor's update pass, the count debounce,
/// the title selection delay and the upload debounce to run out.
void settle()
{
    // The condition is never met, so the full 60 ms pass. Meant for tests that expect nothing to
    // happen and so have no condition to wait for.
    waitUntil([] { return false; }, 60ms);
}

// Reads the raw bytes, so line ends and invalid text are compared as they are on disk. The marker
// for a missing file keeps it distinct from an empty one.
QByteArray fileBytes(const Document &document)
{
    QFile file(document.fileURL().toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Writes behind the screen's back: neither the record nor its version changes, as when something
// else replaces the file. The file is closed on return, so a reload straight afterwards sees the
// new bytes.
void writeFile(const Document &document, const QByteArray &bytes)
{
    QFile file(document.fileURL().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

/// What a document looks like to the sync machinery: a change of any of these is a save.
struct SavedState
{
    qint64 localVersion;
    QDateTime updatedAt;
    QString title;
    QByteArray file;
    // Compares all four fields, so a new date with unchanged text still counts as a save.
    bool operator==(const SavedState &) const = default;
    // The date is compared but not printed: two states that look alike in a failure message differ
    // in updatedAt.
    friend void PrintTo(const SavedState &s, std::ostream *out)
    {
        *out << "v" << s.localVersion << " " << s.title.toStdString() << " [" << s.file.toStdString() << "]";
    }
};

SavedState savedState(const Document &document)
{
    return {document.localVersion(), document.updatedAt(), document.title(), fileBytes(document)};
}
} // namespace

/// The editor screen over an application state whose user is signed in, with its own zoom and suggestion
/// settings and short delays.
class DocumentEditorViewTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The user is adopted before the screen exists, so the screen starts out signed in.
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults, 30ms);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        view = makeView();
    }

    void TearDown() override
    {
        view.reset();
        AppStateFixture::TearDown();
    }

    // Starts from the common options and shortens just the delays these tests wait for.
    std::unique_ptr<DocumentEditorView> makeView()
    {
        DocumentEditorOptions options = editorScreenOptions(*defaults, *zoom, *modelSettings);
        options.countDebounce = countDebounce;
        options.titleSelectionDelay = titleSelectionDelay;
        options.zoomIndicatorTiming = {5, 10, 5};
        return shownEditorScreen(*state, options);
    }

    MarkdownTextEditor &editor() { return *view->editor(); }
    /// Where the text's first line starts on the screen.
    int firstLineTop()
    {
        // A new cursor stands at the start of the document, so this is the caret of the first
        // line, mapped from the viewport to the screen.
        FolivoTextView *text = editor().textView();
        const QRect caret = text->cursorRect(QTextCursor(text->document()));
        return text->viewport()->mapTo(view.get(), caret.topLeft()).y();
    }

    // Events are processed between setting the caret and typing, because the editor takes a new
    // selection in its next pass; keys sent earlier would land at the old place.
    void typeAt(qint64 location, const QString &text)
    {
        editor().setSelectedRange(TextRange{location, 0});
        QCoreApplication::processEvents();
        QTest::keyClicks(editor().textView(), text);
    }

    // Calculates the expected counts with the real service on the same defaults, so they follow
    // the page settings. The selection's counts stay unset, so comparing with this also checks
    // that nothing is selected.
    WordCounts countsOf(const QString &text)
    {
        const WordCountStatistics statistics = runTask(WordCountService(*defaults).calculateStatistics(text));
        return {int(statistics.wordCount), int(statistics.characterCount), int(statistics.pageCount)};
    }

    // The sender and the details are passed separately because either one, both or neither may
    // name the document.
    static void postUpdate(QObject *object, const QVariantMap &userInfo)
    {
        NotificationCenter::defaultCenter().post(DocumentEditorView::documentDidUpdateExternallyNotification, object,
                                                 userInfo);
    }

    static QVariantMap naming(const Document &document)
    {
        return {{QStringLiteral("documentId"), Uuid::text(document.id())}};
    }

    QLabel *unreadableNotice()
    {
        // The notice is found by its text, so null means that no label carries the message, while
        // a hidden one is still returned.
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->text() == DocumentEditorView::unreadableBodyMessage)
                return label;
        }
        return nullptr;
    }

    // The banner exists as a child even when the document may be edited, so its visibility has to
    // be asked for, not its presence.
    bool bannerShown() { return view->findChild<ReadOnlyBanner *>()->isVisibleTo(view.get()); }

    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    std::unique_ptr<DocumentEditorView> view;
};

TEST_F(DocumentEditorViewTest, TypingTakesTheTitleFromTheHeadingAndSavesAndUploadsTheText)
{
    Document *document = storedDocument(QStringLiteral("Draft"), QStringLiteral("# Draft\nBody"));
    view->setDocument(document);
    QCoreApplication::processEvents();

    // Position 7 is the end of "# Draft", so the words become part of the heading and with it of
    // the title.
    typeAt(7, QStringLiteral(" notes"));

    const QString typed = QStringLiteral("# Draft notes\nBody");
    EXPECT_EQ(view->text(), typed);
    EXPECT_EQ(document->title(), QStringLiteral("Draft notes"));
    EXPECT_EQ(view->findChild<QLineEdit *>()->text(), QStringLiteral("Draft notes"));
    // Read without waiting: the text has to be in the file as soon as the keys are handled. The
    // upload below may take longer.
    EXPECT_EQ(bodyFile(*document), typed);
    EXPECT_GT(document->localVersion(), 1);
    ASSERT_TRUE(waitUntil([&] { return backendDocuments().value(document->id()).content == typed; }));
    // Equal versions mean that the backend has confirmed the latest save and nothing is left to
    // send.
    EXPECT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    EXPECT_EQ(backendDocuments().value(document->id()).title, QStringLiteral("Draft notes"));
}

TEST_F(DocumentEditorViewTest, TheTitleFieldRenamesTheDocumentAndSavesIt)
{
    // Without a heading in the body, the title can come from the field alone.
    Document *document = storedDocument(QStringLiteral("Draft"), QStringLiteral("no heading"));
    view->setDocument(document);
    auto *field = view->findChild<QLineEdit *>();
    ASSERT_EQ(field->text(), QStringLiteral("Draft"));

    // Everything is selected first, so the first key replaces the old title instead of adding to
    // it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Plan"));

    EXPECT_EQ(document->title(), QStringLiteral("Plan"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Plan"));
    // A rename changes the record and must leave the text alone; no heading is put into the body.
    EXPECT_EQ(bodyFile(*document), QStringLiteral("no heading"));
    EXPECT_TRUE(waitUntil([&] { return backendDocuments().value(document->id()).title == QStringLiteral("Plan"); }));

    // The way back: a title set on the document itself has to reach the field.
    document->setTitle(QStringLiteral("Renamed elsewhere"));
    EXPECT_EQ(field->text(), QStringLiteral("Renamed elsewhere"));
}

TEST_F(DocumentEditorViewTest, OpeningOrSwitchingToADocumentNeverChangesItsRecordOrFile)
{
    const struct
    {
        const char *name;
        QString title;
        QByteArray body;
        QString shown;
    } cases[] = {
        {"heading differing from the title", QStringLiteral("Kept"), "# Heading\ntext",
         QStringLiteral("# Heading\ntext")},
        {"carriage return line ends", QStringLiteral("A"), "# A\r\nline\r\n", QStringLiteral("# A\nline\n")},
        {"empty body", QStringLiteral("Empty"), "", QString()},
    };
    Document *other = storedDocument(QStringLiteral("Other"), QStringLiteral("other text"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Document *document = storedDocument(c.title, QString());
        writeFile(*document, c.body);
        // Taken after the raw bytes are written, so that the test's own write does not count as a
        // change.
        const SavedState before = savedState(*document);

        // Showing nothing first makes the next call a first showing. Without it, the later rounds
        // would be switches from the previous case's document.
        view->setDocument(nullptr);
        view->setDocument(document); // shown first
        settle();
        EXPECT_EQ(view->text(), c.shown);
        view->setDocument(other);
        view->setDocument(document); // switched to
        settle();

        EXPECT_EQ(view->text(), c.shown);
        // For the second case this means that the file keeps its carriage returns although the
        // editor shows plain line feeds; for the first, that the heading does not replace the
        // title "Kept".
        EXPECT_EQ(savedState(*document), before);
    }
    EXPECT_EQ(mutations.value(upsertName), 0);
}

TEST_F(DocumentEditorViewTest, ABodyThatCannotBeReadIsShownReadOnlyAndNeverWrittenOver)
{
    const struct
    {
        const char *name;
        // Unset stands for a document whose body file does not exist.
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"not UTF-8", QByteArray("# Notes\n\xff\xfe broken")},
        {"missing", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Document *document = storedDocument(QStringLiteral("Notes"), std::nullopt);
        if (c.bytes)
            writeFile(*document, *c.bytes);
        // For the missing file this holds the "<no file>" marker, so the later comparison also
        // fails if the screen creates an empty one.
        const SavedState before = savedState(*document);

        view->setDocument(document);
        settle();
        EXPECT_TRUE(view->isBodyUnreadable());
        EXPECT_EQ(view->text(), QString());
        EXPECT_TRUE(editor().textView()->isReadOnly());
        // The title is locked too: a rename is a save, and the screen has no text it could save.
        EXPECT_TRUE(view->findChild<QLineEdit *>()->isReadOnly());
        ASSERT_NE(unreadableNotice(), nullptr);
        EXPECT_TRUE(unreadableNotice()->isVisibleTo(view.get()));

        // An empty editor over a body that is still on disk is the danger here: one accepted key
        // would write over the whole file.
        QTest::keyClicks(editor().textView(), QStringLiteral("typed"));
        postUpdate(document, naming(*document)); // the file is still unreadable
        settle();
        EXPECT_EQ(view->text(), QString());
        EXPECT_EQ(savedState(*document), before);

        // Once the file reads again, an update of it brings the text and editing back.
        writeFile(*document, "# Notes\nreadable");
        // Nothing is waited for afterwards; the text and the right to edit come back while the
        // notification is being delivered.
        postUpdate(document, naming(*document));
        EXPECT_EQ(view->text(), QStringLiteral("# Notes\nreadable"));
        EXPECT_FALSE(view->isBodyUnreadable());
        EXPECT_FALSE(editor().textView()->isReadOnly());
        EXPECT_FALSE(unreadableNotice()->isVisibleTo(view.get()));
        // Leaves the document, so that the next case starts from an empty screen.
        view->setDocument(nullptr);
    }
    EXPECT_EQ(mutations.value(upsertName), 0);
}

TEST_F(DocumentEditorViewTest, AnExternalUpdateReloadsOnlyTheDocumentItNames)
{
    Document *shown = storedDocument(QStringLiteral("Shown"), QStringLiteral("first"));
    Document *other = storedDocument(QStringLiteral("Other"), QStringLiteral("other"));
    view->setDocument(shown);
    // A reload takes over what is on disk and must not count as an edit, so this version has to be
    // the same at the end.
    const qint64 version = shown->localVersion();

    // Sender and id are each enough to name a document. If the one given belongs to another
    // document, the update is ignored; if neither is given, it may concern the shown one and the
    // text is read again.
    const struct
    {
        const char *name;
        Document *object;
        Document *named;
        bool reloads;
    } cases[] = {
        {"object and id of the shown document", shown, shown, true},
        {"object and id of another document", other, other, false},
        {"id of another document only", nullptr, other, false},
        {"object of another document only", other, nullptr, false},
        {"object of the shown document only", shown, nullptr, true},
        {"no document named", nullptr, nullptr, true},
    };
    // Carried from round to round, because a skipped update leaves the last text that was loaded:
    // after round 1 the screen shows "written 1" through rounds 2, 3 and 4, and then "written 5".
    QString expected = view->text();
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new text in each round, so that a reload can be told from one that did not happen.
        const QString written = QStringLiteral("written %1").arg(++round);
        writeFile(*shown, written.toUtf8());
        postUpdate(c.object, c.named ? naming(*c.named) : QVariantMap());
        if (c.reloads)
            expected = written;
        EXPECT_EQ(view->text(), expected);
        EXPECT_EQ(view->counts().wordCount, countsOf(expected).wordCount);
    }
    settle();
    EXPECT_EQ(shown->localVersion(), version);
    EXPECT_EQ(mutations.value(upsertName), 0);
}

TEST_F(DocumentEditorViewTest, SwitchingDocumentsStartsFreshAndDropsTheCountOfTheDocumentLeft)
{
    Document *first = storedDocument(QStringLiteral("First"), QStringLiteral("# First\none two three four five"));
    Document *second = storedDocument(QStringLiteral("Second"), QStringLiteral("# Second\nsix"));
    view->setDocument(first);
    // "# First" and its line break take 8 characters, so the next 7 are "one two", two words.
    editor().setSelectedRange(TextRange{8, 7});
    ASSERT_TRUE(waitUntil([&] { return view->counts().selectionWordCount == 2; }));

    typeAt(view->text().size(), QStringLiteral(" seven eight")); // its count waits for the pause in typing
    // Switched before the debounce has run out. The pending count belongs to the first document
    // and must not overwrite the second one's.
    view->setDocument(second);
    settle();

    EXPECT_EQ(view->counts(), countsOf(QStringLiteral("# Second\nsix")));
    // The selection made in the first document is not carried over: none, or the caret at the end of the text.
    EXPECT_EQ(view->selectedRange().value_or(TextRange{12, 0}), (TextRange{12, 0}));
    // The count may be dropped but the typed words may not: they were saved to the document they
    // were typed into.
    EXPECT_EQ(bodyFile(*first), QStringLiteral("# First\none two three four five seven eight"));
    EXPECT_EQ(bodyFile(*second), QStringLiteral("# Second\nsix"));
}

TEST_F(DocumentEditorViewTest, ANewDocumentsUntitledTitleIsSelectedSoThatTypingRenamesIt)
{
    Document *created = state->createDocument();
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(created->title().startsWith(QStringLiteral("Untitled")));

    view->setDocument(created);
    // The request to select the title is used up as soon as the document is shown, even though the
    // selection itself comes after a delay.
    EXPECT_FALSE(created->pendingTitleSelection);
    // The range starts at 2, after "# ", so typing replaces the title and leaves the heading's
    // mark standing.
    ASSERT_TRUE(waitUntil([&] { return view->selectedRange() == TextRange{2, created->title().size()}; }));
    QCoreApplication::processEvents(); // the editor takes the selection in its next pass

    QTest::keyClicks(editor().textView(), QStringLiteral("Plan"));

    EXPECT_EQ(created->title(), QStringLiteral("Plan"));
    EXPECT_EQ(bodyFile(*created), QStringLiteral("# Plan"));
}

TEST_F(DocumentEditorViewTest, TheUntitledTitleIsSelectedOnlyWhenANewDocumentIsShownTheFirstTime)
{
    // The three ways a document comes on screen: after nothing, after another document, or after
    // nothing and left again before the delay is over.
    enum class Shown { first, bySwitch, firstThenLeftAtOnce };
    // Without the title's selection the screen has none, or the caret at the end of the text shown.
    const struct
    {
        const char *name;
        bool pendingTitleSelection;
        Shown shown;
        TextRange selected;
        bool flagAfter;
    } cases[] = {
        {"not a new document", false, Shown::first, {17, 0}, false},
        {"new, shown while another document was open", true, Shown::bySwitch, {2, 10}, false},
        {"new, left before the selection's delay", true, Shown::firstThenLeftAtOnce, {18, 0}, false},
    };
    Document *other = storedDocument(QStringLiteral("Other"), QStringLiteral("# Untitled 9\nother"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Document *document = storedDocument(QStringLiteral("Untitled 3"), QStringLiteral("# Untitled 3\nbody"));
        document->pendingTitleSelection = c.pendingTitleSelection;
        view->setDocument(nullptr);
        if (c.shown == Shown::bySwitch)
            view->setDocument(other);
        view->setDocument(document);
        // Runs before any event is processed, so the 10 ms delay cannot have passed. A late
        // selection would then mark the title of the wrong document, which also begins with "#
        // Untitled".
        if (c.shown == Shown::firstThenLeftAtOnce)
            view->setDocument(other);
        settle();

        const bool titleSelected = c.selected.length > 0;
        // An expected selection has to match exactly. Otherwise having none is as good as the
        // caret at the end, so the missing value is filled in with the expected one.
        EXPECT_EQ(titleSelected ? view->selectedRange() : view->selectedRange().value_or(c.selected), c.selected);
        EXPECT_EQ(document->pendingTitleSelection, c.flagAfter);
    }
}

TEST_F(DocumentEditorViewTest, CountsFollowTheTextTheSelectionAndThePageSettings)
{
    QString body = QStringLiteral("# Essay\n");
    for (int i = 0; i < 250; ++i)
        body += QStringLiteral("word ");
    Document *document = storedDocument(QStringLiteral("Essay"), body);
    view->setDocument(document);
    EXPECT_EQ(view->counts(), countsOf(body));
    EXPECT_EQ(view->findChild<WordCountOverlayView *>()->counts(), view->counts());

    // The body ends in a space, so "more" is a word of its own and the count rises by exactly one.
    typeAt(view->text().size(), QStringLiteral("more"));
    ASSERT_TRUE(waitUntil([&] { return view->counts().wordCount == countsOf(body).wordCount + 1; }));

    editor().setSelectedRange(TextRange{8, 9}); // "word word"
    ASSERT_TRUE(waitUntil([&] { return view->counts().selectionWordCount == 2; }));
    // Nine characters are selected but eight are counted, because the space between the words is
    // left out.
    EXPECT_EQ(view->counts().selectionCharacterCount, 8);
    editor().setSelectedRange(TextRange{7, 0});
    // Unlike the counts of a new selection, which wait for the debounce, those of a selection that
    // is gone must disappear immediately.
    EXPECT_EQ(view->counts().selectionWordCount, std::nullopt); // at once
    EXPECT_EQ(view->counts().selectionCharacterCount, std::nullopt);
    EXPECT_EQ(view->counts().selectionPageCount, std::nullopt);

    const int pagesBefore = view->counts().pageCount;
    defaults->setValue(WordCountService::useCustomSizeKey, true);
    defaults->setValue(WordCountService::customWidthKey, 2.0); // a page smaller than its margins: 100 words
    defaults->setValue(WordCountService::customHeightKey, 2.0);
    // Writing the settings does not start a new count by itself here; the notification tells the
    // screen to read them again.
    NotificationCenter::defaultCenter().post(WordCountService::settingsChangedNotification);
    ASSERT_TRUE(waitUntil([&] { return view->counts().pageCount != pagesBefore; }));
    // The heading, the 250 words and "more" come to a little over 250, which at 100 words a page
    // fills two pages and begins a third.
    EXPECT_EQ(view->counts().pageCount, 3);
}

TEST_F(DocumentEditorViewTest, AnEmptyDocumentCountsNothing)
{
    Document *document = storedDocument(QStringLiteral("Empty"), QString());
    view->setDocument(document);
    settle();
    // The page count is part of this comparison, so an empty text must not be reported as one
    // page.
    EXPECT_EQ(view->counts(), WordCounts{});
    EXPECT_EQ(view->findChild<WordCountOverlayView *>()->counts(), WordCounts{});
}

TEST_F(DocumentEditorViewTest, ZoomKeysRestyleTheTextInPlaceAndShowTheIndicatorForAWhile)
{
    Document *document = storedDocument(QStringLiteral("Zoomed"), QStringLiteral("# Zoomed\ntext"));
    view->setDocument(document);
    settle();
    const SavedState before = savedState(*document);

    // Control with the equals key zooms in without Shift; the level goes from 1 to 1.1.
    QTest::keyClick(editor().textView(), Qt::Key_Equal, Qt::ControlModifier);

    EXPECT_DOUBLE_EQ(zoom->zoomLevel(), 1.1);
    auto *indicator = view->findChild<ZoomIndicatorView *>();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->text(), QStringLiteral("110%"));
    // The indicator is there at once, while the editor takes over the zoom in its next pass.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(editor().textView()->zoom(), 1.1);

    // Waits for the widget itself to be gone, not just hidden, so the pointer taken above must not
    // be used after this.
    EXPECT_TRUE(waitUntil([&] { return !zoom->showIndicator() && !view->findChild<ZoomIndicatorView *>(); }));
    EXPECT_EQ(view->text(), QStringLiteral("# Zoomed\ntext"));
    // Zooming restyles the text, and that must not look like an edit to the part that saves.
    EXPECT_EQ(savedState(*document), before);
}

/// A document another user owns and has shared with the signed-in user at a permission level.
class SharedDocumentTest : public DocumentEditorViewTest, public ::testing::WithParamInterface<const char *>
{
protected:
    // Goes the whole way through the backend: the owner uploads the text and invites the user, who
    // accepts and opens it. The order matters, since an invitation needs the document and opening
    // needs the accepted invitation. The result can be null, which the caller checks.
    Document *sharedDocument(const QString &permission)
    {
        const QString ownerId = QStringLiteral("user_owner");
        BackendClient &owner = otherDeviceOf(ownerId);
        const QUuid id = Uuid::random();
        upsert(owner, id, QStringLiteral("Theirs"), QStringLiteral("# Theirs\ntext"), 1);
        runTask(owner.mutation(QStringLiteral("sharing:inviteCollaborator"),
                               QJsonObject{{QStringLiteral("documentId"), Uuid::text(id)},
                                           {QStringLiteral("email"), userText + QStringLiteral("@example.com")},
                                           {QStringLiteral("permission"), permission}}));
        CollaborationService &collaboration = *state->collaboration();
        // The collaboration service has to know the client and the user before it can accept for
        // them.
        collaboration.configure(convex.get(), userText);
        runTask(collaboration.acceptInvitation(Uuid::text(id)));
        return runTask(state->openSharedDocument(Uuid::text(id)));
    }
};

TEST_P(SharedDocumentTest, OnlyAReadPermissionMakesTheScreenViewOnly)
{
    // Any other level counts as the right to edit, so both parameters can share the expectations
    // below.
    const bool readOnly = QString::fromLatin1(GetParam()) == QStringLiteral("read");
    Document *document = sharedDocument(QString::fromLatin1(GetParam()));
    ASSERT_NE(document, nullptr);

    view->setDocument(document);
    settle();

    EXPECT_EQ(view->isReadOnly(), readOnly);
    EXPECT_EQ(bannerShown(), readOnly);
    EXPECT_EQ(editor().textView()->isReadOnly(), readOnly);
    EXPECT_EQ(view->text(), QStringLiteral("# Theirs\ntext"));
    if (readOnly) {
        const auto *banner = view->findChild<ReadOnlyBanner *>();
        // The banner lies over the top of the editor at its full width, instead of pushing it
        // down.
        EXPECT_EQ(banner->mapTo(view.get(), QPoint()), editor().geometry().topLeft());
        EXPECT_EQ(banner->width(), editor().width());
        // Because the banner covers part of the editor, the text needs room at its top, or the
        // heading would be hidden.
        EXPECT_GE(firstLineTop(), banner->mapTo(view.get(), QPoint(0, banner->height())).y())
            << "the heading starts below the banner";
    }

    // The same key is sent in both cases: with read permission it must leave no trace, with write
    // permission it must appear in the text.
    typeAt(view->text().size(), QStringLiteral("!"));
    EXPECT_EQ(view->text().endsWith(u'!'), !readOnly);
    // A shared text goes to the others through the collaboration service.
    EXPECT_EQ(state->collaboration()->hasPendingLocalChanges(), !readOnly);
}

// The names are the permission strings the invitation sends, and they go to sharedDocument()
// unchanged.
INSTANTIATE_TEST_SUITE_P(Permissions, SharedDocumentTest, ::testing::Values("read", "write"));

TEST_F(DocumentEditorViewTest, ADocumentThatIsNotSharedShowsNoBanner)
{
    view->setDocument(storedDocument(QStringLiteral("Mine"), QStringLiteral("text")));
    EXPECT_FALSE(view->isReadOnly());
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(editor().textView()->isReadOnly());
}

namespace {
/// The notice over the editor of what keeps its text from being safe, or of a kept copy; empty when none shows.
QString syncNoticeOf(const DocumentEditorView &view)
{
    // A missing label and a hidden one give the same empty text, so callers can wait for a notice
    // to come or go with a single condition.
    const QLabel *notice = view.findChild<QLabel *>(QStringLiteral("syncNotice"));
    return notice && notice->isVisibleTo(&view) ? notice->text() : QString();
}
} // namespace

TEST_F(DocumentEditorViewTest, AWriteThatFailsIsShownOverTheDocumentUntilTheTextIsOnDisk)
{
    Document *document = storedDocument(QStringLiteral("Draft"), QStringLiteral("# Draft\nBody"));
    view->setDocument(document);
    QCoreApplication::processEvents();
    EXPECT_TRUE(syncNoticeOf(*view).isEmpty());
    // Short delays let the next attempt follow within the test once the obstacle is gone.
    state->sync().setRetryDelays(20ms, 40ms);
    // A folder in the body file's place makes its writes fail, as a full disk would.
    const QString path = document->fileURL().toLocalFile();
    // The file has to go before a folder can take its name. The folder gets a child of its own,
    // because an empty one could be easier to replace.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));

    typeAt(13, QStringLiteral(" typed"));

    EXPECT_TRUE(waitUntil([&] { return !syncNoticeOf(*view).isEmpty(); }));
    EXPECT_TRUE(syncNoticeOf(*view).startsWith(QStringLiteral("Your changes could not be saved to disk")))
        << syncNoticeOf(*view).toStdString();
    // The failed write must not cost the user the text on the screen.
    EXPECT_EQ(view->text(), QStringLiteral("# Draft\nBody typed"));
    ASSERT_TRUE(QDir(path).removeRecursively());
    // No key is pressed after the folder is gone: the repeated attempt has to write the text by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return bodyFile(*document) == QStringLiteral("# Draft\nBody typed"); }));
    // The notice ends with the successful write, not with the first attempt made after the
    // failure.
    EXPECT_TRUE(waitUntil([&] { return syncNoticeOf(*view).isEmpty(); }));
}

TEST_F(DocumentEditorViewTest, TextTypedBeforeTheFirstListIsKeptAsACopyAndTheEditorShowsTheBackendsText)
{
    // Left by the last session at version 1; another device has written version 2 since.
    Document *document = storedDocument(QStringLiteral("Plan"), QStringLiteral("# Plan\nv1"));
    view->setDocument(document);
    QCoreApplication::processEvents();
    refuseTokens(); // nothing reaches the backend before its first list does
    typeAt(9, QStringLiteral(" typed at start"));
    ASSERT_EQ(bodyFile(*document), QStringLiteral("# Plan\nv1 typed at start"));
    // Watches from before the merge, so that its one announcement is not missed.
    QSignalSpy copies(state.get(), &AppState::conflictCopyMade);

    // The backend's version 2 meets a local text that was changed after version 1, so neither
    // contains the other. The merge gives the document the backend's text and puts the typed one
    // into a copy.
    runTask(state->mergeCloudDocuments({cloudRecord(*document, QStringLiteral("# Plan\nv2 from elsewhere"), 2)}));

    EXPECT_EQ(view->text(), QStringLiteral("# Plan\nv2 from elsewhere"));
    EXPECT_EQ(bodyFile(*document), QStringLiteral("# Plan\nv2 from elsewhere"));
    const QList<Document *> all = storedDocuments();
    // The copy is a document with an id the test does not know, so it is looked for by its text
    // among all the stored ones.
    EXPECT_TRUE(std::any_of(all.cbegin(), all.cend(), [](const Document *kept) {
        return bodyFile(*kept) == QStringLiteral("# Plan\nv1 typed at start");
    }));
    ASSERT_EQ(copies.count(), 1);
    // The third argument of the signal carries the message. The copy's name goes on after
    // "conflict", so just its beginning is compared.
    EXPECT_TRUE(copies.first().at(2).toString().contains(QStringLiteral("\"Plan (conflict ")));
    // The notice names the copy, unless the refused upload's standing notice, which outranks it until the session
    // is accepted, came first (a slow run reaches the upload's refusal within the merge).
    const QString shown = syncNoticeOf(*view);
    EXPECT_TRUE(shown.contains(QStringLiteral("\"Plan (conflict ")) || !state->sync().sessionRefusal().isEmpty())
        << shown.toStdString();
}

TEST_F(DocumentEditorViewTest, TypingIntoADocumentThatLeftTheStoreClosesItAndMakesNoBodyFile)
{
    Document *document = storedDocument(QStringLiteral("Gone"), QStringLiteral("# Gone\nBody"));
    view->setDocument(document);
    QCoreApplication::processEvents();
    // Kept before the removal, to look for the file later without asking a document that has left
    // the store.
    const QString path = document->fileURL().toLocalFile();
    // Removed as a merge removes a document deleted on another device; the object lives on.
    DocumentStorage::shared().remove(*document);
    context().remove(document);
    context().save();

    // The screen still shows the removed document. A plain save at this point would create its
    // body file again and leave it without a record.
    typeAt(6, QStringLiteral("x"));

    // The key makes the screen notice that the document is gone, and it closes it instead of
    // keeping text that has nowhere to go.
    EXPECT_EQ(view->document(), nullptr);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(storedDocument(document->id()), nullptr);
}

TEST_F(DocumentEditorViewTest, ASyncStalledByRefusedTokensIsShownUntilAnUploadGoesThrough)
{
    Document *document = storedDocument(QStringLiteral("Draft"), QStringLiteral("# Draft\nBody"), 1, 0);
    // Refused before the screen's first backend call (whether the backend has a language model), so that no
    // login of a token taken before is kept.
    refuseTokens();
    view->setDocument(document);
    QCoreApplication::processEvents();
    // Shortened so that both the refused attempts and the one that succeeds come quickly.
    state->sync().setRetryDelays(20ms, 40ms);

    typeAt(13, QStringLiteral(" typed"));

    // The local save has worked, so this notice speaks of the server and not of the disk.
    ASSERT_TRUE(waitUntil([&] {
        return syncNoticeOf(*view).startsWith(QStringLiteral("Your changes are not reaching the server"));
    })) << syncNoticeOf(*view).toStdString();
    // Nothing is typed after this: the waiting upload has to be tried again by itself, and the
    // notice goes when it gets through.
    takeTokensAgain();
    ASSERT_TRUE(waitUntil([&] { return syncNoticeOf(*view).isEmpty(); }));
    EXPECT_EQ(document->cloudVersion(), document->localVersion());
}

TEST_F(DocumentEditorViewTest, AKeptCopyIsAnnouncedByName)
{
    Document *document = storedDocument(QStringLiteral("Draft"), QStringLiteral("# Draft\nBody"));
    view->setDocument(document);
    QCoreApplication::processEvents();
    // Saved locally as version 2 while the backend was last known to hold 1; the list below brings
    // version 3, so both sides have changed.
    Document *other = storedDocument(QStringLiteral("Other"), QStringLiteral("mine"), 2, 1);
    // The shown document is in the list too, with its own text, so that the copy made concerns the
    // other document alone.
    runTask(state->mergeCloudDocuments({cloudRecord(*other, QStringLiteral("theirs"), 3),
                                        cloudRecord(*document, QStringLiteral("# Draft\nBody"), 1)}));

    // The notice appears over a document that had no conflict, which is why it has to name both
    // the original and its copy.
    const QString notice = syncNoticeOf(*view);
    EXPECT_TRUE(notice.contains(QStringLiteral("\"Other\""))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("\"Other (conflict "))) << notice.toStdString();
}

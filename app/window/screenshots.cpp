// Draws the main window with a sample library and a document open, offscreen, into a PNG: the pictures of the
// README. Usage: folivo-screenshots light|dark OUTPUT.png [main|blocks|review|review-expanded|inline-edit|suggestion]
// (scripts/screenshots runs them all into docs/screenshots/). "main" (the default) shows a field-notes document;
// "blocks" a document with a table, a chart drawn from that table, a dropped picture, a display equation and an
// inline formula; "review" that document with two pending AI edits, the pending changes toolbar and the review card
// of one ("review-expanded" with its before-and-after preview open); "inline-edit" the inline edit prompt over a
// selection; "suggestion" a writing suggestion's card over its mark; "agent" the agent sidebar after a request
// answered by a scripted model (tool rows, an answer with a code block, the expanded card of its edit, the
// checkpoints) beside the editor with the edit's inline marks, "agent-review" that edit's review card open, and
// "link-notes" the notes a model took on the page of a link, in place of the link;
// "pdf-export" the PDF export sheet over the window, and "pdf-page" the first page of that document's PDF.
// "share" shows the share sheet of the notes with two collaborators and a pending invitation; "collaboration" a
// document another user shared to view only, with the read-only banner and the badges of the two people in it,
// one of them typing. "transcript-recording" the notes with a voice note being recorded for them.
// "settings-general", "settings-ai" and "settings-account" the settings window on that tab (the picture is the
// settings window alone); "onboarding-1" to "onboarding-4" the introduction's pages over the window, at their end.
// "secondary" the secondary rich-text editor with its toolbar beside the second markdown editor with a completion at
// its caret, in a window of their own (the application hosts them nowhere).
#include "Equations/LaTeXRenderer.h"
#include "Markdown/MarkdownTextView.h"
#include "TextEditor/EditorContainerView.h"
#include "TextEditor/TextEditorToolbar.h"
#include "TextEditor/TextEditorViewModel.h"
#include "Models/ChartAttachmentModel.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "Models/TableAttachmentModel.h"
#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/agent/AgentService.h"
#include "app/state/AppState.h"
#include "app/state/FolderService.h"
#include "app/export-views/PDFExportSettingsView.h"
#include "app/import-export/PDFService.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/onboarding/OnboardingView.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/views/RecordingButton.h"
#include "app/transcripts/views/TranscriptOptionsSheet.h"
#include "app/window/Appearance.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainView.h"
#include "app/window/InlineReviewController.h"
#include "app/window/LinkAnswers.h"
#include "app/window/MainWindow.h"
#include "app/window/ShareDocumentSheet.h"
#include "app/collaboration/CollaborationService.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/backend/BackendClient.h"
#include "server/BackendServer.h"
#include "server/BackendThread.h"
#include "support/RunTask.h"
#include "app/suggestions/InlineDiffControlsView.h"
#include "app/suggestions/InlineDiffManager.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTransition.h"
#include "app/agent/AgentService.h"
#include "app/sidebar/AgentSidebarView.h"
#include "app/sidebar/ComposerView.h"
#include "app/sidebar/ConversationView.h"
#include "app/sidebar/MessageRows.h"
#include "app/sidebar/RichDiffCard.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/UserDefaults.h"
#include "support/FakeWebSite.h"
#include "app/transcripts/support/FileAudioCapture.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextStream>

namespace {
/// Runs the event loop for the time given, so that uploads, styling and layout settle.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString sampleText()
{
    TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    const QStringList cells{"Site", "Herons", "Egrets", "North marsh", "14", "6", "Reed bed", "9", "11"};
    for (int i = 0; i < cells.size(); ++i)
        table.setCellContent(i / 3, i % 3, cells[i]);
    return QStringLiteral(
               "# Field notes: the spring count\n\n"
               "The **heron colony** came back to the north marsh in the *second week* of March. This year we "
               "counted from the new hide, which gives a clear view of the ++whole reed bed++.\n\n"
               "## Counts by site\n\n")
           + table.kvmlBlock()
           + QStringLiteral("\n\n## Notes\n\n"
                            "- Nests were rebuilt on the old platforms first.\n"
                            "- The egrets arrived a week later than last year.\n"
                            "- Water level: $h = 1.2\\,\\mathrm{m}$ at the gauge.\n\n"
                            "See the [survey method](https://example.org/survey) for how the counts were made.\n");
}

/// The table of the blocks document, whose columns its chart draws.
TableAttachmentModel countsTable()
{
    TableAttachmentModel table = TableAttachmentModel::withSize(4, 3);
    const QStringList cells{"Site",     "Herons", "Egrets", "North marsh", "14", "6",
                            "Reed bed", "9",      "11",     "Old mill",    "5",  "8"};
    for (int i = 0; i < cells.size(); ++i)
        table.setCellContent(i / 3, i % 3, cells[i]);
    return table;
}

const QString growthFormula = QStringLiteral("N(t) = \\frac{K}{1 + \\frac{K - N_0}{N_0}\\, e^{-rt}}");
const QString inlineFormula = QStringLiteral("r \\approx 0.12");

QString blocksText()
{
    const TableAttachmentModel table = countsTable();
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    chart.title = QStringLiteral("Nests by site");
    chart.dataSource = ChartDataSource::tableReference(table.id, 0, {1, 2});
    return QStringLiteral("# Nesting season: counts and a model\n\n"
                          "The counts from the three hides, with the chart drawn from the table:\n\n")
           + table.kvmlBlock() + QStringLiteral("\n\n") + chart.kvmlBlock()
           + QStringLiteral("\n\n## Growth of the colony\n\n"
                            "The colony grows by $")
           + inlineFormula + QStringLiteral("$ a year until the marsh holds no more nests:\n\n$$\n") + growthFormula
           + QStringLiteral("\n$$\n\n## From the north hide\n\n");
}

/// A small landscape drawn for the picture block: sky, sun, hills and water.
QByteArray landscapePng()
{
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 220);
    sky.setColorAt(0, QColor(0x7d, 0xb4, 0xe6));
    sky.setColorAt(1, QColor(0xf4, 0xd9, 0xb0));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfb, 0xe3, 0x8e));
    painter.drawEllipse(QPointF(470, 120), 42, 42);
    QPainterPath hills(QPointF(0, 240));
    hills.cubicTo(150, 150, 260, 260, 380, 200);
    hills.cubicTo(480, 150, 560, 220, 640, 190);
    hills.lineTo(640, 360);
    hills.lineTo(0, 360);
    painter.setBrush(QColor(0x5b, 0x8c, 0x5a));
    painter.drawPath(hills);
    painter.setBrush(QColor(0x4a, 0x7f, 0xa8));
    painter.drawRect(0, 285, 640, 75);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Runs the event loop until the formulas are rendered, or at most the time given.
void waitForFormulas(const QStringList &formulas, int milliseconds)
{
    LaTeXRenderer *renderer = LaTeXRenderer::shared();
    const auto rendered = [&] {
        for (const QString &latex : formulas) {
            if (renderer->isBusy(latex))
                return false;
            const QList<QString> keys = renderer->cache().keys();
            if (std::none_of(keys.cbegin(), keys.cend(),
                             [&](const QString &key) { return key.startsWith(latex + u'_'); }))
                return false;
        }
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    while (!rendered() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

Document *makeLibrary(AppState &state)
{
    FolderService &folders = *state.folderService();
    Folder *research = folders.createFolder(QStringLiteral("Research"), FolderColor::teal);
    folders.createFolder(QStringLiteral("Drafts"), FolderColor::orange);
    folders.createFolder(QStringLiteral("Letters"), FolderColor::purple);
    Document *notes = state.createDocument(QStringLiteral("Field notes: the spring count"), sampleText());
    state.moveDocument({notes->id()}, research->id());
    state.createDocument(QStringLiteral("Reading list"), QStringLiteral("# Reading list\n\n- *The Marsh Year*\n"));
    state.createDocument(QStringLiteral("Grant proposal outline"), QStringLiteral("# Grant proposal outline\n"));
    state.createDocument(QStringLiteral("Meeting with the trust"), QStringLiteral("# Meeting with the trust\n"));
    return notes;
}

/// Opens the blocks document, drops the picture into it and waits until its formulas show.
void showBlocks(FolivoApp &folivo)
{
    // Tall enough for every block, the picture at the end included.
    folivo.window().resize(1280, 1180);
    AppState &state = *folivo.appState();
    Document *document = state.createDocument(QStringLiteral("Nesting season: counts and a model"), blocksText());
    settle(300);
    folivo.window().mainView()->navigator()->setSelectedDocument(document);
    settle(500);
    DocumentEditorView *screen = folivo.window().mainView()->editor();
    // Dropped at the end of the heading's line, so that one blank line stands between them.
    screen->editor()->setSelectedRange(TextRange{screen->text().size() - 2, 0});
    settle(100);
    screen->handleImageDrop(landscapePng(), QSizeF(320, 180));
    settle(300);
    screen->editor()->setSelectedRange(TextRange{0, 0});
    waitForFormulas({growthFormula, inlineFormula}, 8000);
    settle(800);
}
const QString heronSentence = QStringLiteral("The **heron colony** came back to the north marsh");
const QString egretSentence = QStringLiteral("The egrets arrived a week later than last year.");

/// Two edits the writing agent proposed for the open notes, the review card of the first open over the editor.
void showReview(FolivoApp &folivo, Document &notes, bool expanded)
{
    AppState &state = *folivo.appState();
    DocumentEditorView *screen = folivo.window().mainView()->editor();
    const DocumentDiff heron(QUuid::createUuid(), notes.id(), notes.title(), heronSentence,
                             QStringLiteral("The **heron colony** returned to the north marsh"),
                             QStringLiteral("\"Returned\" is shorter and keeps the tone of the notes."));
    const DocumentDiff egrets(QUuid::createUuid(), notes.id(), notes.title(), egretSentence,
                              QStringLiteral("The egrets arrived about a week later than last year."),
                              QStringLiteral("The arrival dates were not counted exactly."));
    state.agent()->proposeDiff(heron);
    state.agent()->proposeDiff(egrets);
    settle(300);
    Q_EMIT screen->editor()->diffClicked(state.inlineDiffManager()->inlineDiffs().first());
    settle(200);
    if (QWidget *popover = screen->inlineReview()->reviewPopover()) {
        popover->findChild<InlineDiffControlsView *>()->setPreviewExpanded(expanded);
        popover->adjustSize();
    }
    settle(300);
}

/// The inline edit prompt over the selected sentence, an instruction typed.
void showInlineEdit(FolivoApp &folivo)
{
    DocumentEditorView *screen = folivo.window().mainView()->editor();
    screen->editor()->setSelectedRange(TextRange{screen->text().indexOf(egretSentence), egretSentence.size()});
    settle(200);
    screen->inlineReview()->openInlinePrompt();
    settle(200);
    if (QWidget *popover = screen->inlineReview()->inlinePromptPopover())
        popover->findChild<KorvexTextField *>()->setText(QStringLiteral("Make it sound less certain"));
    settle(300);
}

/// A clarity suggestion on a sentence of the open notes, its card open over the mark the pointer rests on.
void showSuggestion(FolivoApp &folivo)
{
    DocumentEditorView *screen = folivo.window().mainView()->editor();
    Suggestion suggestion;
    suggestion.id = QUuid::createUuid();
    suggestion.type = SuggestionType::clarity;
    suggestion.content =
        QStringLiteral("\"A week later\" reads as exact; the counts only show that the egrets came later.");
    suggestion.originalText = egretSentence;
    suggestion.replacementText = QStringLiteral("The egrets arrived about a week later than last year.");
    suggestion.createdAt = QDateTime::currentDateTimeUtc();
    screen->editor()->setSuggestions({suggestion});
    settle(300);
    FolivoTextView *view = screen->editor()->textView();
    QTextCursor cursor(view->document());
    cursor.setPosition(int(screen->text().indexOf(egretSentence)) + 6);
    const QPoint point = view->cursorRect(cursor).center();
    const QPoint global = view->viewport()->mapToGlobal(point);
    view->suggestionCard()->setPointerLocator([global] { return global; });
    QMouseEvent move(QEvent::MouseMove, point, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    settle(300);
}

/// A scripted model's call of one tool.
FakeChatEndpoint::Reply toolCall(const QString &id, const QString &name, const QJsonObject &arguments)
{
    const QJsonObject call{
        {"id", id},
        {"type", "function"},
        {"function", QJsonObject{{"name", name},
                                 {"arguments", QString::fromUtf8(QJsonDocument(arguments).toJson(
                                                   QJsonDocument::Compact))}}}};
    return FakeChatEndpoint::message(
        QJsonObject{{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}},
        QStringLiteral("tool_calls"));
}

/// The sidebar open beside the notes after a request the scripted model answered with a search, an edit of the
/// heron sentence and a reply with a code block; the edit's card expanded and the checkpoints shown.
void showAgent(FolivoApp &folivo, Document &notes, FakeChatEndpoint &model, bool review)
{
    AppState &state = *folivo.appState();
    MainView *main = folivo.window().mainView();
    folivo.window().resize(1280, 900);
    model.enqueue(toolCall(QStringLiteral("call_1"), QStringLiteral("search_documents"),
                           QJsonObject{{"query", "heron"}}));
    model.enqueue(toolCall(QStringLiteral("call_2"), QStringLiteral("apply_edit"),
                           QJsonObject{{"document_id", Uuid::text(notes.id())},
                                       {"original_snippet", heronSentence},
                                       {"new_snippet", QStringLiteral("The **heron colony** returned to the north marsh")},
                                       {"explanation", "\"Returned\" is shorter and keeps the tone of the notes."}}));
    model.enqueue(FakeChatEndpoint::text(
        QStringLiteral("I proposed a shorter **first sentence** for *Field notes*. The counts stay as they are; "
                       "to total them per site:\n```python\ntotals = {site: herons + egrets\n          for site, "
                       "herons, egrets in counts}\n```\nApply the card or accept the change in the text.")));
    main->setShowAgentSidebar(true);
    settle(200);
    QPlainTextEdit *input = main->agentSidebar()->composerView()->inputField();
    input->setPlainText(QStringLiteral("Make the first sentence shorter"));
    main->agentSidebar()->composerView()->send();
    QElapsedTimer timer;
    timer.start();
    while ((state.agent()->isThinking() || state.agent()->pendingDiffs().isEmpty()) && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(300);
    for (QWidget *row : main->agentSidebar()->messageRows())
        if (auto *tool = qobject_cast<ToolCallRow *>(row); tool && tool->message().toolName == QStringLiteral("apply_edit"))
            tool->setExpanded(true);
    if (!main->agentSidebar()->cards().isEmpty())
        main->agentSidebar()->cards().first()->setExpanded(true);
    main->agentSidebar()->setShowCheckpoints(true);
    settle(300);
    QScrollBar *scroll = main->agentSidebar()->conversation()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    settle(100);
    if (review && !state.inlineDiffManager()->inlineDiffs().isEmpty()) {
        Q_EMIT main->editor()->editor()->diffClicked(state.inlineDiffManager()->inlineDiffs().first());
        settle(300);
    }
}

/// The notes the scripted model takes on the sample's survey link, which replace the link in the text; the page
/// itself is served on a loopback port that the embedded backend may read.
void showLinkNotes(FolivoApp &folivo, FakeChatEndpoint &model, FakeWebSite &site)
{
    site.answer("/survey", 200,
                "<html><head><title>Survey method</title></head><body><article><p>Nests are counted from two fixed "
                "hides at dawn, once a week from March to June.</p></article></body></html>");
    model.enqueue(FakeChatEndpoint::text(QStringLiteral(
        "The survey counts nests from two fixed hides, so that counts of different years compare.\n"
        "- Counts are made at dawn, once a week, from March to June\n"
        "- Each nest is counted once, from the hide with the clearer view\n"
        "\u2014 [Survey method](https://example.org/survey)")));
    MarkdownTextEditor *editor = folivo.window().mainView()->editor()->editor();
    // The link stands alone on its line, as a link pasted to take notes on later does.
    const QString link = QStringLiteral("[survey method](https://example.org/survey)");
    const QString sentence = QStringLiteral("See the ") + link + QStringLiteral(" for how the counts were made.");
    const TextRange line{editor->text().indexOf(sentence), sentence.size()};
    editor->textView()->replaceRange(line, sentence, link, QStringLiteral("Typing"));
    settle(200);
    const TextRange range{editor->text().indexOf(link), link.size()};
    Q_EMIT editor->takeNotesOnLinkRequested(site.origin() + QStringLiteral("/survey"), range);
    QElapsedTimer timer;
    timer.start();
    while (folivo.window().mainView()->editor()->linkAnswers()->isProcessingLink() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(300);
    QScrollBar *scroll = editor->textView()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    settle(100);
}

QCoro::Task<void> noLogout()
{
    co_return;
}

/// Another person using the embedded backend, through a client of their own.
class OtherUser
{
public:
    OtherUser(BackendThread &backend, const QString &name, const QString &email) : m_connector(&backend)
    {
        const QString userId = QStringLiteral("user_") + name.toLower();
        m_client = m_connector.createClient(
            QStringLiteral("local:"),
            CredentialSource{[&backend, userId, email] { return backend.issueSessionToken(userId, email); },
                             [&backend, userId, email] { return backend.issueSessionToken(userId, email); },
                             [] { return noLogout(); }});
        runTask(m_client->login());
        runTask(m_client->mutation(QStringLiteral("users:ensureUser"),
                                  QJsonObject{{QStringLiteral("clerkId"), userId},
                                              {QStringLiteral("email"), email},
                                              {QStringLiteral("fullName"), name}}));
    }

    void call(const QString &name, const QJsonObject &args) { runTask(m_client->mutation(name, args)); }

private:
    DefaultBackendConnector m_connector;
    std::unique_ptr<BackendClient> m_client;
};

const QString graceEmail = QStringLiteral("grace.hopper@example.org");
const QString adaEmail = QStringLiteral("ada.lovelace@example.org");

/// The notes shared with Grace (edit, accepted), Ada (view, accepted) and an invitation not answered yet, and the
/// share sheet open over the window.
ShareDocumentSheet *showShareSheet(FolivoApp &folivo, Document &notes, OtherUser &grace, OtherUser &ada)
{
    AppState &state = *folivo.appState();
    CollaborationService &collaboration = *state.collaboration();
    const QString id = Uuid::text(notes.id());
    const QJsonObject document{{QStringLiteral("documentId"), id}};
    runTask(collaboration.inviteCollaborator(id, graceEmail, DocumentPermission::write));
    runTask(collaboration.inviteCollaborator(id, adaEmail, DocumentPermission::read));
    runTask(collaboration.inviteCollaborator(id, QStringLiteral("herons@marsh-trust.example.org"),
                                            DocumentPermission::read));
    grace.call(QStringLiteral("sharing:acceptInvitation"), document);
    ada.call(QStringLiteral("sharing:acceptInvitation"), document);
    auto *sheet = new ShareDocumentSheet(collaboration, id, state.currentUser(), &folivo.window());
    sheet->show();
    settle(800);
    return sheet;
}

/// Grace's survey plan, shared with the user to view only, open, with Grace typing in it and Ada reading it.
void showCollaboration(FolivoApp &folivo, OtherUser &grace, OtherUser &ada)
{
    AppState &state = *folivo.appState();
    const QString id = Uuid::text(Uuid::random());
    const QJsonObject document{{QStringLiteral("documentId"), id}};
    grace.call(QStringLiteral("documents:upsertDocument"),
               QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("title"), QStringLiteral("Survey plan for the autumn")},
                           {QStringLiteral("content"),
                            QStringLiteral("# Survey plan for the autumn\n\nWe walk the **north marsh** transect "
                                           "on the first Saturday of each month, starting at the new hide.\n\n"
                                           "## Teams\n\n- Grace: reed bed and the old platforms\n- Ada: the "
                                           "egret roost\n- You: counts from the hide\n")},
                           {QStringLiteral("folderPath"), QStringLiteral("/")},
                           {QStringLiteral("version"), 1.0},
                           {QStringLiteral("suggestionsDisabled"), false}});
    for (const auto &[email, permission] :
         {std::pair{state.currentUser()->email, QStringLiteral("read")}, std::pair{adaEmail, QStringLiteral("read")}})
        grace.call(QStringLiteral("sharing:inviteCollaborator"),
                   QJsonObject{{QStringLiteral("documentId"), id},
                               {QStringLiteral("email"), email},
                               {QStringLiteral("permission"), permission}});
    ada.call(QStringLiteral("sharing:acceptInvitation"), document);
    runTask(state.collaboration()->acceptInvitation(id));
    Document *shared = runTask(state.openSharedDocument(id));
    if (!shared)
        return;
    settle(300);
    folivo.window().mainView()->openDocument(shared->id());
    settle(500);
    grace.call(QStringLiteral("presence:updatePresence"),
               QJsonObject{{QStringLiteral("documentId"), id}, {QStringLiteral("cursorPosition"), 40.0},
                           {QStringLiteral("isTyping"), true}});
    ada.call(QStringLiteral("presence:heartbeat"), document);
    settle(1200);
}

/// The other people of the sharing pictures and the sheet shown, if any.
struct SharingPicture
{
    SharingPicture(FolivoApp &folivo, Document &notes, const QString &picture)
        : grace(*folivo.embeddedBackend(), QStringLiteral("Grace"), graceEmail)
        , ada(*folivo.embeddedBackend(), QStringLiteral("Ada"), adaEmail)
    {
        // The notes must be on the backend before they are shared.
        while (notes.cloudVersion() < notes.localVersion())
            settle(50);
        if (picture == QStringLiteral("share"))
            sheet = showShareSheet(folivo, notes, grace, ada);
        else
            showCollaboration(folivo, grace, ada);
    }

    OtherUser grace;
    OtherUser ada;
    ShareDocumentSheet *sheet = nullptr;
};

/// The document's transcript sheet (the options sheet, or the viewer) opened from the record button's menu.
QWidget *showTranscriptSheet(FolivoApp &folivo, Document &notes, bool viewer)
{
    const TranscriptData transcript(
        Uuid::random(),
        QStringLiteral("So for the launch we agreed on three things. Marta writes the announcement by Friday, the "
                       "pricing page goes live on Monday, and we meet again on Wednesday to look at the first numbers."),
        QDateTime::currentDateTimeUtc().addSecs(-600), 83.4, false, std::nullopt);
    TranscriptStorage::shared().save(transcript, notes.id());
    auto *button = folivo.window().findChild<RecordingButton *>();
    button->setDocument(&notes);
    const QString item = viewer ? QStringLiteral("View Transcript") : QStringLiteral("Process Transcript");
    for (QAction *action : button->transcriptMenu()->actions()) {
        if (action->text() == item) {
            action->trigger();
            break;
        }
    }
    settle(300);
    // The options sheet with one option chosen, to show both looks of its rows.
    if (auto *options = qobject_cast<TranscriptOptionsSheet *>(button->openSheet()))
        options->toggleOption(TranscriptProcessingOption::summarize);
    return button->openSheet();
}

/// A voice note being recorded for the open notes, 83 seconds in, from the capture of silence.
void showRecording(FolivoApp &folivo)
{
    auto *button = folivo.window().findChild<RecordingButton *>();
    // Started on a clock set back, so that the button's elapsed time shows a recording under way.
    {
        const ManualClock earlier(QDateTime::currentDateTimeUtc().addMSecs(-83'400));
        const ScopedClock scoped(earlier);
        button->click();
    }
    settle(300);
}

/// The popover or card the screen shows over the window, if any.
QWidget *shownPopover(MainWindow &window)
{
    DocumentEditorView *screen = window.mainView()->editor();
    InlineReviewController *review = screen->inlineReview();
    if (review->reviewPopover())
        return review->reviewPopover();
    if (review->inlinePromptPopover())
        return review->inlinePromptPopover();
    const SuggestionCardController *card = screen->editor()->textView()->suggestionCard();
    return card->isShown() ? card->card() : nullptr;
}

/// The first page of the PDF of the sample document, at twice its size in points.
QImage pdfFirstPage()
{
    PDFService pdf;
    QBuffer buffer;
    bool done = false;
    auto exportSample = [&]() -> QCoro::Task<void> {
        QByteArray bytes = co_await pdf.exportDocument(sampleText(), PDFPageSize::a4(), QStringLiteral("Notes"), {});
        buffer.setData(bytes);
        done = true;
    };
    exportSample();
    while (!done)
        settle(50);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.render(0, (document.pagePointSize(0) * 2).toSize());
}

/// The window with the popover the screen shows over it, if any, or the export sheet dimming it.
QImage windowWithPopover(MainWindow &window)
{
    QImage image = window.grab().toImage();
    if (auto *sheet = window.findChild<PDFExportSettingsView *>()) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
        painter.drawPixmap((image.width() - sheet->width()) / 2, (image.height() - sheet->height()) / 2, sheet->grab());
        return image;
    }
    QWidget *popover = shownPopover(window);
    if (popover) {
        QPainter painter(&image);
        painter.drawPixmap(window.mapFromGlobal(popover->geometry().topLeft()), popover->grab());
    }
    return image;
}
} // namespace

/// The settings window on the tab the picture names ("settings-ai" ...).
QImage settingsPicture(MainWindow &window, const QString &picture)
{
    window.openSettings();
    SettingsWindow *settings = window.settingsWindow();
    if (picture == QStringLiteral("settings-ai"))
        settings->selectTab(SettingsWindow::Tab::ai);
    else if (picture == QStringLiteral("settings-account"))
        settings->selectTab(SettingsWindow::Tab::account);
    settle(500);
    return settings->grab().toImage();
}

/// The introduction over the window on the page the picture names ("onboarding-3" ...).
void showOnboarding(FolivoApp &folivo, const QString &picture)
{
    folivo.appState()->setShowOnboarding(true);
    OnboardingView *onboarding = folivo.window().onboarding();
    const int page = picture.right(1).toInt();
    for (int screen = 1; screen < page; ++screen)
        onboarding->goToNextScreen();
    settle(800);
}

/// A completion that stays on offer.
class StillCompletion : public AIFeatures::GhostTextProviding
{
public:
    std::optional<QString> ghostText() const override { return QStringLiteral(" before the light goes"); }
    bool isGenerating() const override { return false; }
    void acceptGhostText() override {}
    void dismissGhostText() override {}
    void editorTextDidChange(const QString &, qint64) override {}
    void reset() override {}
};

/// The second markdown editor over a highlighted note, a completion offered at its caret.
Markdown::MarkdownTextView *markdownEditor()
{
    AIFeatures::MarkdownConfiguration configuration;
    configuration.ghostTextProvider = std::make_shared<StillCompletion>();
    auto *view = new Markdown::MarkdownTextView(configuration);
    view->replaceText(QStringLiteral("# Burrow survey\n\nThe **second burrow** faces *east*; log it as `B-2`.\n\n"
                                     "## Next visit\n\nCount the feeding flights"));
    view->setSelectedRange({view->text().size(), 0});
    return view;
}

/// The secondary rich-text editor with its toolbar over a short formatted note, beside the second markdown editor.
QImage secondaryEditors()
{
    QTextDocument text;
    QTextCursor cursor(&text);
    QTextCharFormat title;
    title.setFontPointSize(22);
    title.setFontWeight(QFont::Bold);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText(QStringLiteral("Field notes, 14 May"), title);
    QTextCharFormat body;
    body.setFontPointSize(14);
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("Two pairs of "), body);
    QTextCharFormat emphasis = body;
    emphasis.setFontItalic(true);
    cursor.insertText(QStringLiteral("Alcedo atthis"), emphasis);
    cursor.insertText(QStringLiteral(" at the north bank; one nest "), body);
    QTextCharFormat strong = body;
    strong.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("confirmed"), strong);
    cursor.insertText(QStringLiteral(" by the feeding flights."), body);
    cursor.insertBlock(QTextBlockFormat());
    QTextCharFormat underlined = body;
    underlined.setFontUnderline(true);
    cursor.insertText(QStringLiteral("Next visit:"), underlined);
    cursor.insertText(QStringLiteral(" check the second burrow at dawn."), body);

    FolivoDocument document;
    document.attributedString = QTextDocumentFragment(&text);
    auto *viewModel = new TextEditorViewModel(document);
    viewModel->setOnImageInsertRequested([](const QByteArray &, const QSizeF &) {});
    QWidget window;
    viewModel->setParent(&window);
    auto *richText = new QVBoxLayout;
    richText->addWidget(new TextEditorToolbar(viewModel));
    richText->addWidget(new EditorContainerView(viewModel));
    auto *layout = new QHBoxLayout(&window);
    layout->addLayout(richText, 4);
    Markdown::MarkdownTextView *markdown = markdownEditor();
    layout->addWidget(markdown, 3);
    window.resize(1500, 560);
    window.show();
    settle(300);
    markdown->updateGhostText();
    return window.grab().toImage();
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString picture = arguments.value(3, QStringLiteral("main"));
    if (arguments.size() < 3 || arguments.size() > 4
        || !QStringList{QStringLiteral("main"), QStringLiteral("blocks"), QStringLiteral("review"),
                        QStringLiteral("review-expanded"), QStringLiteral("inline-edit"), QStringLiteral("suggestion"),
                        QStringLiteral("agent"), QStringLiteral("agent-review"), QStringLiteral("link-notes"),
                        QStringLiteral("pdf-export"), QStringLiteral("pdf-page"), QStringLiteral("share"),
                        QStringLiteral("collaboration"), QStringLiteral("transcript-options"),
                        QStringLiteral("transcript-viewer"), QStringLiteral("transcript-recording"),
                        QStringLiteral("settings-general"),
                        QStringLiteral("settings-ai"), QStringLiteral("settings-account"),
                        QStringLiteral("onboarding-1"), QStringLiteral("onboarding-2"),
                        QStringLiteral("onboarding-3"), QStringLiteral("onboarding-4"), QStringLiteral("secondary")}
                .contains(picture)) {
        QTextStream(stderr) << "usage: folivo-screenshots light|dark OUTPUT.png "
                               "[main|blocks|review|review-expanded|inline-edit|suggestion|agent|agent-review|"
                               "link-notes|pdf-export|pdf-page|share|collaboration|transcript-options|"
                               "transcript-viewer|transcript-recording|settings-general|settings-ai|settings-account|"
                               "onboarding-1..4|secondary]\n";
        return 2;
    }
    QTemporaryDir root;
    qputenv("FOLIVO_DATA_DIR", QDir(root.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(root.path()).filePath(QStringLiteral("documents")).toUtf8());
    qputenv("FOLIVO_CACHE_DIR", QDir(root.path()).filePath(QStringLiteral("cache")).toUtf8());
    qputenv("FOLIVO_APPEARANCE", arguments.at(1).toUtf8());
    UserDefaults defaults(QDir(root.path()).filePath(QStringLiteral("window.ini")));
    Appearance::apply(app, defaults);
    if (picture == QStringLiteral("secondary"))
        return secondaryEditors().save(arguments.at(2)) ? 0 : 1;
    // The agent's pictures talk to a scripted model on a loopback port, which the embedded backend is told of.
    FakeChatEndpoint model;
    UserDefaults::standard().setValue(QStringLiteral("llmUrl"), model.url().toString());
    UserDefaults::standard().setValue(QStringLiteral("llmModel"), QStringLiteral("scripted"));
    FakeWebSite site;
    UserDefaults::standard().setValue(QStringLiteral("linkFetchAllowPrivate"), true);
    KorvexTransition::setDurationScale(0);
    // The introduction's pictures show each page at the end of its entrance.
    if (picture.startsWith(QStringLiteral("onboarding")))
        qputenv("FOLIVO_REDUCE_MOTION", "1");

    FolivoApp folivo(defaults);
    folivo.setAudioCapture([] { return std::make_unique<FileAudioCapture>(QVector<qint16>(16'000, 0)); });
    folivo.window().resize(1280, 800);
    folivo.window().show();
    folivo.startUp();
    settle(300);
    std::optional<SharingPicture> sharing;
    if (picture == QStringLiteral("blocks")) {
        showBlocks(folivo);
    } else {
        Document *notes = makeLibrary(*folivo.appState());
        settle(300);
        DocumentNavigator *navigator = folivo.window().mainView()->navigator();
        navigator->toggleFolder(notes->folderId());
        navigator->setSelectedDocument(notes);
        settle(800);
        if (picture.startsWith(QStringLiteral("review")))
            showReview(folivo, *notes, picture == QStringLiteral("review-expanded"));
        else if (picture == QStringLiteral("inline-edit"))
            showInlineEdit(folivo);
        else if (picture == QStringLiteral("suggestion"))
            showSuggestion(folivo);
        else if (picture.startsWith(QStringLiteral("agent")))
            showAgent(folivo, *notes, model, picture == QStringLiteral("agent-review"));
        else if (picture == QStringLiteral("transcript-recording"))
            showRecording(folivo);
        else if (picture.startsWith(QStringLiteral("transcript"))) {
            QWidget *sheet = showTranscriptSheet(folivo, *notes, picture == QStringLiteral("transcript-viewer"));
            return sheet && sheet->grab().save(arguments.at(2)) ? 0 : 1;
        } else if (picture == QStringLiteral("share") || picture == QStringLiteral("collaboration"))
            sharing.emplace(folivo, *notes, picture);
        else if (picture == QStringLiteral("link-notes"))
            showLinkNotes(folivo, model, site);
        else if (picture == QStringLiteral("pdf-export"))
            folivo.window().mainView()->editor()->showPDFExportSettings();
        else if (picture == QStringLiteral("pdf-page"))
            return pdfFirstPage().save(arguments.at(2)) ? 0 : 1;
        else if (picture.startsWith(QStringLiteral("onboarding")))
            showOnboarding(folivo, picture);
        settle(300);
    }
    if (picture.startsWith(QStringLiteral("settings"))) {
        if (!settingsPicture(folivo.window(), picture).save(arguments.at(2))) {
            QTextStream(stderr) << "could not write " << arguments.at(2) << "\n";
            return 1;
        }
        return 0;
    }
    QImage image = windowWithPopover(folivo.window());
    if (sharing && sharing->sheet) {
        QPainter painter(&image);
        const QRect sheet = sharing->sheet->geometry();
        painter.fillRect(image.rect(), QColor(0, 0, 0, 60));
        painter.drawPixmap(folivo.window().mapFromGlobal(sheet.topLeft()), sharing->sheet->grab());
    }
    if (!image.save(arguments.at(2))) {
        QTextStream(stderr) << "could not write " << arguments.at(2) << "\n";
        return 1;
    }
    return 0;
}

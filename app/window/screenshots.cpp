// Draws the main window with a sample library and a document open, offscreen, into a PNG: the pictures of the
// README. Usage: folivo-screenshots light|dark OUTPUT.png [main|blocks|review|review-expanded|inline-edit|suggestion]
// (scripts/screenshots runs them all into docs/screenshots/). "main" (the default) shows a field-notes document;
// "blocks" a document with a table, a chart drawn from that table, a dropped picture, a display equation and an
// inline formula; "review" that document with two pending AI edits, the pending changes toolbar and the review card
// of one ("review-expanded" with its before-and-after preview open); "inline-edit" the inline edit prompt over a
// selection; "suggestion" a writing suggestion's card over its mark; "agent" the agent sidebar after a request
// answered by a scripted model (tool rows, an answer with a code block, the expanded card of its edit, the
// checkpoints) beside the editor with the edit's inline marks, and "agent-review" that edit's review card open;
// "pdf-export" the PDF export sheet over the window, and "pdf-page" the first page of that document's PDF;
// "secondary" the secondary rich-text editor with its toolbar, in a window of its own (the application hosts it
// nowhere).
#include "Equations/LaTeXRenderer.h"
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
#include "app/window/Appearance.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainView.h"
#include "app/window/InlineReviewController.h"
#include "app/window/MainWindow.h"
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
#include "platform/Uuid.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QMainWindow>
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

/// The secondary rich-text editor with its toolbar over a short formatted note.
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
    QMainWindow window;
    viewModel->setParent(&window);
    window.addToolBar(new TextEditorToolbar(viewModel));
    window.setCentralWidget(new EditorContainerView(viewModel));
    window.resize(900, 560);
    window.show();
    settle(300);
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
                        QStringLiteral("agent"), QStringLiteral("agent-review"), QStringLiteral("pdf-export"),
                        QStringLiteral("pdf-page"), QStringLiteral("secondary")}
                .contains(picture)) {
        QTextStream(stderr)
            << "usage: folivo-screenshots light|dark OUTPUT.png "
               "[main|blocks|review|review-expanded|inline-edit|suggestion|agent|agent-review|pdf-export|pdf-page|"
               "secondary]\n";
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
    KorvexTransition::setDurationScale(0);

    FolivoApp folivo(defaults);
    folivo.window().resize(1280, 800);
    folivo.window().show();
    folivo.startUp();
    settle(300);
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
        else if (picture == QStringLiteral("pdf-export"))
            folivo.window().mainView()->editor()->showPDFExportSettings();
        else if (picture == QStringLiteral("pdf-page"))
            return pdfFirstPage().save(arguments.at(2)) ? 0 : 1;
        settle(300);
    }
    if (!windowWithPopover(folivo.window()).save(arguments.at(2))) {
        QTextStream(stderr) << "could not write " << arguments.at(2) << "\n";
        return 1;
    }
    return 0;
}

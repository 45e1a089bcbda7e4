/*
 * Carries a link request from the menu to the editor and keeps its answer when it cannot be
 * inserted. A handler claims the single request slot through accept, run waits for the service,
 * and replaceLinkRange hands the answer to the editor as a pending edit with an id of its own. The
 * slot stays taken until the editor applies or drops that edit, or the request fails. A dropped
 * edit, or an answer that returns after the document changed, ends in keepAnswer. The notice at
 * the end redraws itself from the signals of the setters.
 */
#include "app/window/LinkAnswers.h"

#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ModelNamesResponse.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/import-export/LinkService.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

LinkAnswers::LinkAnswers(MarkdownTextEditor &editor, LinkService *service, QObject *parent)
    : QObject(parent)
    , m_editor(editor)
    , m_service(service)
{
    // The id is compared because the editor may be applying another edit than ours. The waiting id
    // is cleared at once, so that the editor letting go of its request afterwards is not taken for
    // a drop by the pendingAIEditChanged handler.
    connect(&m_editor, &MarkdownTextEditor::aiEditApplied, this, [this] {
        if (m_editor.pendingAIEdit() && m_editor.pendingAIEdit()->id == m_waitingEdit) {
            m_waitingEdit = {};
            setProcessing(false);
        }
    });
    connect(&m_editor, &MarkdownTextEditor::editDropped, this, [this](const QString &reason) {
        if (m_editor.pendingAIEdit() && m_editor.pendingAIEdit()->id == m_waitingEdit)
            finishDropped(reason);
    });
    // A failure's word stays until the user writes on.
    connect(&m_editor, &MarkdownTextEditor::textChanged, this, &LinkAnswers::dismissMessage);
    // Another edit put in the editor's hands before ours was applied takes its place: ours is dropped too.
    connect(&m_editor, &MarkdownTextEditor::pendingAIEditChanged, this, [this] {
        if (!m_waitingEdit.isNull() && !(m_editor.pendingAIEdit() && m_editor.pendingAIEdit()->id == m_waitingEdit))
            finishDropped(QStringLiteral("Another change was made to the text first."));
    });
    if (m_service) {
        connect(m_service, &LinkService::convexServiceChanged, this, &LinkAnswers::linkItemsChanged);
        connect(m_service, &LinkService::groqServiceChanged, this, &LinkAnswers::linkItemsChanged);
    }
}

LinkItemsState LinkAnswers::linkItems() const
{
    LinkItemsState state;
    state.isProcessingLink = m_processing;
    if (!m_service || !m_service->convexService()) {
        state.notesUnavailable = noBackendText;
        state.citeUnavailable = noBackendText;
    } else if (!m_service->groqService() || m_backendHasModel == false) {
        // An empty optional is not equal to false, so a model not yet known leaves notes on offer;
        // only a clear no from the backend counts. Citing is not affected here.
        state.notesUnavailable = noLanguageModelText;
    }
    return state;
}

QCoro::Task<void> LinkAnswers::refreshLanguageModel()
{
    QPointer<LinkAnswers> self(this);
    const GatewayPointer convex = m_service ? m_service->convexService() : nullptr;
    if (!convex || m_checkingModel)
        co_return;
    m_checkingModel = true;
    // Stays empty when the check throws and is stored all the same: a failed check turns an
    // earlier yes or no back into unknown.
    std::optional<bool> hasModel;
    try {
        hasModel = (co_await ConvexModels::getModelNames(*convex, {})).configured;
    } catch (...) {
        // Not known yet (signed out, offline): the items stay offered, and a failed request says why.
        Log::line(QStringLiteral("[LinkService] Language model check failed: ")
                  + errorDescription(std::current_exception()));
    }
    if (!self)
        co_return;
    m_checkingModel = false;
    setBackendHasModel(hasModel);
}

void LinkAnswers::setBackendHasModel(std::optional<bool> hasModel)
{
    if (m_backendHasModel == hasModel)
        return;
    m_backendHasModel = hasModel;
    Q_EMIT linkItemsChanged();
}

void LinkAnswers::handleTakeNotesOnLink(const QString &url, const TextRange &range)
{
    if (!accept(takingNotesMessage))
        return;
    QPointer<LinkService> service = m_service;
    // The link's text is read before the wait, to go with the edit as its expected text: location
    // 4 and length 3 in "See abc here" give "abc".
    run([service, url]() -> QCoro::Task<QString> { co_return co_await service->takeNotes(url); }, range,
        m_editor.text().mid(range.location, range.length), takeNotesUndoName,
        QStringLiteral("[LinkService] Take notes error: "));
}

void LinkAnswers::handleCiteLink(const QString &url, const TextRange &range, CitationFormat format)
{
    if (!accept(citingMessage))
        return;
    QPointer<LinkService> service = m_service;
    run([service, url, format]() -> QCoro::Task<QString> { co_return co_await service->cite(url, format); }, range,
        m_editor.text().mid(range.location, range.length), citeUndoName, QStringLiteral("[LinkService] Cite error: "));
}

void LinkAnswers::documentChanged()
{
    // Counted up first, so that a request still on its way finds another number than the one it
    // noted: made at 3 and back at 4, its answer is kept instead of inserted.
    ++m_document;
    if (!m_backendHasModel)
        refreshLanguageModel(); // runs on by itself
    if (m_waitingEdit.isNull()) {
        dismissMessage();
        return;
    }
    // The drop comes before the editor's request is withdrawn; the other way round, the
    // pendingAIEditChanged handler would find the id still waiting and keep the answer with the
    // wrong reason. The id is copied because finishDropped clears it.
    const QUuid waiting = m_waitingEdit;
    finishDropped(QStringLiteral("Another document is shown now."));
    if (m_editor.pendingAIEdit() && m_editor.pendingAIEdit()->id == waiting)
        m_editor.setPendingAIEdit(std::nullopt);
}

void LinkAnswers::dismissMessage()
{
    // While a request runs the message names it, so typing must not wipe it.
    if (!m_processing)
        setMessage(restingMessage());
}

QString LinkAnswers::restingMessage() const
{
    return m_keptAnswer.isEmpty() ? QString() : m_keptReason;
}

void LinkAnswers::copyKeptAnswer()
{
    if (m_keptAnswer.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_keptAnswer);
    setKeptAnswer({});
    if (!m_processing)
        setMessage(copiedText);
}

void LinkAnswers::discardKeptAnswer()
{
    // Cleared first, because restingMessage returns the reason as long as an answer is kept.
    setKeptAnswer({});
    dismissMessage();
}

// Takes the slot for one request. After true, some later path has to end the processing again, or
// all further requests are refused.
bool LinkAnswers::accept(const QString &message)
{
    if (m_processing || !m_service)
        return false;
    setProcessing(true);
    setMessage(message);
    return true;
}

// The parameters are taken by value because the coroutine reads them after its caller has
// returned. This matters for the request too: its captures live in the function object, not in the
// frame of the coroutine it starts.
QCoro::Task<void> LinkAnswers::run(Request request, TextRange range, QString expectedText, QString undoName,
                                   QString logPrefix)
{
    QPointer<LinkAnswers> self(this);
    const quint64 document = m_document;
    QString answer;
    try {
        answer = co_await request();
    } catch (...) {
        const QString description = errorDescription(std::current_exception());
        Log::line(logPrefix + description);
        if (self) {
            setProcessing(false);
            setMessage(description);
        }
        co_return;
    }
    if (!self)
        co_return;
    if (document != m_document)
        keepAnswer(answer, QStringLiteral("Another document is shown now."));
    else
        replaceLinkRange(range, expectedText, answer, undoName);
}

void LinkAnswers::replaceLinkRange(const TextRange &range, const QString &expectedText, const QString &answer,
                                   const QString &undoName)
{
    // The id is set before the editor gets the edit, because signals sent during that call are
    // matched against it.
    m_waitingEdit = QUuid::createUuid();
    m_waitingAnswer = answer;
    setMessage(restingMessage());
    m_editor.setPendingAIEdit(AIEditRequest{m_waitingEdit, range, answer, undoName, expectedText});
}

void LinkAnswers::finishDropped(const QString &reason)
{
    m_waitingEdit = {};
    // The stored answer is emptied as it is handed on and the id is already cleared, so one drop
    // is kept once.
    keepAnswer(std::exchange(m_waitingAnswer, QString()), reason);
}

void LinkAnswers::keepAnswer(const QString &answer, const QString &reason)
{
    // The answer took the user a request (and the model a while): it is offered for copying, but the clipboard
    // holds what the user put there until the user says otherwise. An answer kept before stays, the new one after.
    setKeptAnswer(m_keptAnswer.isEmpty() ? answer : m_keptAnswer + QStringLiteral("\n\n") + answer);
    // Only the latest reason is told, even when several answers are kept, such as "A" and "B" with
    // a blank line between them.
    m_keptReason = QStringLiteral("The link's answer was not inserted: %1").arg(reason);
    setProcessing(false);
    setMessage(m_keptReason);
}

void LinkAnswers::setProcessing(bool processing)
{
    if (m_processing == processing)
        return;
    m_processing = processing;
    Q_EMIT isProcessingLinkChanged();
    // linkItems reads the flag, so the menu's state changes with it.
    Q_EMIT linkItemsChanged();
}

void LinkAnswers::setKeptAnswer(const QString &answer)
{
    if (m_keptAnswer == answer)
        return;
    m_keptAnswer = answer;
    Q_EMIT keptAnswerChanged();
}

void LinkAnswers::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

QWidget *linkAnswersNotice(LinkAnswers &answers, QWidget *parent, std::function<void()> onResize)
{
    auto *notice = new QWidget(parent);
    notice->setAutoFillBackground(true);
    notice->setBackgroundRole(QPalette::ToolTipBase);
    auto *label = new QLabel(notice);
    label->setObjectName(QStringLiteral("linkNotice"));
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::ToolTipText);
    auto *copy = new QPushButton(QStringLiteral("Copy Answer"), notice);
    copy->setObjectName(QStringLiteral("copyLinkAnswer"));
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), notice);
    dismiss->setObjectName(QStringLiteral("dismissLinkAnswer"));
    auto *layout = new QHBoxLayout(notice);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(label, 1);
    layout->addWidget(copy);
    layout->addWidget(dismiss);
    notice->hide();
    label->hide();
    QObject::connect(copy, &QPushButton::clicked, &answers, &LinkAnswers::copyKeptAnswer);
    QObject::connect(dismiss, &QPushButton::clicked, &answers, &LinkAnswers::discardKeptAnswer);
    // Reads the whole state anew on each of the three signals, so their order does not matter. It
    // does not run at creation: the notice stays hidden until the first signal. "Copy Answer"
    // depends on the kept answer alone, so it stays usable while a new request runs.
    const auto update = [&answers, notice, label, copy, dismiss, onResize] {
        label->setText(answers.message());
        const bool shown = !answers.message().isEmpty();
        label->setVisible(shown);
        copy->setVisible(!answers.keptAnswer().isEmpty());
        // Anything but a request on its way can be put away: a failure, a kept answer, the copy's confirmation.
        dismiss->setVisible(!answers.keptAnswer().isEmpty() || (shown && !answers.isProcessingLink()));
        notice->setVisible(shown);
        onResize();
    };
    // The notice is the context object, so these connections end when it is deleted.
    QObject::connect(&answers, &LinkAnswers::messageChanged, notice, update);
    QObject::connect(&answers, &LinkAnswers::keptAnswerChanged, notice, update);
    QObject::connect(&answers, &LinkAnswers::isProcessingLinkChanged, notice, update);
    return notice;
}

#include "app/window/LinkAnswers.h"

#include "app/editor/MarkdownTextEditor.h"
#include "app/import-export/LinkService.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <utility>

LinkAnswers::LinkAnswers(MarkdownTextEditor &editor, LinkService *service, QObject *parent)
    : QObject(parent)
    , m_editor(editor)
    , m_service(service)
{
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
}

void LinkAnswers::handleTakeNotesOnLink(const QString &url, const TextRange &range)
{
    if (!accept(takingNotesMessage))
        return;
    QPointer<LinkService> service = m_service;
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
    ++m_document;
    if (m_waitingEdit.isNull()) {
        dismissMessage();
        return;
    }
    const QUuid waiting = m_waitingEdit;
    finishDropped(QStringLiteral("Another document is shown now."));
    if (m_editor.pendingAIEdit() && m_editor.pendingAIEdit()->id == waiting)
        m_editor.setPendingAIEdit(std::nullopt);
}

void LinkAnswers::dismissMessage()
{
    if (!m_processing)
        setMessage({});
}

bool LinkAnswers::accept(const QString &message)
{
    if (m_processing || !m_service)
        return false;
    setProcessing(true);
    setMessage(message);
    return true;
}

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
        keepOnClipboard(answer, QStringLiteral("Another document is shown now."));
    else
        replaceLinkRange(range, expectedText, answer, undoName);
}

void LinkAnswers::replaceLinkRange(const TextRange &range, const QString &expectedText, const QString &answer,
                                   const QString &undoName)
{
    m_waitingEdit = QUuid::createUuid();
    m_waitingAnswer = answer;
    setMessage({});
    m_editor.setPendingAIEdit(AIEditRequest{m_waitingEdit, range, answer, undoName, expectedText});
}

void LinkAnswers::finishDropped(const QString &reason)
{
    m_waitingEdit = {};
    keepOnClipboard(std::exchange(m_waitingAnswer, QString()), reason);
}

void LinkAnswers::keepOnClipboard(const QString &answer, const QString &reason)
{
    // The answer took the user a request (and the model a while): it is kept on the clipboard.
    QGuiApplication::clipboard()->setText(answer);
    setProcessing(false);
    setMessage(QStringLiteral("The link's answer was not inserted: %1 It is on the clipboard.").arg(reason));
}

void LinkAnswers::setProcessing(bool processing)
{
    if (m_processing == processing)
        return;
    m_processing = processing;
    Q_EMIT isProcessingLinkChanged();
}

void LinkAnswers::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

QLabel *linkAnswersNotice(LinkAnswers &answers, QWidget *parent, std::function<void()> onResize)
{
    auto *notice = new QLabel(parent);
    notice->setObjectName(QStringLiteral("linkNotice"));
    notice->setWordWrap(true);
    notice->setContentsMargins(8, 8, 8, 8);
    notice->setAutoFillBackground(true);
    notice->setBackgroundRole(QPalette::ToolTipBase);
    notice->setForegroundRole(QPalette::ToolTipText);
    notice->hide();
    QObject::connect(&answers, &LinkAnswers::messageChanged, notice, [&answers, notice, onResize] {
        notice->setText(answers.message());
        notice->setVisible(!answers.message().isEmpty());
        onResize();
    });
    return notice;
}

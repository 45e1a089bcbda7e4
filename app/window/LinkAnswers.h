#pragma once

#include "Models/TextRange.h"
#include "app/editor/EditorMenuItems.h"
#include "app/import-export/CitationFormat.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LinkService;
class MarkdownTextEditor;
class QWidget;

/// The editor screen's side of "Take Notes on Link" and "Cite Link": asks the link service and puts the answer
/// in place of the link as one named undo step. The link is found again when the text moved meanwhile; when it
/// is gone the answer is not inserted: it is kept, the message says why, and the user may copy it; it stays kept
/// through later requests until the user copies or dismisses it. One request at a time: another one while a
/// request runs is dropped. The message is what the screen's top strip shows. It also tells the menu when the
/// link items can run: not while a request runs, not without a backend, and notes not without a language model.
class LinkAnswers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessingLink READ isProcessingLink NOTIFY isProcessingLinkChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString keptAnswer READ keptAnswer NOTIFY keptAnswerChanged)

public:
    static inline const QString takingNotesMessage = QStringLiteral("Taking notes on link\u2026");
    static inline const QString citingMessage = QStringLiteral("Citing link\u2026");
    static inline const QString takeNotesUndoName = QStringLiteral("Take Notes on Link");
    static inline const QString citeUndoName = QStringLiteral("Cite Link");
    static inline const QString noBackendText =
        QStringLiteral("Links need a backend, and none is configured.");
    static inline const QString noLanguageModelText =
        QStringLiteral("Taking notes needs a language model, and the backend has none set up.");
    static inline const QString copiedText = QStringLiteral("The link's answer is on the clipboard.");

    LinkAnswers(MarkdownTextEditor &editor, LinkService *service, QObject *parent = nullptr);

    bool isProcessingLink() const { return m_processing; }
    /// The running request, the last failure, or empty.
    QString message() const { return m_message; }
    /// The answers that could not be inserted, one after another, until the user copies or dismisses them; else
    /// empty.
    QString keptAnswer() const { return m_keptAnswer; }
    /// Whether the menu's link items can be chosen now, and why not.
    LinkItemsState linkItems() const;

    void handleTakeNotesOnLink(const QString &url, const TextRange &range);
    void handleCiteLink(const QString &url, const TextRange &range, CitationFormat format);
    /// Clears a failure's message (the user wrote on since); an answer kept for copying stays offered, with why.
    void dismissMessage();
    /// Puts the kept answer on the clipboard, at the user's word.
    void copyKeptAnswer();
    /// Drops the kept answer and its message.
    void discardKeptAnswer();
    /// Asks the backend whether it has a language model: when a document is shown while the answer is not known
    /// yet, so that the first link menu knows it, and again whenever a link's menu opens. Until it answers the
    /// notes item is offered.
    QCoro::Task<void> refreshLanguageModel();
    /// Another document is shown: an answer still on its way is not inserted into it.
    void documentChanged();

Q_SIGNALS:
    void isProcessingLinkChanged();
    void messageChanged();
    void keptAnswerChanged();
    void linkItemsChanged();

private:
    using Request = std::function<QCoro::Task<QString>()>;

    bool accept(const QString &message);
    QCoro::Task<void> run(Request request, TextRange range, QString expectedText, QString undoName, QString logPrefix);
    void replaceLinkRange(const TextRange &range, const QString &expectedText, const QString &answer,
                          const QString &undoName);
    void finishDropped(const QString &reason);
    void keepAnswer(const QString &answer, const QString &reason);
    /// What the notice says while no request runs and no failure is shown: why an answer is kept, else nothing.
    QString restingMessage() const;
    void setProcessing(bool processing);
    void setMessage(const QString &message);
    void setKeptAnswer(const QString &answer);
    void setBackendHasModel(std::optional<bool> hasModel);

    MarkdownTextEditor &m_editor;
    QPointer<LinkService> m_service;
    bool m_processing = false;
    QString m_message;
    QString m_keptAnswer;
    /// Why the last kept answer was not inserted.
    QString m_keptReason;
    /// What the backend last said about its language model; unknown until it answers.
    std::optional<bool> m_backendHasModel;
    bool m_checkingModel = false;
    /// The answer waiting in the editor and its text, until the editor applies or drops it.
    QUuid m_waitingEdit;
    QString m_waitingAnswer;
    /// Counts the documents shown; a request remembers the one it was made in.
    quint64 m_document = 0;
};

/// A notice of the screen's top strip that shows the link answers' message (the label "linkNotice"), hidden
/// while there is none, with "Copy Answer" while an answer is kept and "Dismiss" while anything but a running
/// request is told; onResize runs when it shows or hides.
QWidget *linkAnswersNotice(LinkAnswers &answers, QWidget *parent, std::function<void()> onResize);

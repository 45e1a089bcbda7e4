#pragma once

#include "Models/TextRange.h"
#include "app/import-export/CitationFormat.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

class LinkService;
class MarkdownTextEditor;
class QLabel;
class QWidget;

/// The editor screen's side of "Take Notes on Link" and "Cite Link": asks the link service and puts the answer
/// in place of the link as one named undo step. The link is found again when the text moved meanwhile; when it
/// is gone the answer is not inserted, goes to the clipboard, and the message says so. One request at a time:
/// another one while a request runs is dropped. The message is what the screen's top strip shows.
class LinkAnswers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessingLink READ isProcessingLink NOTIFY isProcessingLinkChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    static inline const QString takingNotesMessage = QStringLiteral("Taking notes on link\u2026");
    static inline const QString citingMessage = QStringLiteral("Citing link\u2026");
    static inline const QString takeNotesUndoName = QStringLiteral("Take Notes on Link");
    static inline const QString citeUndoName = QStringLiteral("Cite Link");

    LinkAnswers(MarkdownTextEditor &editor, LinkService *service, QObject *parent = nullptr);

    bool isProcessingLink() const { return m_processing; }
    /// The running request, the last failure, or empty.
    QString message() const { return m_message; }

    void handleTakeNotesOnLink(const QString &url, const TextRange &range);
    void handleCiteLink(const QString &url, const TextRange &range, CitationFormat format);
    /// Clears a failure's message (the user wrote on since).
    void dismissMessage();
    /// Another document is shown: an answer still on its way is not inserted into it.
    void documentChanged();

Q_SIGNALS:
    void isProcessingLinkChanged();
    void messageChanged();

private:
    using Request = std::function<QCoro::Task<QString>()>;

    bool accept(const QString &message);
    QCoro::Task<void> run(Request request, TextRange range, QString expectedText, QString undoName, QString logPrefix);
    void replaceLinkRange(const TextRange &range, const QString &expectedText, const QString &answer,
                          const QString &undoName);
    void finishDropped(const QString &reason);
    void keepOnClipboard(const QString &answer, const QString &reason);
    void setProcessing(bool processing);
    void setMessage(const QString &message);

    MarkdownTextEditor &m_editor;
    QPointer<LinkService> m_service;
    bool m_processing = false;
    QString m_message;
    /// The answer waiting in the editor and its text, until the editor applies or drops it.
    QUuid m_waitingEdit;
    QString m_waitingAnswer;
    /// Counts the documents shown; a request remembers the one it was made in.
    quint64 m_document = 0;
};

/// A label of the screen's top strip that shows the link answers' message, hidden while there is none;
/// onResize runs when it shows or hides.
QLabel *linkAnswersNotice(LinkAnswers &answers, QWidget *parent, std::function<void()> onResize);

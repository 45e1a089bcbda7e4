#pragma once

#include <QPointer>
#include <QWidget>

class AgentComposer;
class AgentService;
class AppState;
class MentionPickerView;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

/// The bottom of the agent sidebar, where a request is written: the reference and file chips, the line shown
/// while a file is read, the mention picker, and the input row (attach, the growing text field, send). It shows
/// an AgentComposer and hands each message it makes to the agent without waiting for the answer.
class ComposerView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumLines = 10;

    ComposerView(AgentComposer &composer, AppState &appState, QWidget *parent = nullptr);

    QPlainTextEdit *inputField() const { return m_input; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *attachButton() const { return m_attach; }
    MentionPickerView *picker() const { return m_picker; }
    QWidget *referenceChips() const { return m_referenceStrip; }
    QWidget *fileChips() const { return m_fileStrip; }
    QWidget *processingLine() const { return m_processing; }

    /// Sends the composed message when send is possible: the send button and Return.
    void send();
    /// Reads the files for the next message, each in a task of its own.
    void importFiles(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeInputRow();
    void openFilePanel();
    void showInputText();
    void showReferenceChips();
    void showFileChips();
    void showPicker();
    void showSendState();
    void fitInputHeight();

    AgentComposer &m_composer;
    AppState &m_appState;
    QPointer<AgentService> m_agent;
    QWidget *m_referenceStrip;
    QHBoxLayout *m_referenceRow;
    QWidget *m_fileStrip;
    QHBoxLayout *m_fileRow;
    QWidget *m_processing;
    MentionPickerView *m_picker;
    QPlainTextEdit *m_input = nullptr;
    QPushButton *m_attach = nullptr;
    QPushButton *m_send = nullptr;
};

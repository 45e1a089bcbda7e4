#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class KorvexTextField;
class QLabel;
class QProgressBar;
class QPushButton;

/// The content of the inline AI edit popover: the user types an instruction, to have text written when nothing
/// is selected or to have the selection rewritten. The view only collects the instruction: Return or Submit hands
/// it, untrimmed, to the submit action once, shows progress until that action returns, and then asks to be closed.
/// The action never throws and handles its own failures.
class InlineEditView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool processing READ isProcessing NOTIFY processingChanged)

public:
    using SubmitAction = std::function<QCoro::Task<void>(QString prompt)>;

    /// The popover's width, its inset included.
    static constexpr int viewWidth = 350;
    static constexpr int inset = 16;
    /// The most lines of the selection shown.
    static constexpr int previewLines = 3;

    InlineEditView(const QString &selectedText, SubmitAction onSubmit, QWidget *parent = nullptr);

    QString selectedText() const { return m_selectedText; }
    /// "Generate text" without a selection, "Edit selection" with one (spaces count).
    QString title() const;
    /// The selection as the preview shows it: its first lines at the preview's width.
    QString previewText() const;
    QString prompt() const;
    /// True from an accepted submit until the action has returned.
    bool isProcessing() const { return m_processing; }
    /// Hands the prompt to the action, unless it is empty or a submit is still running.
    void submit();

    /// The text of at most `lines` lines of the text wrapped at the width in the font; the rest is cut off.
    static QString firstLines(const QString &text, const QFont &font, int width, int lines);

Q_SIGNALS:
    void processingChanged(bool processing);
    /// The submit action returned: the popover should close.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<void> runSubmit(QPointer<InlineEditView> view, SubmitAction action, QString prompt);
    void finishSubmit();
    void setProcessing(bool processing);
    void updateSubmitButton();

    QString m_selectedText;
    SubmitAction m_onSubmit;
    bool m_processing = false;
    QLabel *m_preview = nullptr;
    KorvexTextField *m_field;
    QPushButton *m_submit;
    QProgressBar *m_progress;
};

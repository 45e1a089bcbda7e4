/*
 * Keeps the input widgets and an AgentComposer in step. Typing goes into the composer through
 * setInputText(); the composer's change signals come back to the show...() methods, which redraw
 * from its current state instead of tracking differences. The text, chips and picker state
 * therefore belong to the composer, and the view holds only widgets. Sending takes a finished
 * message out of the composer and passes it to the agent, whose thinking state in turn feeds the
 * send button. The agent may be absent, so each use of it is guarded.
 */
#include "app/sidebar/ComposerView.h"

#include "app/agent/AgentService.h"
#include "app/sidebar/AgentComposer.h"
#include "app/sidebar/MentionPickerView.h"
#include "app/sidebar/ReferenceChips.h"
#include "app/sidebar/SidebarStyle.h"
#include "app/state/AppState.h"
#include "app/suggestions/CardStyle.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

using namespace SidebarStyle;

namespace {
constexpr int chipStripHeight = 28;

/// A sideways-scrolling strip of chips without scroll bars.
QWidget *chipStrip(QHBoxLayout *&chips)
{
    // The strip is returned and its inner row is handed back through the reference, because
    // callers place the strip in a layout but fill the row with chips.
    auto *content = new QWidget;
    chips = row(6, content);
    chips->setContentsMargins(8, 0, 8, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(chipStripHeight);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switched the content's background filling on, so this has to come after it for
    // the strip to stay transparent.
    content->setAutoFillBackground(false);
    return scroll;
}

// takeAt() gives the item to the caller but leaves its widget alive, so both are deleted. The
// closing stretch has no widget, and deleting null does nothing; since the stretch goes too,
// callers add a new one after refilling the row.
void clear(QHBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QWidget *makeProcessingLine()
{
    auto *line = new QWidget;
    QHBoxLayout *layout = row(6, line);
    layout->setContentsMargins(8, 0, 8, 0);
    auto *busy = new QProgressBar;
    // An empty range makes the bar show endless activity, as no progress figure is available here.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(14, 14);
    layout->addWidget(busy);
    // A free function has no tr() of its own; borrowing the class's keeps the text in the
    // ComposerView translation context.
    QLabel *text = plainLabel(ComposerView::tr("Processing file..."), caption());
    text->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*line))));
    layout->addWidget(text);
    layout->addStretch();
    return line;
}
} // namespace

// chipStrip() sets m_referenceRow and m_fileRow while the strips before them are being
// initialised. Those two pointers must stay without an initializer in the class: a "= nullptr"
// there would run afterwards and wipe the value.
ComposerView::ComposerView(AgentComposer &composer, AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_composer(composer)
    , m_appState(appState)
    , m_agent(appState.agent())
    , m_referenceStrip(chipStrip(m_referenceRow))
    , m_fileStrip(chipStrip(m_fileRow))
    , m_processing(makeProcessingLine())
    , m_picker(new MentionPickerView)
{
    QVBoxLayout *layout = column(8, this);
    m_referenceStrip->setObjectName(QStringLiteral("referenceChips"));
    m_fileStrip->setObjectName(QStringLiteral("fileChips"));
    layout->addWidget(m_referenceStrip);
    layout->addWidget(m_fileStrip);
    layout->addWidget(m_processing);
    auto *pickerHolder = new QWidget;
    QVBoxLayout *pickerLayout = column(0, pickerHolder);
    pickerLayout->setContentsMargins(8, 0, 8, 0);
    pickerLayout->addWidget(m_picker);
    layout->addWidget(pickerHolder);
    // Creates m_send, which showReferenceChips(), showFileChips() and showSendState() dereference,
    // so the row must exist before the first calls to them below.
    layout->addWidget(makeInputRow());

    connect(m_picker, &MentionPickerView::documentSelected, this,
            [this](Document *document) { m_composer.selectDocument(*document); });
    connect(m_picker, &MentionPickerView::transcriptSelected, &m_composer, &AgentComposer::selectTranscript);
    connect(m_picker, &MentionPickerView::dismissRequested, &m_composer, &AgentComposer::dismissPicker);
    connect(&m_composer, &AgentComposer::inputTextChanged, this, &ComposerView::showInputText);
    connect(&m_composer, &AgentComposer::inputTextChanged, this, &ComposerView::showSendState);
    connect(&m_composer, &AgentComposer::mentionedDocumentsChanged, this, &ComposerView::showReferenceChips);
    connect(&m_composer, &AgentComposer::transcriptMentionedChanged, this, &ComposerView::showReferenceChips);
    connect(&m_composer, &AgentComposer::attachedFilesChanged, this, &ComposerView::showFileChips);
    connect(&m_composer, &AgentComposer::isProcessingFileChanged, this,
            [this] { m_processing->setVisible(m_composer.isProcessingFile()); });
    connect(&m_composer, &AgentComposer::showMentionPickerChanged, this, &ComposerView::showPicker);
    connect(&m_composer, &AgentComposer::mentionSearchTextChanged, this, &ComposerView::showPicker);
    if (m_agent) {
        connect(m_agent, &AgentService::isThinkingChanged, this, &ComposerView::showSendState);
        connect(m_agent, &AgentService::activeDocumentIdChanged, this, &ComposerView::showPicker);
    }
    connect(&m_appState, &AppState::documentsChanged, this, &ComposerView::showPicker);
    // Signals report only later changes, so what the composer already holds of files, references
    // and picker state is shown once by hand.
    m_processing->setVisible(m_composer.isProcessingFile());
    showReferenceChips();
    showFileChips();
    showPicker();
    showSendState();
}

QWidget *ComposerView::makeInputRow()
{
    auto *inputRow = new QWidget;
    QHBoxLayout *layout = row(8, inputRow);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setAlignment(Qt::AlignBottom);

    m_attach = new QPushButton(QStringLiteral("+"));
    m_attach->setObjectName(QStringLiteral("attach"));
    m_attach->setToolTip(tr("Attach files"));
    m_attach->setAccessibleName(tr("Attach files"));
    m_attach->setFixedSize(32, 32);
    m_attach->setAutoDefault(false);
    connect(m_attach, &QPushButton::clicked, this, &ComposerView::openFilePanel);
    // Aligned to the bottom, like the send button, so that both stay beside the last line while
    // the field grows upwards.
    layout->addWidget(m_attach, 0, Qt::AlignBottom);

    m_input = new QPlainTextEdit;
    m_input->setObjectName(QStringLiteral("input"));
    m_input->setPlaceholderText(tr("Ask the agent... (@ to mention)"));
    m_input->setFont(korvexFont(KorvexTextStyle::body));
    // Tab leaves the field for the next widget instead of typing a tab character, which keeps the
    // buttons reachable by keyboard.
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit#input { background: %1; border: 1px solid %2; "
                                          "border-radius: 16px; padding: 6px 8px; }")
                               .arg(css(korvexTint(korvexIsDark(palette()), 0.06, 0.03)), css(primary(*this, 0.1))));
    m_input->installEventFilter(this);
    // The composer may answer with inputTextChanged, which leads to showInputText(); that finds
    // the texts equal and returns, so typing does not loop or move the cursor.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        m_composer.setInputText(m_input->toPlainText());
        fitInputHeight();
    });
    layout->addWidget(m_input, 1);

    m_send = new QPushButton(QStringLiteral("\u2191"));
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setToolTip(tr("Send"));
    m_send->setAccessibleName(tr("Send"));
    m_send->setFixedSize(32, 32);
    m_send->setFont(korvexFont(KorvexTextStyle::body, QFont::DemiBold));
    m_send->setAutoDefault(false);
    // The radius is half the fixed 32-pixel size, which makes the button a circle; change both
    // together.
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 16px; } "
                                         "QPushButton:disabled { background: %2; }")
                              .arg(css(CardStyle::blue), css(secondary(*this))));
    connect(m_send, &QPushButton::clicked, this, &ComposerView::send);
    layout->addWidget(m_send, 0, Qt::AlignBottom);
    fitInputHeight();
    return inputRow;
}

// Sees the field's key presses before the field does. Return and the keypad's Enter send, also
// with Ctrl held; with Shift or Alt they go on to the field. A sending key is consumed even when
// send() finds nothing to send, so it does not add a line break.
bool ComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool submit = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                            && !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
        if (submit) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Return gets here without regard to the button's enabled state, so the decision lies with
// takeMessage(): an empty result means nothing is sent.
void ComposerView::send()
{
    if (!m_agent)
        return;
    std::optional<OutgoingMessage> message = m_composer.takeMessage(m_agent->isThinking(), m_agent->activeDocumentId());
    if (!message)
        return;
    // The agent's run outlives this view; nothing here waits for it.
    m_agent->sendMessage(std::move(message->text), std::move(message->attachments));
}

// open() returns at once, so the dialog lives on the heap and deletes itself when closed. A
// cancelled dialog emits no filesSelected, and nothing is imported.
void ComposerView::openFilePanel()
{
    auto *panel = new QFileDialog(this, tr("Attach files"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters({tr("Documents (*.pdf *.txt *.md *.docx)")});
    connect(panel, &QFileDialog::filesSelected, this, &ComposerView::importFiles);
    panel->open();
}

void ComposerView::importFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        m_composer.importFile(path, &m_appState.groq());
}

// Matters when the composer itself changed the text. The field's signals are blocked so that the
// new text is not written back to the composer; this also silences the height update, which is
// therefore called by hand. setPlainText() puts the cursor at the start, hence the move to the
// end.
void ComposerView::showInputText()
{
    if (m_input->toPlainText() == m_composer.inputText())
        return;
    const QSignalBlocker quiet(m_input);
    m_input->setPlainText(m_composer.inputText());
    m_input->moveCursor(QTextCursor::End);
    fitInputHeight();
}

void ComposerView::fitInputHeight()
{
    // The lines, the document's margin above and below them (and a pixel: the text counts as fitting only with
    // room to spare), and the border and padding around the text; past the last line it grows to, it scrolls.
    m_input->ensurePolished();
    // An empty field still counts as one line, and 14 lines count as maximumLines, 10. With a line
    // spacing of 17 and a margin of 4, three lines need 3 * 17 + 2 * 4 + 1 = 60 pixels before the
    // frame is added.
    const int lines = std::clamp(int(m_input->document()->lineCount()), 1, maximumLines);
    const int text =
        lines * m_input->fontMetrics().lineSpacing() + 2 * int(std::ceil(m_input->document()->documentMargin())) + 1;
    // The difference between outer and inner height does not depend on how tall the field is now,
    // so the current height, whatever it is, serves to measure it.
    const int frame = m_input->height() - m_input->contentsRect().height();
    m_input->setFixedHeight(text + frame);
}

// Rebuilds the whole strip, the transcript's chip first and then the documents in the composer's
// order.
void ComposerView::showReferenceChips()
{
    clear(m_referenceRow);
    if (m_composer.transcriptMentioned()) {
        ReferenceChip *chip = ReferenceChip::transcript();
        connect(chip, &ReferenceChip::removeRequested, &m_composer, &AgentComposer::removeTranscriptMention);
        m_referenceRow->addWidget(chip);
    }
    for (const MentionedDocument &document : m_composer.mentionedDocuments()) {
        ReferenceChip *chip = ReferenceChip::mention(document.title);
        // Copied because the handler runs long after the loop, when the reference to the list's
        // element is no longer valid.
        const QUuid id = document.id;
        connect(chip, &ReferenceChip::removeRequested, this, [this, id] { m_composer.removeMention(id); });
        m_referenceRow->addWidget(chip);
    }
    m_referenceRow->addStretch();
    m_referenceStrip->setVisible(m_composer.transcriptMentioned() || !m_composer.mentionedDocuments().isEmpty());
    // The reference signals are connected to this method alone, so the send button has to be
    // refreshed from here.
    showSendState();
}

// A chip is given its file's status when it is made, so a new status is shown by building the
// chips again. As with the references, the empty strip is hidden to leave no blank 28-pixel band,
// and the send button is refreshed at the end.
void ComposerView::showFileChips()
{
    clear(m_fileRow);
    for (const AttachedFile &file : m_composer.attachedFiles()) {
        ReferenceChip *chip = ReferenceChip::file(file.name(), file.status);
        const QUuid id = file.id;
        connect(chip, &ReferenceChip::removeRequested, this, [this, id] { m_composer.removeFile(id); });
        m_fileRow->addWidget(chip);
    }
    m_fileRow->addStretch();
    m_fileStrip->setVisible(!m_composer.attachedFiles().isEmpty());
    showSendState();
}

void ComposerView::showPicker()
{
    const bool shown = m_composer.showMentionPicker();
    // Hides the holder rather than the picker, because a visible holder would still take its place
    // and spacing in the column. While it is hidden the list is not refreshed; the next showing
    // fills it from the current search text and documents.
    m_picker->parentWidget()->setVisible(shown);
    if (shown)
        m_picker->showFor(m_composer.mentionSearchText(), m_appState.documents(),
                       m_agent ? m_agent->activeDocumentId() : std::nullopt);
}

// Without an agent, thinking counts as false and the composer's own state alone decides.
void ComposerView::showSendState()
{
    m_send->setEnabled(!m_composer.isSendDisabled(m_agent && m_agent->isThinking()));
}

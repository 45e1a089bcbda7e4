/*
 * Builds the sheet that starts a document's transcript processing and shows its progress. The run
 * belongs to the application state, not to the sheet, so a sheet opened again finds the same run
 * and displays its current state. The constructor creates the widgets, then applyColours() paints
 * them and ends in updateState(), which derives buttons, rows and error text from m_selected and
 * the run. Clicks change m_selected or start the run, and the run's signals lead back to
 * updateState().
 */
#include "app/transcripts/views/TranscriptOptionsSheet.h"

#include "Models/Document.h"
#include "app/state/AppState.h"
#include "app/transcripts/TranscriptProcessing.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/DocumentBodyAppender.h"
#include "app/transcripts/views/TranscriptDeletion.h"
#include "app/transcripts/views/TranscriptIcons.h"
#include "app/transcripts/views/TranscriptOptionRow.h"
#include "app/transcripts/views/TranscriptSpinner.h"
#include "app/transcripts/views/TranscriptStyle.h"
#include "platform/Uuid.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {
/// The run of the document's processing: one per document, owned by the application state.
TranscriptProcessing &processingOf(AppState &appState, Document &document)
{
    // The object name is the key: the document's id makes it unique, and a later call finds the
    // run by it among the direct children. Without setObjectName() below, each sheet would create
    // another run.
    const QString name = QStringLiteral("transcriptProcessing-") + Uuid::text(document.id());
    if (auto *run = appState.findChild<TranscriptProcessing *>(name, Qt::FindDirectChildrenOnly))
        return *run;
    auto *run = new TranscriptProcessing(document, &appState.groq(), appState.autonomousAgent(),
                                         DocumentBodyAppender::of(appState), &appState);
    run->setObjectName(name);
    return *run;
}

constexpr int sheetWidth = 440;
constexpr int sheetPadding = 24;
constexpr int cardPadding = 24;
constexpr int capsuleHeight = 44;
constexpr int headerSymbolSize = 48;
constexpr int buttonSymbolSize = 18;
/// Added after a button's symbol to the style's own gap, for 8 between the symbol and the text.
constexpr int buttonSymbolGap = 4;
const QColor deleteRed(0xff, 0x3b, 0x30);

/// The symbol in the colour, also when its button is disabled, with the gap after it.
QIcon symbolIcon(TranscriptIcons::Symbol symbol, const QColor &color)
{
    QIcon icon;
    // Two pixmaps, 22 by 18 and 44 by 36, so that the icon stays sharp on screens with double
    // pixel density. The extra width stays transparent and forms the gap.
    for (const int scale : {1, 2}) {
        QPixmap padded((buttonSymbolSize + buttonSymbolGap) * scale, buttonSymbolSize * scale);
        padded.fill(Qt::transparent);
        QPainter painter(&padded);
        painter.drawPixmap(0, 0, TranscriptIcons::pixmap(symbol, color, buttonSymbolSize * scale));
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(padded, QIcon::Normal);
        // Without a pixmap for the disabled state Qt would derive a greyed one.
        icon.addPixmap(padded, QIcon::Disabled);
    }
    return icon;
}

// Writes the colour for a style sheet with its alpha as a fraction: black at 0.3 becomes "rgba(0,
// 0, 0, 0.30)". arg() ignores the user's locale here, so the decimal separator is a point.
QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

// The first arg() call fills %1 to %3 together, which leaves %4 for the radius. Half the height,
// 44 / 2 = 22, makes the ends semicircles, so the radius depends on the fixed height set in
// capsule().
QString capsuleStyle(const QColor &fill, const QColor &disabledFill, const QColor &label)
{
    return QStringLiteral("QPushButton { background: %1; color: %3; border: none; border-radius: %4px; }"
                          "QPushButton:disabled { background: %2; color: %3; }")
        .arg(rgba(fill), rgba(disabledFill), rgba(label))
        .arg(capsuleHeight / 2);
}
} // namespace

TranscriptOptionsSheet::TranscriptOptionsSheet(AppState &appState, Document &document, QWidget *parent)
    : QDialog(parent)
    , m_appState(appState)
    , m_document(&document)
    , m_processing(&processingOf(appState, document))
{
    setWindowTitle(tr("Process Transcript"));
    setFixedSize(sheetWidth, 580);
    // This copy only fills the header and the card; startProcessing() loads the transcript again.
    const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(document.id());
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(sheetPadding, 0, sheetPadding, 32);
    column->setSpacing(32);
    column->addLayout(header(transcript));
    auto *main = new QVBoxLayout;
    main->setSpacing(16);
    if (transcript)
        main->addWidget(transcriptCard(*transcript));
    main->addWidget(optionsCard());
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("processingError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    main->addWidget(m_error);
    m_process = capsule(tr("Process Transcript"));
    m_spinner = new TranscriptSpinner(*m_process);
    connect(m_process, &QPushButton::clicked, this, &TranscriptOptionsSheet::startProcessing);
    main->addWidget(m_process);
    m_delete = capsule(tr("Delete Transcript"));
    connect(m_delete, &QPushButton::clicked, this, [this] {
        const QString question =
            tr("Are you sure you want to delete this transcript? You can record a new one afterwards.");
        // open() returns at once, so the deletion happens in the callback. The document may be
        // gone by the time the question is answered, which is why it is checked there and not
        // before asking.
        TranscriptDeletion::confirmation(this, question, [this] {
            if (!m_document)
                return;
            TranscriptDeletion::remove(*m_document);
            accept();
        })->open();
    });
    main->addWidget(m_delete);
    column->addLayout(main);
    m_later = new QPushButton(tr("Later"));
    m_later->setFlat(true);
    // Closes only the sheet. The button stays enabled during a run, and nothing here stops that
    // run.
    connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(m_later, 0, Qt::AlignCenter);
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    connect(m_processing, &TranscriptProcessing::isProcessingChanged, this, &TranscriptOptionsSheet::updateState);
    connect(m_processing, &TranscriptProcessing::errorTextChanged, this, &TranscriptOptionsSheet::updateState);
    // Has to come last: it and the updateState() it calls use the symbol, cards, rows, buttons,
    // spinner and error label created above.
    applyColours();
}

QLayout *TranscriptOptionsSheet::header(const std::optional<TranscriptData> &transcript)
{
    auto *stack = new QVBoxLayout;
    stack->setContentsMargins(0, 24, 0, 0);
    stack->setSpacing(16);
    // Left without a picture here; applyColours() draws it, as the colour depends on the palette.
    m_symbol = new QLabel;
    stack->addWidget(m_symbol, 0, Qt::AlignCenter);
    QLabel *title = TranscriptStyle::label(tr("Process Transcript"), TranscriptStyle::title2(font()));
    stack->addWidget(title, 0, Qt::AlignCenter);
    if (transcript) {
        QLabel *length = TranscriptStyle::secondaryLabel(durationText(transcript->duration) + tr(" recording"),
                                                         TranscriptStyle::subheadline(font()));
        stack->addWidget(length, 0, Qt::AlignCenter);
    }
    return stack;
}

// Registers the frame in m_cards so that applyColours() can style it. The object name matters as
// well: QLabel is also a QFrame, and the style's selector by name keeps the border and background
// off the labels inside the card.
QFrame *TranscriptOptionsSheet::card()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("transcriptSheetCard"));
    m_cards.append(frame);
    return frame;
}

QWidget *TranscriptOptionsSheet::transcriptCard(const TranscriptData &transcript)
{
    QFrame *frame = card();
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    stack->setSpacing(16);
    stack->addWidget(
        TranscriptStyle::secondaryLabel(tr("Transcript"), TranscriptStyle::subheadline(font(), QFont::Medium)));
    // The width left for the text: 440 - 2 * 24 - 2 * 24 = 344, less the scroll bar, so 328 with
    // one 16 wide. The bar is subtracted whether it shows or not, because the text is shortened
    // once and not again when it appears.
    const int width =
        sheetWidth - 2 * sheetPadding - 2 * cardPadding - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QLabel *text = TranscriptStyle::label(TranscriptStyle::elidedToLines(transcript.text, font(), width, 4), font());
    text->setObjectName(QStringLiteral("transcriptText"));
    text->setWordWrap(true);
    stack->addWidget(text);
    auto *row = new QHBoxLayout;
    const QFont caption = TranscriptStyle::caption(font());
    row->addWidget(TranscriptStyle::secondaryLabel(TranscriptStyle::recordedAtText(transcript.recordedAt), caption));
    row->addStretch();
    // Counts the full transcript, not the shortened text shown above.
    row->addWidget(TranscriptStyle::secondaryLabel(tr("%1 words").arg(wordCount(transcript.text)), caption));
    stack->addLayout(row);
    return frame;
}

QWidget *TranscriptOptionsSheet::optionsCard()
{
    QFrame *frame = card();
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    stack->setSpacing(16);
    stack->addWidget(TranscriptStyle::secondaryLabel(tr("What would you like to do?"),
                                                     TranscriptStyle::subheadline(font(), QFont::Medium)));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (TranscriptProcessingOption option : allTranscriptProcessingOptions()) {
        auto *row = new TranscriptOptionRow(option);
        // Uses clicked, not toggled: updateState() calls setChecked(), which emits toggled, and
        // that would call toggleOption() again from within the update.
        connect(row, &QPushButton::clicked, this, [this, option] { toggleOption(option); });
        m_rows.insert(option, row);
        rows->addWidget(row);
    }
    stack->addLayout(rows);
    return frame;
}

QPushButton *TranscriptOptionsSheet::capsule(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setFont(TranscriptStyle::headline(font()));
    button->setFixedHeight(capsuleHeight);
    // Matches the padded pixmaps of symbolIcon(), 22 by 18; a smaller size would shrink the symbol
    // together with its gap.
    button->setIconSize(QSize(buttonSymbolSize + buttonSymbolGap, buttonSymbolSize));
    return button;
}

void TranscriptOptionsSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Until the symbol exists there is nothing to colour, and the constructor applies the colours
    // itself at its end.
    if (event->type() == QEvent::PaletteChange && m_symbol)
        applyColours();
}

// Style sheets and pixmaps hold fixed colours, so everything is computed anew from the palette on
// each call. updateState() comes at the end because the process button's icon and spinner depend
// on the appearance too.
void TranscriptOptionsSheet::applyColours()
{
    const QPalette shown = palette();
    m_symbol->setPixmap(
        TranscriptIcons::pixmap(TranscriptIcons::Symbol::waveform, TranscriptStyle::primary(shown), headerSymbolSize));
    for (QFrame *frame : std::as_const(m_cards))
        frame->setStyleSheet(
            QStringLiteral("QFrame#transcriptSheetCard { background: %1; border: 1px solid %2; "
                           "border-radius: 24px; }")
                .arg(rgba(TranscriptStyle::primary(shown, 0.04)), rgba(TranscriptStyle::primary(shown, 0.08))));
    // Black on a white capsule in the dark appearance, white on black in the light one; faded while it cannot run.
    const bool dark = TranscriptStyle::isDark(shown);
    const QColor fill = dark ? Qt::white : Qt::black;
    const QColor label = dark ? Qt::black : Qt::white;
    QColor faded = fill;
    faded.setAlphaF(0.3);
    m_process->setStyleSheet(capsuleStyle(fill, faded, label));
    // The same red for both states, so the button keeps its look while a run disables it.
    m_delete->setStyleSheet(capsuleStyle(deleteRed, deleteRed, Qt::white));
    m_delete->setIcon(symbolIcon(TranscriptIcons::Symbol::trash, Qt::white));
    QPalette laterColours = m_later->palette();
    laterColours.setColor(QPalette::ButtonText, TranscriptStyle::secondary(shown));
    m_later->setPalette(laterColours);
    updateState();
}

// m_selected decides, not the rows. The click has already flipped its row; updateState() then sets
// every row from the set that toggledOptions() returned, so the rows agree with it whatever the
// rules there are.
void TranscriptOptionsSheet::toggleOption(TranscriptProcessingOption option)
{
    m_selected = toggledOptions(m_selected, option);
    updateState();
}

void TranscriptOptionsSheet::startProcessing()
{
    if (!m_document || !m_processing)
        return;
    // Loaded afresh, so the run gets what is stored now rather than what was stored when the sheet
    // opened. With nothing stored, no run starts.
    const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(m_document->id());
    if (!transcript)
        return;
    const QPointer<TranscriptOptionsSheet> self(this);
    // The lambda captures nothing and takes everything by value: parameters are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at the end of this
    // statement. The coroutine starts within the call, so the check of m_processing above still
    // holds when run() is called.
    [](QPointer<TranscriptOptionsSheet> sheet, QPointer<TranscriptProcessing> run, TranscriptData data,
       QSet<TranscriptProcessingOption> options) -> QCoro::Task<void> {
        const bool done = co_await run->run(std::move(data), std::move(options));
        // The user may have closed the sheet during the wait, so the pointer is tested again. When
        // the run does not report success, the sheet stays open.
        if (done && sheet)
            sheet->accept();
    }(self, m_processing, *transcript, m_selected);
}

// Can be called at any time after construction, as it sets everything from the current state and
// keeps nothing of its own.
void TranscriptOptionsSheet::updateState()
{
    const bool busy = m_processing && m_processing->isProcessing();
    const bool agent = m_processing && m_processing->canSortItOut();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setChecked(m_selected.contains(it.key()));
    // The row must exist: value() gives null for a missing key, so sortItOut has to remain among
    // allTranscriptProcessingOptions().
    QPushButton *sortItOut = m_rows.value(TranscriptProcessingOption::sortItOut);
    sortItOut->setEnabled(agent);
    sortItOut->setToolTip(agent ? QString() : tr("Sort it Out needs the writing agent."));
    // Needs at least one chosen option, and no run in progress, which prevents a second start for
    // the same document from here.
    m_process->setEnabled(!m_selected.isEmpty() && !busy);
    m_process->setText(busy ? tr("Processing...") : tr("Process Transcript"));
    const QColor label = TranscriptStyle::isDark(palette()) ? Qt::black : Qt::white;
    if (busy) {
        m_spinner->start(label);
    } else {
        m_spinner->stop();
        // Set after the spinner has stopped, so that the sparkles are the icon the button is left
        // with.
        m_process->setIcon(symbolIcon(TranscriptIcons::Symbol::sparkles, label));
    }
    // Keeps the transcript from being deleted through this sheet while it is being processed.
    m_delete->setEnabled(!busy);
    m_error->setText(m_processing ? m_processing->errorText() : QString());
    // Hidden when empty, so that the layout reserves no space for it.
    m_error->setVisible(!m_error->text().isEmpty());
}

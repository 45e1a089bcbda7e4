#include "app/transcripts/views/TranscriptOptionsSheet.h"

#include "Models/Document.h"
#include "app/state/AppState.h"
#include "app/transcripts/TranscriptProcessing.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/DocumentBodyAppender.h"
#include "app/transcripts/views/TranscriptDeletion.h"
#include "app/transcripts/views/TranscriptOptionRow.h"
#include "platform/Uuid.h"

#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
/// The run of the document's processing: one per document, owned by the application state.
TranscriptProcessing &processingOf(AppState &appState, Document &document)
{
    const QString name = QStringLiteral("transcriptProcessing-") + Uuid::text(document.id());
    if (auto *run = appState.findChild<TranscriptProcessing *>(name, Qt::FindDirectChildrenOnly))
        return *run;
    auto *run = new TranscriptProcessing(document, &appState.groq(), appState.autonomousAgent(),
                                         DocumentBodyAppender::of(appState), &appState);
    run->setObjectName(name);
    return *run;
}

QLabel *secondary(const QString &text)
{
    auto *label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}
} // namespace

TranscriptOptionsSheet::TranscriptOptionsSheet(AppState &appState, Document &document, QWidget *parent)
    : QDialog(parent), m_appState(appState), m_document(&document), m_processing(&processingOf(appState, document))
{
    setWindowTitle(tr("Process Transcript"));
    setFixedSize(440, 580);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 32);
    column->setSpacing(16);
    auto *title = new QLabel(tr("Process Transcript"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    if (const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(document.id())) {
        QLabel *length = secondary(durationText(transcript->duration) + tr(" recording"));
        length->setAlignment(Qt::AlignCenter);
        column->addWidget(length);
        column->addWidget(transcriptCard());
    }
    column->addWidget(optionsCard());
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("processingError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    column->addWidget(m_error);
    m_process = new QPushButton(tr("Process Transcript"));
    m_process->setMinimumHeight(44);
    connect(m_process, &QPushButton::clicked, this, &TranscriptOptionsSheet::startProcessing);
    column->addWidget(m_process);
    m_delete = new QPushButton(tr("Delete Transcript"));
    m_delete->setMinimumHeight(44);
    m_delete->setStyleSheet(QStringLiteral("color: white; background: #FF3B30; border-radius: 22px;"));
    connect(m_delete, &QPushButton::clicked, this, [this] {
        const QString question =
            tr("Are you sure you want to delete this transcript? You can record a new one afterwards.");
        TranscriptDeletion::confirmation(this, question, [this] {
            if (!m_document)
                return;
            TranscriptDeletion::remove(*m_document);
            accept();
        })->open();
    });
    column->addWidget(m_delete);
    auto *later = new QPushButton(tr("Later"));
    later->setFlat(true);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(later, 0, Qt::AlignCenter);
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
    updateState();
}

QWidget *TranscriptOptionsSheet::transcriptCard()
{
    const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(m_document->id());
    auto *card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->addWidget(secondary(tr("Transcript")));
    auto *text = new QLabel(transcript->text);
    text->setObjectName(QStringLiteral("transcriptText"));
    text->setWordWrap(true);
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4);
    stack->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addWidget(secondary(QLocale().toString(transcript->recordedAt.toLocalTime(), QLocale::ShortFormat)));
    row->addStretch();
    row->addWidget(secondary(tr("%1 words").arg(wordCount(transcript->text))));
    stack->addLayout(row);
    return card;
}

QWidget *TranscriptOptionsSheet::optionsCard()
{
    auto *card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(8);
    stack->addWidget(secondary(tr("What would you like to do?")));
    for (TranscriptProcessingOption option : allTranscriptProcessingOptions()) {
        auto *row = new TranscriptOptionRow(option);
        connect(row, &QPushButton::clicked, this, [this, option] { toggleOption(option); });
        m_rows.insert(option, row);
        stack->addWidget(row);
    }
    return card;
}

void TranscriptOptionsSheet::toggleOption(TranscriptProcessingOption option)
{
    m_selected = toggledOptions(m_selected, option);
    updateState();
}

void TranscriptOptionsSheet::startProcessing()
{
    if (!m_document || !m_processing)
        return;
    const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(m_document->id());
    if (!transcript)
        return;
    const QPointer<TranscriptOptionsSheet> self(this);
    [](QPointer<TranscriptOptionsSheet> sheet, QPointer<TranscriptProcessing> run, TranscriptData data,
       QSet<TranscriptProcessingOption> options) -> QCoro::Task<void> {
        const bool done = co_await run->run(std::move(data), std::move(options));
        if (done && sheet)
            sheet->accept();
    }(self, m_processing, *transcript, m_selected);
}

void TranscriptOptionsSheet::updateState()
{
    const bool busy = m_processing && m_processing->isProcessing();
    const bool agent = m_processing && m_processing->canSortItOut();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setChecked(m_selected.contains(it.key()));
    QPushButton *sortItOut = m_rows.value(TranscriptProcessingOption::sortItOut);
    sortItOut->setEnabled(agent);
    sortItOut->setToolTip(agent ? QString() : tr("Sort it Out needs the writing agent."));
    m_process->setEnabled(!m_selected.isEmpty() && !busy);
    m_process->setText(busy ? tr("Processing...") : tr("Process Transcript"));
    m_delete->setEnabled(!busy);
    m_error->setText(m_processing ? m_processing->errorText() : QString());
    m_error->setVisible(!m_error->text().isEmpty());
}

/*
 * Builds a fixed-size dialog once, in its constructor: it loads the document's transcript from the
 * shared storage, fills a content widget with either a notice or the transcript, and puts that in
 * a scroll area above the Done button. The loaded transcript is not kept, so a later change to the
 * stored one does not reach an open sheet.
 */
#include "app/transcripts/views/TranscriptViewerSheet.h"

#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/TranscriptStyle.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

TranscriptViewerSheet::TranscriptViewerSheet(const QUuid &documentId, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Transcript"));
    setFixedSize(500, 400);
    auto *column = new QVBoxLayout(this);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(16);
    const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(documentId);
    if (!transcript) {
        auto *none = new QLabel(tr("No transcript available"));
        none->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(none);
    } else {
        stack->addLayout(TranscriptStyle::headerRow(*transcript, font(), palette()));
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        stack->addWidget(line);
        auto *text = new QLabel(transcript->text);
        text->setObjectName(QStringLiteral("transcriptText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        stack->addWidget(text);
        // Takes the spare height under a short text, so the word count stays at the bottom.
        stack->addStretch();
        stack->addWidget(TranscriptStyle::label(tr("%1 words").arg(wordCount(transcript->text)),
                                                TranscriptStyle::caption(font()),
                                                TranscriptStyle::tertiary(palette())));
    }
    auto *scroll = new QScrollArea;
    // Gives the content the viewport's width, at which the text wraps, so a long transcript grows
    // downwards.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content, which must have its layout before this call.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

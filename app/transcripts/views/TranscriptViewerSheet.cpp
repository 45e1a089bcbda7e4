#include "app/transcripts/views/TranscriptViewerSheet.h"

#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/TranscriptIcons.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
/// A caption in the secondary colour after its symbol.
QHBoxLayout *labelled(TranscriptIcons::Symbol symbol, const QString &text)
{
    auto *label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    label->setFont(caption);
    const int size = label->fontMetrics().height();
    auto *picture = new QLabel;
    picture->setPixmap(TranscriptIcons::pixmap(symbol, label->palette().color(QPalette::PlaceholderText), size));
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(picture);
    row->addWidget(label);
    return row;
}
} // namespace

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
        auto *header = new QHBoxLayout;
        header->addLayout(labelled(TranscriptIcons::Symbol::calendar,
                                   QLocale().toString(transcript->recordedAt.toLocalTime(), QLocale::ShortFormat)));
        header->addStretch();
        header->addLayout(labelled(TranscriptIcons::Symbol::clock, durationText(transcript->duration)));
        stack->addLayout(header);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        stack->addWidget(line);
        auto *text = new QLabel(transcript->text);
        text->setObjectName(QStringLiteral("transcriptText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        stack->addWidget(text);
        stack->addStretch();
        auto *words = new QLabel(tr("%1 words").arg(wordCount(transcript->text)));
        words->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(words);
    }
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

/*
 * Builds the editing dialog around one loaded copy of the transcript, m_original, which stays
 * unchanged as the reference for the change check and as the base of the saved result. An edit
 * runs updateState(), which refreshes the word count, the hint and the "Save" button. save()
 * writes the storage first and only then updates the document and closes the sheet. Without a
 * transcript the constructor stops early, and the editor and its status labels stay null.
 */
#include "app/transcripts/views/TranscriptEditorSheet.h"

#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/TranscriptStyle.h"
#include "platform/Error.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

TranscriptEditorSheet::TranscriptEditorSheet(Document &document, QWidget *parent)
    : QDialog(parent)
    , m_document(&document)
    , m_original(TranscriptStorage::shared().load(document.id()))
{
    setWindowTitle(tr("Edit Transcript"));
    setFixedSize(500, 400);
    auto *column = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &TranscriptEditorSheet::save);
    // m_text, m_words, m_unsaved and m_error stay null on this path, so updateState() must not be
    // called or connected before the return.
    if (!m_original) {
        auto *none = new QLabel(tr("No transcript available"));
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(none, 1);
        column->addWidget(buttons);
        m_save->setEnabled(false);
        return;
    }
    // The rows have the standard padding beside them and 8 above and below; the text 8 beside it.
    const int padding = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    // No side margins here, so that the dividers span the whole width; each row brings its own.
    column->setContentsMargins(0, 0, 0, padding);
    column->setSpacing(0);
    QHBoxLayout *header = TranscriptStyle::headerRow(*m_original, font(), palette());
    header->setContentsMargins(padding, 8, padding, 8);
    column->addLayout(header);
    column->addWidget(divider());
    m_text = new QPlainTextEdit(m_original->text);
    m_text->setObjectName(QStringLiteral("transcriptEditor"));
    m_text->setFrameShape(QFrame::NoFrame);
    auto *editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(8, 0, 8, 0);
    editorRow->addWidget(m_text);
    column->addLayout(editorRow, 1);
    column->addWidget(divider());
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(padding, 8, padding, 8);
    const QFont caption = TranscriptStyle::caption(font());
    m_words = TranscriptStyle::label(QString(), caption, TranscriptStyle::tertiary(palette()));
    m_unsaved = TranscriptStyle::label(tr("Unsaved changes"), caption, QColor(0xff, 0x95, 0x00));
    footer->addWidget(m_words);
    footer->addStretch();
    footer->addWidget(m_unsaved);
    column->addLayout(footer);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("saveError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    m_error->setContentsMargins(padding, 0, padding, 8);
    m_error->hide();
    column->addWidget(m_error);
    buttons->setContentsMargins(padding, 0, padding, 0);
    column->addWidget(buttons);
    // The constructor's text was set before this connection, so the explicit call below gives the
    // first word count and button state.
    connect(m_text, &QPlainTextEdit::textChanged, this, &TranscriptEditorSheet::updateState);
    updateState();
}

// Compares whole texts rather than remembering that something was typed: adding a letter and
// deleting it again gives false. Without a transcript both sides are empty, which also gives
// false.
bool TranscriptEditorSheet::hasChanges() const
{
    const QString edited = m_text ? m_text->toPlainText() : QString();
    return edited != (m_original ? m_original->text : QString());
}

void TranscriptEditorSheet::save()
{
    if (!m_original || !m_document)
        return;
    // Works on a copy: after a failed save m_original still holds the loaded text, so hasChanges()
    // stays right and "Save" can be pressed again.
    TranscriptData updated = *m_original;
    updated.text = m_text->toPlainText();
    try {
        TranscriptStorage::shared().save(updated, m_document->id());
    } catch (const std::exception &) {
        // std::current_exception() has a value only while the exception is being handled, so the
        // text must be made inside this block.
        m_error->setText(errorDescription(std::current_exception()));
        m_error->show();
        return;
    }
    // Reached only when the storage did not throw, so the document never shows a text that failed
    // to be saved.
    m_document->transcript = updated;
    accept();
}

void TranscriptEditorSheet::updateState()
{
    const bool changed = hasChanges();
    m_words->setText(tr("%1 words").arg(wordCount(m_text->toPlainText())));
    m_unsaved->setVisible(changed);
    m_save->setEnabled(changed);
}

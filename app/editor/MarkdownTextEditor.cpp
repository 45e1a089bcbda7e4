/*
 * Keeps a text view in step with values set from outside, and writes what happens in the view back
 * as text and signals. Setters store a value and queue one update pass, which hands the stored
 * inputs to the view, applies pending edits, and then pushes the text and the selection. Edits and
 * caret moves in the view return through onTextEdited and onSelectionChanged, which refresh m_text
 * and m_selectedRange before they signal. m_rendering is set while this code itself writes to the
 * view, so the selections passed through on the way are not reported. Tables, charts, images and
 * equations live in the text as blocks, and a change made in their views becomes an undoable
 * replacement of block text.
 */
#include "app/editor/MarkdownTextEditor.h"

#include "app/editor/BlockViews.h"
#include "app/editor/EditorContainer.h"
#include "app/editor/GhostTextLabel.h"

#include "Equations/EquationAttachmentManager.h"
#include "Images/ImageAttachmentManager.h"
#include "Images/ImageCustomizationView.h"
#include "Images/ImagePointSize.h"
#include "InteractiveCharts/ChartAttachmentManager.h"
#include "Models/KVMLParser.h"
#include "Tables/TableAttachmentManager.h"
#include "platform/NotificationCenter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMetaMethod>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
// Fits a range into a text of the given size. With size 10, {8, 5} becomes {8, 2} and {20, 3}
// becomes {10, 0}.
TextRange clamped(const TextRange &range, qint64 size)
{
    // The location is limited first, so the upper bound for the length, size - location, cannot be
    // negative.
    const qint64 location = std::clamp<qint64>(range.location, 0, size);
    return {location, std::clamp<qint64>(range.length, 0, size - location)};
}

/// A blank line on each side keeps a new block apart from the paragraphs around it.
QString betweenBlankLines(const QString &blockText)
{
    return QStringLiteral("\n\n") + blockText + QStringLiteral("\n\n");
}

/// Where the selection goes when a block is written anew with a new length: a selection before the block
/// stays, one after it moves with the text; one touching the block becomes a caret at the start of the line
/// after it, never right after its closing mark, where typing would share the fence's line.
TextRange selectionAroundChangedBlock(const QString &text, const TextRange &block, qint64 newLength,
                                      const TextRange &selection)
{
    // A selection that ends exactly where the block starts counts as before it, so a caret just in
    // front of the block stays.
    if (selection.end() <= block.location)
        return selection;
    // With a block {10, 20} rewritten to length 15 the shift is -5, and a selection {40, 2} behind
    // it becomes {35, 2}.
    const qint64 shift = newLength - block.length;
    if (selection.location > block.end())
        return {selection.location + shift, selection.length};
    // The caret skips a line feed only if one follows the block. For the block {10, 20} rewritten
    // to length 15, with a line feed at 30, the caret lands at 10 + 15 + 1 = 26.
    const qint64 lineAfter = block.end() < text.size() && text[block.end()] == u'\n' ? 1 : 0;
    return {block.location + newLength + lineAfter, 0};
}
} // namespace

// The container, the ghost label and the block views are built from m_view. Members are
// initialised in the order the class declares them, whatever the order here, so m_view has to be
// declared before them.
MarkdownTextEditor::MarkdownTextEditor(QWidget *parent)
    : QWidget(parent)
    , m_view(new FolivoTextView)
    , m_container(new EditorContainer(m_view))
    , m_ghostLabel(new GhostTextLabel(m_view->viewport()))
    , m_blocks(new BlockViews(m_view))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    // Resizes and mouse presses of the text area arrive at the viewport, so eventFilter watches
    // that and not the view itself.
    m_view->viewport()->installEventFilter(this);
    connectView();
    connectBlockViews();
}

// Signals that concern text, selection or block insertion end in methods here; the others are
// passed on to this editor's own signals, so a user of the editor need not know the view.
void MarkdownTextEditor::connectView()
{
    connect(m_view, &FolivoTextView::textEdited, this, &MarkdownTextEditor::onTextEdited);
    // Both signals are needed: a caret can move without any selection, and a selection can change
    // while the caret stays. When both fire for one change, the second finds the range already
    // stored and reports nothing.
    connect(m_view, &QTextEdit::cursorPositionChanged, this, &MarkdownTextEditor::onSelectionChanged);
    connect(m_view, &QTextEdit::selectionChanged, this, &MarkdownTextEditor::onSelectionChanged);
    connect(m_view, &FolivoTextView::editDropped, this, &MarkdownTextEditor::editDropped);
    connect(m_view, &FolivoTextView::ghostTextAccepted, this, &MarkdownTextEditor::ghostTextAccepted);
    connect(m_view, &FolivoTextView::ghostTextDismissed, this,
            [] { NotificationCenter::defaultCenter().post(dismissGhostTextNotification); });
    connect(m_view, &FolivoTextView::suggestionAccepted, this, &MarkdownTextEditor::suggestionAccepted);
    connect(m_view, &FolivoTextView::suggestionDeclined, this, &MarkdownTextEditor::suggestionDeclined);
    connect(m_view, &FolivoTextView::diffClicked, this, &MarkdownTextEditor::diffClicked);
    connect(m_view, &FolivoTextView::toggleSuggestionsRequested, this, &MarkdownTextEditor::toggleSuggestionsRequested);
    connect(m_view, &FolivoTextView::insertTableRequested, this, &MarkdownTextEditor::insertTableBlock);
    connect(m_view, &FolivoTextView::insertChartRequested, this, &MarkdownTextEditor::insertChartBlock);
    connect(m_view, &FolivoTextView::insertEquationRequested, this, &MarkdownTextEditor::insertEquationBlock);
    connect(m_view, &FolivoTextView::insertImageRequested, this, &MarkdownTextEditor::chooseImageFile);
    connect(m_view, &FolivoTextView::takeNotesOnLinkRequested, this, &MarkdownTextEditor::takeNotesOnLinkRequested);
    connect(m_view, &FolivoTextView::citeLinkRequested, this, &MarkdownTextEditor::citeLinkRequested);
    connect(m_view, &FolivoTextView::zoomInRequested, this, &MarkdownTextEditor::zoomInRequested);
    connect(m_view, &FolivoTextView::zoomOutRequested, this, &MarkdownTextEditor::zoomOutRequested);
    connect(m_view, &FolivoTextView::resetZoomRequested, this, &MarkdownTextEditor::resetZoomRequested);
    connect(m_container, &EditorContainer::imageDropped, this, &MarkdownTextEditor::imageDropped);
    // The ghost label is placed in viewport coordinates, so it has to be placed again after each
    // scroll.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextEditor::positionGhostLabel);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextEditor::positionGhostLabel);
}

// The new text is stored and signalled at once, but the view gets it only in the next pass. A
// listener that hands the same text back ends at the comparison, so no loop arises.
void MarkdownTextEditor::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    scheduleUpdate();
    Q_EMIT textChanged(text);
}

// Unlike setText, this writes to the view immediately. m_text must then follow the view, or the
// next pushText would see a difference and put the old text back.
void MarkdownTextEditor::takeTextFromElsewhere(const QString &text)
{
    m_rendering = true;
    m_view->takeTextFromElsewhere(text);
    m_rendering = false;
    scheduleUpdate(); // the block views follow the text
    const QString taken = m_view->documentText();
    if (taken != m_text) {
        m_text = taken;
        Q_EMIT textChanged(m_text);
    }
    // The selection signals raised during the write were ignored, so the final selection is
    // reported once here, after m_text is current.
    onSelectionChanged();
}

// Without a range the view keeps the selection it has, and clearing the range raises no signal.
void MarkdownTextEditor::setSelectedRange(const std::optional<TextRange> &range)
{
    if (range == m_selectedRange)
        return;
    m_selectedRange = range;
    scheduleUpdate();
    if (range)
        Q_EMIT selectedRangeChanged(*range);
}

void MarkdownTextEditor::setGhostText(const QString &text)
{
    m_ghostText = text;
    scheduleUpdate();
}

void MarkdownTextEditor::setSuggestions(const QList<Suggestion> &suggestions)
{
    m_suggestions = suggestions;
    // handInputs passes the list on only when this flag is set, so passes queued for other reasons
    // leave the view's suggestions alone.
    m_marksChanged = true;
    scheduleUpdate();
}

void MarkdownTextEditor::setInlineDiffs(const QList<InlineDiff> &diffs)
{
    m_inlineDiffs = diffs;
    m_diffsChanged = true;
    scheduleUpdate();
}

void MarkdownTextEditor::setZoom(qreal zoom)
{
    m_zoom = zoom;
    scheduleUpdate();
}

void MarkdownTextEditor::setPendingDiffToApply(const std::optional<InlineDiff> &diff)
{
    // Only presence and id are compared: a diff with the same id but other content is stored
    // without a signal. The ids are read only when both diffs exist, because the first test has
    // already covered the case of just one.
    const bool changed = diff.has_value() != m_pendingDiff.has_value() || (diff && diff->id != m_pendingDiff->id);
    m_pendingDiff = diff;
    scheduleUpdate();
    if (changed)
        Q_EMIT pendingDiffToApplyChanged();
}

void MarkdownTextEditor::setPendingAIEdit(const std::optional<AIEditRequest> &edit)
{
    if (edit == m_pendingAIEdit)
        return;
    m_pendingAIEdit = edit;
    scheduleUpdate();
    Q_EMIT pendingAIEditChanged();
}

void MarkdownTextEditor::setSuggestionsDisabled(bool disabled)
{
    m_suggestionsDisabled = disabled;
    scheduleUpdate();
}

void MarkdownTextEditor::setGlobalSuggestionsEnabled(bool enabled)
{
    m_globalSuggestionsEnabled = enabled;
    scheduleUpdate();
}

// Several setters called in one turn of the event loop share a single pass.
void MarkdownTextEditor::scheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    // A pass run early by flushUpdate leaves nothing for the queued call to do.
    QMetaObject::invokeMethod(this, &MarkdownTextEditor::flushUpdate, Qt::QueuedConnection);
}

void MarkdownTextEditor::flushUpdate()
{
    if (m_updateQueued)
        runUpdatePass();
}

// The flag is cleared first, so an input set during the pass, as when a pending edit is cleared,
// queues another pass and is not lost. The block views come last because they are updated from the
// text and caret that the earlier steps leave behind.
void MarkdownTextEditor::runUpdatePass()
{
    m_updateQueued = false;
    handInputs();
    applyPendingDiff();
    applyPendingAIEdit();
    pushText();
    pushSelection();
    positionGhostLabel();
    m_blocks->update(m_view->documentText(), m_view->selection().location);
}

// Switches, zoom and ghost text are handed over in every pass, suggestions and diffs only after
// their setter was called.
void MarkdownTextEditor::handInputs()
{
    m_view->setSuggestionsDisabled(m_suggestionsDisabled);
    m_view->setGlobalSuggestionsEnabled(m_globalSuggestionsEnabled);
    m_view->setZoom(m_zoom);
    m_view->setGhostText(m_ghostText);
    if (m_marksChanged) {
        m_marksChanged = false;
        m_view->setSuggestions(m_suggestions);
    }
    // The diffs follow every keystroke; the view restyles only where they changed.
    if (m_diffsChanged) {
        m_diffsChanged = false;
        m_view->setInlineDiffs(m_inlineDiffs);
    }
}

void MarkdownTextEditor::applyPendingDiff()
{
    if (!m_pendingDiff)
        return;
    // A copy is taken because the signal below can reach code that changes m_pendingDiff while the
    // diff is still in use.
    const InlineDiff diff = *m_pendingDiff;
    const AIEditRequest edit{diff.id, diff.originalRange, diff.documentDiff.modifiedText, acceptChangeUndoName,
                             diff.documentDiff.originalText};
    // The view applies one id once, so a diff still pending at a later pass is not written again.
    if (m_view->applyEdit(edit))
        Q_EMIT diffApplied(diff);
    // The diff is cleared whether or not the view applied it, so a refused one is not tried again
    // in later passes.
    setPendingDiffToApply(std::nullopt);
}

void MarkdownTextEditor::applyPendingAIEdit()
{
    if (!m_pendingAIEdit || m_pendingAIEdit->id == m_lastAppliedAIEditId)
        return;
    const AIEditRequest edit = *m_pendingAIEdit;
    // The id is noted before the edit runs and whatever its result, so a request handed in again
    // with the same id is not applied twice in a row.
    m_lastAppliedAIEditId = edit.id;
    if (m_view->applyEdit(edit))
        Q_EMIT aiEditApplied();
    setPendingAIEdit(std::nullopt);
}

// Writes only when the view's text differs from m_text, so a text that came from the view is not
// set into it again.
void MarkdownTextEditor::pushText()
{
    if (m_view->documentText() == m_text)
        return;
    m_rendering = true;
    m_view->setDocumentText(m_text);
    // The view keeps its own line feeds; a text with other line endings comes back normalised.
    const QString normalised = m_view->documentText();
    // The wanted selection is limited to the text the view really holds, which can differ in
    // length from the one handed in. Without a wanted range, the view's selection after the write
    // is used.
    m_view->select(clamped(m_selectedRange.value_or(m_view->selection()), normalised.size()));
    m_rendering = false;
    // Taking over the normalised text makes the next comparison succeed; with the old m_text every
    // pass would write the text again.
    if (normalised != m_text) {
        m_text = normalised;
        Q_EMIT textChanged(m_text);
    }
    onSelectionChanged();
}

// The range is limited only for the view. m_selectedRange keeps the requested values, since
// m_rendering stops onSelectionChanged from storing the limited ones.
void MarkdownTextEditor::pushSelection()
{
    if (!m_selectedRange)
        return;
    const TextRange range = clamped(*m_selectedRange, m_view->documentText().size());
    if (range == m_view->selection())
        return;
    m_rendering = true;
    m_view->select(range);
    m_rendering = false;
}

// The label continues the text, so it shows only with a bare caret at the very end. The view must
// also hold m_text already, as between setText and the next pass the caret still belongs to the
// older text.
void MarkdownTextEditor::positionGhostLabel()
{
    const TextRange caret = m_view->selection();
    const bool shown = !m_ghostText.isEmpty() && caret.length == 0 && caret.location == m_text.size()
                       && m_view->documentText() == m_text;
    m_view->setGhostLabelVisible(shown);
    if (!shown) {
        m_ghostLabel->hide();
        return;
    }
    const qreal margin = m_view->document()->documentMargin();
    const QRect caretRect = m_view->cursorRect();
    QFont font = m_view->font();
    font.setPointSizeF(font.pointSizeF() * m_zoom);
    // In an unscrolled view 600 wide with a margin of 4, the label is 592 wide. A caret at x = 104
    // gives the offset 100, the distance from the left margin to the caret.
    const qreal width = m_view->viewport()->width() - 2 * margin;
    m_ghostLabel->setContent(m_ghostText, font, caretRect.left() - margin, width);
    // The label starts at the left margin and not at the caret; the offset passed above accounts
    // for the text already on the line.
    m_ghostLabel->move(int(margin) - m_view->horizontalScrollBar()->value(), caretRect.top());
    m_ghostLabel->show();
}

// An edit makes the ghost text stale, so it is cleared in the view at once, without waiting for
// the next pass.
void MarkdownTextEditor::onTextEdited(const QString &text)
{
    NotificationCenter::defaultCenter().post(dismissGhostTextNotification);
    m_ghostText.clear();
    m_view->setGhostText({});
    positionGhostLabel();
    scheduleUpdate(); // the block views follow the text
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged(text);
}

void MarkdownTextEditor::onSelectionChanged()
{
    if (m_rendering)
        return;
    const TextRange now = m_view->selection();
    positionGhostLabel();
    scheduleUpdate(); // an equation shows its source while the caret is in it
    if (m_selectedRange == now)
        return;
    // Storing the view's selection keeps the next pushSelection from moving the caret back to an
    // older range.
    m_selectedRange = now;
    Q_EMIT selectedRangeChanged(now);
}

// The tables signalled are parsed from the text after the insertion, so listeners get the whole
// current list and not just the new table.
void MarkdownTextEditor::insertTableBlock()
{
    insertBlock(TableAttachmentModel::withSize(3, 3).kvmlBlock(), insertTableUndoName);
    Q_EMIT tablesChanged(blocks().tables);
}

void MarkdownTextEditor::insertChartBlock()
{
    insertBlock(ChartAttachmentModel::sample().kvmlBlock(), insertChartUndoName);
    Q_EMIT chartsChanged(blocks().charts);
}

void MarkdownTextEditor::insertEquationBlock()
{
    insertBlock(EquationAttachmentModel::sampleBlock().kvmlText(), insertEquationUndoName);
    Q_EMIT equationsChanged(blocks().equations);
}

void MarkdownTextEditor::insertImageBlock(const ImageAttachmentModel &image, qint64 location)
{
    // A text set shortly before may still wait for its pass. Running it now makes the location
    // count in the text the view holds.
    flushUpdate();
    const qint64 at = std::clamp<qint64>(location, 0, m_view->documentText().size());
    m_view->replaceRange({at, 0}, {}, betweenBlankLines(image.kvmlBlock()), insertImageUndoName);
}

// The model is read from the current text and only its storage id is changed, so its other
// properties stay as written there. An id without an image in the text changes nothing.
void MarkdownTextEditor::setImageStorageId(const QUuid &id, const QString &storageId)
{
    flushUpdate();
    std::optional<ImageAttachmentModel> image = KVMLParser::image(id, m_view->documentText());
    if (!image)
        return;
    image->storageId = storageId;
    writeImage(id, *image);
}

// The block takes the place of the selected text; with a bare caret the replaced text is empty and
// the block is simply inserted.
void MarkdownTextEditor::insertBlock(const QString &blockText, const QString &undoName)
{
    const TextRange selected = m_view->selection();
    m_view->replaceRange(selected, m_view->documentText().mid(selected.location, selected.length),
                         betweenBlankLines(blockText), undoName);
}

ParseResult MarkdownTextEditor::blocks() const
{
    return KVMLParser::parse(m_view->documentText());
}

// open() returns at once, so the result arrives later through fileSelected. A cancelled dialog
// raises no such signal, and the dialog deletes itself either way.
void MarkdownTextEditor::chooseImageFile()
{
    auto *dialog = new QFileDialog(this, tr("Insert Image"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(tr("Images (*.png *.jpg *.jpeg *.gif *.tiff *.tif *.bmp *.heic *.webp)"));
    connect(dialog, &QFileDialog::fileSelected, this, &MarkdownTextEditor::insertImageFromFile);
    dialog->open();
}

// Inserts nothing itself: the picture goes out through imageDropped, the same signal a drop on the
// container raises. A file that cannot be opened or decoded is ignored.
void MarkdownTextEditor::insertImageFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    // The file's own bytes are sent, not a re-encoded picture; decoding served to check them and
    // to find the size.
    Q_EMIT imageDropped(bytes, ImagePointSize::of(image));
}

bool MarkdownTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        positionGhostLabel();
        schedulePlacement();
    }
    // A click into the text leaves the selected image.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress)
        m_blocks->images()->selectImage({});
    // The event is only observed, so the view still handles the resize or click itself.
    return QWidget::eventFilter(watched, event);
}

void MarkdownTextEditor::setPendingImages(const QHash<QString, QImage> &pictures)
{
    m_blocks->setPendingImages(pictures);
    scheduleUpdate();
}

void MarkdownTextEditor::completeImageLoad(const QString &imageId, const QImage &picture)
{
    m_blocks->images()->completeImageLoad(imageId, picture);
}

// For a change, KVMLParser produces the whole document with the new model in it, and writeBlock
// takes the one block out of that. Images go through writeImage, which can hold a change back
// during a resize.
void MarkdownTextEditor::connectBlockViews()
{
    TableAttachmentManager *tables = m_blocks->tables();
    connect(tables, &TableAttachmentManager::tableChanged, this,
            [this](const QUuid &id, const TableAttachmentModel &m) {
                writeBlock(id, KVMLParser::updateTable(m, m_view->documentText()), editTableUndoName);
            });
    connect(tables, &TableAttachmentManager::tableDeleted, this,
            [this](const QUuid &id) { removeBlock(id, deleteTableUndoName); });
    ChartAttachmentManager *charts = m_blocks->charts();
    connect(charts, &ChartAttachmentManager::chartChanged, this,
            [this](const QUuid &id, const ChartAttachmentModel &m) {
                writeBlock(id, KVMLParser::updateChart(m, m_view->documentText()), editChartUndoName);
            });
    connect(charts, &ChartAttachmentManager::chartDeleted, this,
            [this](const QUuid &id) { removeBlock(id, deleteChartUndoName); });
    ImageAttachmentManager *images = m_blocks->images();
    connect(images, &ImageAttachmentManager::imageChanged, this, &MarkdownTextEditor::writeImage);
    // A drag of a resize handle is one undo step: its steps are shown at once and written when it ends.
    connect(images, &ImageAttachmentManager::imageResizeStarted, this, [this] { m_imageResize.emplace(); });
    connect(images, &ImageAttachmentManager::imageResizeEnded, this, &MarkdownTextEditor::endImageResize);
    connect(images, &ImageAttachmentManager::imageDeleted, this,
            [this](const QUuid &id) { removeBlock(id, deleteImageUndoName); });
    connect(images, &ImageAttachmentManager::showImageCustomization, this, &MarkdownTextEditor::showImageCustomization);
    connect(images, &ImageAttachmentManager::loadImageRequested, this, &MarkdownTextEditor::loadImageRequested);
    EquationAttachmentManager *equations = m_blocks->equations();
    connect(equations, &EquationAttachmentManager::equationChanged, this,
            [this](const QUuid &id, const EquationAttachmentModel &m) {
                writeBlock(id, KVMLParser::updateEquation(m, m_view->documentText()), editEquationUndoName);
            });
    connect(equations, &EquationAttachmentManager::equationDeleted, this,
            [this](const QUuid &id) { removeBlock(id, deleteEquationUndoName); });

    // The views stay over their blocks when the text scrolls or is laid out anew.
    // A scroll that keeps the shown text in place moves no view on screen: the others follow in the next turn.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_view->isKeepingPlace())
            schedulePlacement();
        else
            m_blocks->place();
    });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_blocks, &BlockViews::place);
    // A layout pass can change the document size repeatedly, so the placement is queued and runs
    // once for all of these changes.
    connect(m_view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MarkdownTextEditor::schedulePlacement);
}

void MarkdownTextEditor::schedulePlacement()
{
    if (m_placementQueued)
        return;
    m_placementQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before placing, so a request made while the views move queues a
            // new placement.
            m_placementQueued = false;
            m_blocks->place();
        },
        Qt::QueuedConnection);
}

// changedText is the whole document and may differ from the view's text only inside the block with
// this id, because the block's new length is derived from the difference between the two sizes.
void MarkdownTextEditor::writeBlock(const QUuid &id, const QString &changedText, const QString &undoName)
{
    const QString text = m_view->documentText();
    const QList<BlockRange> blocks = KVMLParser::parse(text).blockRanges;
    const auto block = std::find_if(blocks.cbegin(), blocks.cend(), [&](const BlockRange &b) { return b.id == id; });
    // An unknown id or an unchanged text writes nothing, which also avoids an undo step without
    // effect.
    if (block == blocks.cend() || changedText == text)
        return;
    // The whole block is replaced, never only the part that changed: a change that shortens the block would
    // otherwise be a deletion inside it, which the block guard turns into the removal of the block.
    const qint64 length = block->range.length + changedText.size() - text.size();
    // For a text of 100 characters with the block at {40, 20} and a changed text of 93, the new
    // length is 20 + 93 - 100 = 13, so characters 40 to 52 of the changed text replace the old
    // block.
    m_view->replaceRange(block->range, text.mid(block->range.location, block->range.length),
                         changedText.mid(block->range.location, length), undoName,
                         selectionAroundChangedBlock(text, block->range, length, m_view->selection()));
}

void MarkdownTextEditor::writeImage(const QUuid &id, const ImageAttachmentModel &image)
{
    // m_imageResize holds a value exactly while a drag is under way. Each step overwrites the one
    // before, so only the last reaches the text.
    if (m_imageResize) {
        m_imageResize->lastStep = {id, image};
        return;
    }
    writeBlock(id, KVMLParser::updateImage(image, m_view->documentText()), editImageUndoName);
}

void MarkdownTextEditor::endImageResize()
{
    // The drag is emptied before the write; otherwise writeImage would store the step again
    // instead of writing it. A drag without steps, or an end without a start, writes nothing.
    const std::optional<ImageResizeDrag> drag = std::exchange(m_imageResize, std::nullopt);
    if (drag && drag->lastStep)
        writeImage(drag->lastStep->first, drag->lastStep->second);
}

void MarkdownTextEditor::removeBlock(const QUuid &id, const QString &undoName)
{
    const QString text = m_view->documentText();
    const QString changed = KVMLParser::removeBlock(id, text);
    if (changed == text)
        return;
    // The removal is the one stretch where the two texts differ.
    const auto prefix =
        std::mismatch(text.cbegin(), text.cend(), changed.cbegin(), changed.cend()).first - text.cbegin();
    qsizetype suffix = 0;
    // The limit keeps the common end from overlapping the common start. For "aaa" shortened to
    // "aa" the prefix is 2, so no suffix may be counted; without the limit it would be 2 and the
    // removed length 3 - 2 - 2 = -1.
    while (suffix < changed.size() - prefix
           && text.at(text.size() - 1 - suffix) == changed.at(changed.size() - 1 - suffix))
        ++suffix;
    // For "aXXb" shortened to "ab", prefix and suffix are both 1, which gives the range {1, 2},
    // the two characters to delete.
    const TextRange removed{prefix, text.size() - suffix - prefix};
    m_view->replaceRange(removed, text.mid(removed.location, removed.length), {}, undoName);
}

void MarkdownTextEditor::showImageCustomization(const QUuid &id, const ImageAttachmentModel &model)
{
    // The panel is placed beside the image's view, so without a view for this id none is opened.
    ImageAttachmentView *view = m_blocks->images()->imageViews().value(id);
    if (!view)
        return;
    // Both callbacks share this model, so the panel reads back its own latest change and not the
    // model it was opened with.
    auto box = std::make_shared<ImageAttachmentModel>(model);
    // A QPointer becomes null when its object is destroyed, so a late callback skips the manager
    // or the editor instead of using a dead pointer.
    QPointer<ImageAttachmentManager> images = m_blocks->images();
    QPointer<MarkdownTextEditor> editor = this;
    ImageModelBinding binding{[box] { return *box; },
                              [box, images, editor, id](const ImageAttachmentModel &changed) {
                                  *box = changed;
                                  if (images) {
                                      // The view is looked up by id at each change, since the one
                                      // found when the panel opened may no longer exist.
                                      if (ImageAttachmentView *shown = images->imageViews().value(id))
                                          shown->setImageModel(changed);
                                  }
                                  if (editor)
                                      editor->writeImage(id, changed);
                              }};
    // A popup closes when the user clicks outside it; its close button closes it too.
    auto *panel = new ImageCustomizationView(std::move(binding), this);
    panel->setWindowFlag(Qt::Popup);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFixedSize(ImageCustomizationView::panelSize);
    connect(panel, &ImageCustomizationView::dismissRequested, panel, &QWidget::close);
    const QRectF frame = view->imageFrame();
    // A popup is a window of its own and needs screen coordinates. The frame counts in the view's
    // parent, so the image's top right corner is mapped from there.
    panel->move(view->parentWidget()->mapToGlobal(QPoint(qRound(frame.right()), qRound(frame.top()))));
    panel->show();
}

// Qt calls this whenever something connects to one of the editor's signals. The flag allows a
// single forwarding connection; one per listener would raise the signal several times for each key
// press.
void MarkdownTextEditor::connectNotify(const QMetaMethod &signal)
{
    // The view takes Ctrl+K only once something here answers it; until then the key goes on to the window.
    if (signal == QMetaMethod::fromSignal(&MarkdownTextEditor::inlineAIRequested) && !m_inlineAIForwarded) {
        m_inlineAIForwarded = true;
        connect(m_view, &FolivoTextView::inlineAIRequested, this, &MarkdownTextEditor::inlineAIRequested);
    }
    QWidget::connectNotify(signal);
}

#pragma once

#include "app/editor/AIEditRequest.h"
#include "app/editor/FolivoTextView.h"
#include "app/import-export/CitationFormat.h"
#include "app/suggestions/Suggestion.h"

#include "Models/ParseResult.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class BlockViews;
class EditorContainer;
class GhostTextLabel;

/// The document text editor as the editor screen uses it. The screen sets its inputs (the text and the
/// selection it holds, the completion, suggestions, inline diffs and pending edits); the editor reports what
/// the user does through its signals, and writes the text and the selection back as the user changes them.
///
/// Inputs are taken in one update pass per event-loop turn, with the values they have by then: a value set and
/// set back within one turn changes nothing, and a pending edit is written into the text once.
class MarkdownTextEditor : public QWidget
{
    Q_OBJECT

public:
    static inline const QString acceptChangeUndoName = QStringLiteral("Accept Change");
    static inline const QString insertTableUndoName = QStringLiteral("Insert Table");
    static inline const QString insertChartUndoName = QStringLiteral("Insert Chart");
    static inline const QString insertEquationUndoName = QStringLiteral("Insert Equation");
    static inline const QString editTableUndoName = QStringLiteral("Edit Table");
    static inline const QString deleteTableUndoName = QStringLiteral("Delete Table");
    static inline const QString editChartUndoName = QStringLiteral("Edit Chart");
    static inline const QString deleteChartUndoName = QStringLiteral("Delete Chart");
    static inline const QString insertImageUndoName = QStringLiteral("Insert Image");
    static inline const QString editImageUndoName = QStringLiteral("Edit Image");
    static inline const QString deleteImageUndoName = QStringLiteral("Delete Image");
    static inline const QString editEquationUndoName = QStringLiteral("Edit Equation");
    static inline const QString deleteEquationUndoName = QStringLiteral("Delete Equation");
    /// Posted with no object whenever the user changes the text or presses Escape over a completion.
    static inline const QString dismissGhostTextNotification = QStringLiteral("DismissGhostText");

    explicit MarkdownTextEditor(QWidget *parent = nullptr);

    FolivoTextView *textView() const { return m_view; }
    /// The views of the text's tables, charts, images and equations.
    BlockViews *blockViews() const { return m_blocks; }

    /// The document text, "\n" between lines; the editor writes it after each change the user makes.
    QString text() const { return m_text; }
    void setText(const QString &text);
    /// Takes a text written elsewhere at once, as one change between the texts that keeps the selection and
    /// the passage in view with the text around them and drops the undo history before it; reported through
    /// textChanged (and selectedRangeChanged when the selection moved).
    void takeTextFromElsewhere(const QString &text);
    /// The selection; the editor writes it after each selection change.
    std::optional<TextRange> selectedRange() const { return m_selectedRange; }
    void setSelectedRange(const std::optional<TextRange> &range);
    /// The completion to show after the caret; empty when none.
    void setGhostText(const QString &text);
    void setSuggestions(const QList<Suggestion> &suggestions);
    void setInlineDiffs(const QList<InlineDiff> &diffs);
    void setZoom(qreal zoom);
    /// An accepted inline diff to write into the text as one undo step; the editor sets it back to none.
    std::optional<InlineDiff> pendingDiffToApply() const { return m_pendingDiff; }
    void setPendingDiffToApply(const std::optional<InlineDiff> &diff);
    /// An inline AI edit to write into the text as one undo step; the editor sets it back to none.
    std::optional<AIEditRequest> pendingAIEdit() const { return m_pendingAIEdit; }
    void setPendingAIEdit(const std::optional<AIEditRequest> &edit);
    /// Pictures of image blocks held only in memory (such as one still uploading), by image id: their views show
    /// them without asking for them.
    void setPendingImages(const QHash<QString, QImage> &pictures);
    /// Answers loadImageRequested: the picture of the image id, or a null image when it could not be loaded.
    void completeImageLoad(const QString &imageId, const QImage &picture);
    /// The document's own suggestion switch, shown in the context menu.
    void setSuggestionsDisabled(bool disabled);
    /// The user's global suggestion preference; the menu offers suggestion items only when it is on.
    void setGlobalSuggestionsEnabled(bool enabled);

    /// Inserts a new block of the kind in place of the selection, between blank lines, and reports the
    /// document's blocks of that kind.
    void insertTableBlock();
    void insertChartBlock();
    void insertEquationBlock();
    /// Asks for an image file; a chosen image is reported through imageDropped.
    void chooseImageFile();
    /// Writes the image block into the text at the location (clamped to the text), between blank lines, as one
    /// undo step.
    void insertImageBlock(const ImageAttachmentModel &image, qint64 location);
    /// Gives the image block with the model's id, as it now stands in the text, the model's storage id; nothing
    /// when the text holds no such block.
    void setImageStorageId(const QUuid &id, const QString &storageId);
    /// Reads an image file and reports it through imageDropped; a file that cannot be read or is no image is
    /// ignored.
    void insertImageFromFile(const QString &path);

Q_SIGNALS:
    void textChanged(const QString &text);
    void selectedRangeChanged(const TextRange &range);
    void pendingDiffToApplyChanged();
    void pendingAIEditChanged();
    /// The blocks of a kind after a block of that kind was inserted.
    void tablesChanged(const QList<TableAttachmentModel> &tables);
    void chartsChanged(const QList<ChartAttachmentModel> &charts);
    void equationsChanged(const QList<EquationAttachmentModel> &equations);

    void inlineAIRequested();
    /// The completion was inserted into the text.
    void ghostTextAccepted();
    void suggestionAccepted(const Suggestion &suggestion);
    void suggestionDeclined(const Suggestion &suggestion);
    void diffClicked(const InlineDiff &diff);
    void diffApplied(const InlineDiff &diff);
    void aiEditApplied();
    /// A pending edit could not be written because its text is gone; the reason is for the user.
    void editDropped(const QString &reason);
    void toggleSuggestionsRequested();
    void imageDropped(const QByteArray &bytes, const QSizeF &size);
    /// The view of an image block waits for its picture; answer with completeImageLoad.
    void loadImageRequested(const QString &imageId);
    void takeNotesOnLinkRequested(const QString &url, const TextRange &range);
    void citeLinkRequested(const QString &url, const TextRange &range, CitationFormat format);
    void zoomInRequested();
    void zoomOutRequested();
    void resetZoomRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;

private:
    /// A resize drag of an image block under way: the last size it reached, not yet written.
    struct ImageResizeDrag
    {
        std::optional<std::pair<QUuid, ImageAttachmentModel>> lastStep;
    };

    void connectView();
    void scheduleUpdate();
    void runUpdatePass();
    /// Runs a waiting update pass now, so that an edit made from outside meets the text the inputs hold.
    void flushUpdate();
    void handInputs();
    void applyPendingDiff();
    void applyPendingAIEdit();
    void pushText();
    void pushSelection();
    void positionGhostLabel();
    void onTextEdited(const QString &text);
    void onSelectionChanged();
    void insertBlock(const QString &blockText, const QString &undoName);
    void connectBlockViews();
    /// Writes a block view's change into the text as one undo step: the text made by the change, which differs
    /// from the current one only in and around the block with the id.
    void writeBlock(const QUuid &id, const QString &changedText, const QString &undoName);
    void writeImage(const QUuid &id, const ImageAttachmentModel &image);
    void endImageResize();
    void removeBlock(const QUuid &id, const QString &undoName);
    void showImageCustomization(const QUuid &id, const ImageAttachmentModel &model);
    void schedulePlacement();
    ParseResult blocks() const;

    FolivoTextView *m_view;
    EditorContainer *m_container;
    GhostTextLabel *m_ghostLabel;
    BlockViews *m_blocks;

    QString m_text;
    std::optional<TextRange> m_selectedRange;
    QString m_ghostText;
    QList<Suggestion> m_suggestions;
    QList<InlineDiff> m_inlineDiffs;
    qreal m_zoom = 1.0;
    bool m_suggestionsDisabled = false;
    bool m_globalSuggestionsEnabled = true;
    /// The suggestions changed since the last pass handed them to the view.
    bool m_marksChanged = false;
    /// The inline diffs changed since the last pass handed them to the view.
    bool m_diffsChanged = false;
    std::optional<InlineDiff> m_pendingDiff;
    std::optional<AIEditRequest> m_pendingAIEdit;
    std::optional<QUuid> m_lastAppliedAIEditId;

    bool m_updateQueued = false;
    bool m_placementQueued = false;
    std::optional<ImageResizeDrag> m_imageResize;
    /// Whether the view's Ctrl+K is handed on as inlineAIRequested (once something listens to it).
    bool m_inlineAIForwarded = false;
    /// Set while the update pass changes the view's text or selection, whose signals then are not the user's.
    bool m_rendering = false;
};

#pragma once

#include "app/editor/AIEditRequest.h"
#include "app/editor/BlockMarkIndex.h"
#include "app/editor/EditPipeline.h"
#include "app/editor/EditorMenuItems.h"
#include "app/editor/InlineMathViews.h"
#include "app/editor/MarkdownStyler.h"
#include "app/editor/PipelineTextView.h"
#include "app/editor/SuggestionCardController.h"
#include "app/import-export/CitationFormat.h"

#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <optional>

class EditorTextLayout;
class QMenu;
class QTimer;

/// The editor's text view: markdown text styled live, whose every change, typed or made by the app, goes
/// through one edit pipeline with named undo steps.
class FolivoTextView : public PipelineTextView
{
    Q_OBJECT
    Q_PROPERTY(QString documentText READ documentText WRITE setDocumentText NOTIFY documentTextChanged)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QString ghostText READ ghostText WRITE setGhostText NOTIFY ghostTextChanged)
    Q_PROPERTY(bool suggestionsDisabled READ suggestionsDisabled WRITE setSuggestionsDisabled NOTIFY
                   suggestionsDisabledChanged)
    Q_PROPERTY(bool globalSuggestionsEnabled READ globalSuggestionsEnabled WRITE setGlobalSuggestionsEnabled NOTIFY
                   globalSuggestionsEnabledChanged)

public:
    static inline const QString deleteUndoName = QStringLiteral("Delete");
    static inline const QString acceptCompletionUndoName = QStringLiteral("Accept Completion");

    explicit FolivoTextView(QWidget *parent = nullptr);

    /// The markdown text, "\n" between lines, in UTF-16 positions.
    QString documentText() const { return pipeline()->text(); }
    /// Replaces the whole text from outside (line endings made "\n"); the undo history starts afresh.
    void setDocumentText(const QString &text);
    /// Takes a text written elsewhere (line endings made "\n") as one change between the two texts: the
    /// selection and the passage in view stay with the text around them, only the changed stretch is
    /// restyled, and the undo history before it is dropped. Reported as documentTextChanged, not as an edit.
    void takeTextFromElsewhere(const QString &text);
    qreal zoom() const { return m_zoom; }
    /// Sets the zoom level and restyles the text in place.
    void setZoom(qreal zoom);
    /// Keeps the pixels at the view's top free of text, for a strip laid over them.
    void setTopInset(int pixels);
    /// The completion held for the caret; empty when none.
    QString ghostText() const { return m_ghostText; }
    void setGhostText(const QString &text);
    /// Whether the label showing the completion is on screen; Tab accepts the completion only then.
    void setGhostLabelVisible(bool visible) { m_ghostLabelVisible = visible; }
    /// Whether the card of a writing suggestion is open; Escape closes it first.
    void setSuggestionCardShown(bool shown) { m_suggestionCardShown = shown; }
    /// The writing suggestions to mark; restyles the text.
    void setSuggestions(const QList<Suggestion> &suggestions);
    const QList<Suggestion> &suggestions() const { return m_suggestions; }
    /// The pending inline diffs to strike through; restyles the text.
    void setInlineDiffs(const QList<InlineDiff> &diffs);
    /// The heights the table views took, by table id; the table blocks are restyled to reserve them.
    void setTableHeights(const QHash<QUuid, qreal> &heights);
    const QHash<QUuid, qreal> &tableHeights() const { return m_tableHeights; }

    /// The selection as a range.
    TextRange selection() const { return pipeline()->selection(); }
    /// Selects the range.
    void select(const TextRange &range) { pipeline()->select(range); }

    /// Replaces a range that should hold the expected text as one named undo step. When the text has moved,
    /// its nearest occurrence is replaced; when it is gone the change is dropped and editDropped says why.
    /// Returns whether the text changed. The selection afterwards is the given one, or else a caret right
    /// after the replacement.
    bool replaceRange(const TextRange &range, const QString &expectedText, const QString &replacement,
                      const QString &undoName, std::optional<TextRange> selectionAfter = {});
    /// Applies a programmatic edit once per id; returns whether the text changed.
    bool applyEdit(const AIEditRequest &edit);
    /// Inserts the completion in place of the selection as "Accept Completion"; returns whether it did.
    bool acceptGhostText();
    /// Wraps the selection in the marker or takes the marker away, as one named undo step.
    void toggleFormatting(const QString &marker);

    /// The point of the viewport where the view of a block starting at the location goes: the text's left inset
    /// and the top of the line that holds the location (of its paragraph while the paragraph waits for its layout).
    QPoint blockViewOrigin(qint64 location) const;
    /// The bounding rectangle of the parts of lines that a range's characters take, in viewport coordinates.
    QRectF viewportRectOf(const TextRange &range) const;

    /// The inline formulas of the text and the views that draw them.
    InlineMathViews *inlineMath() const { return m_inlineMath; }
    /// Renders the inline formulas through the renderer (the shared one by default) and restyles the text. The
    /// caller keeps the renderer alive as long as it is set.
    void setInlineMathRenderer(InlineMathRenderer *renderer);

    // Writing suggestions, inline diffs, image drags and the context menu.

    static inline const QString acceptSuggestionUndoName = QStringLiteral("Accept Suggestion");
    /// Posted on the default notification centre by the menu's "Analyze Writing".
    static inline const QString analysisNotification = QStringLiteral("TriggerSuggestionAnalysis");

    bool suggestionsDisabled() const { return m_suggestionsDisabled; }
    /// Whether suggestions are off for this document; the menu's switch then reads "Enable Suggestions".
    void setSuggestionsDisabled(bool disabled);
    bool globalSuggestionsEnabled() const { return m_globalSuggestionsEnabled; }
    /// Whether suggestions are on in the user's settings; only then does the menu offer its suggestion items.
    void setGlobalSuggestionsEnabled(bool enabled);
    const LinkItemsState &linkItems() const { return m_linkItems; }
    /// Whether the menu's link items can be chosen now, and why not; read when the menu opens.
    void setLinkItems(const LinkItemsState &state) { m_linkItems = state; }
    const QList<InlineDiff> &inlineDiffs() const { return m_inlineDiffs; }
    /// The widget that takes image drags, held weakly; image drags are refused once it is gone.
    void setImageDropHandler(QWidget *handler) { m_imageDropHandler = handler; }
    QWidget *imageDropHandler() const { return m_imageDropHandler; }
    /// The card of the suggestion under the pointer.
    SuggestionCardController *suggestionCard() const { return m_suggestionCard; }
    /// Closes the suggestion card at once.
    void closeSuggestionPopover();
    /// Replaces the marked passage with the suggestion's replacement as one undo step "Accept Suggestion",
    /// the caret right after the replacement. Without an original text and a replacement nothing changes.
    /// Returns whether the text changed.
    bool acceptSuggestion(const SuggestionMarkHit &mark);
    /// The same for the first occurrence of the suggestion's original text, in any letter case.
    bool acceptSuggestion(const Suggestion &suggestion);
    /// The index of the character under a point of the viewport: the nearest one on the line at that height,
    /// the line's end past its last character (the text's length past the end of the text).
    qint64 characterIndexAt(const QPoint &viewportPoint) const;
    /// Whether the whole text is styled and laid out, no slice of a long text waiting.
    bool isSettled() const;
    /// Whether the view is scrolling only to keep the text it shows in its place on screen, while paragraphs above it
    /// take their heights: what is shown does not move.
    bool isKeepingPlace() const { return m_keepingPlace || m_placeKeepers > 0; }
    /// How long a turn of the event loop may lay out more of a long text after its first view (at least a paragraph).
    void setLayoutSliceTime(qint64 nanoseconds) { m_layoutSliceTime = nanoseconds; }

    /// The context menu for a point of the viewport: the editor's own items, then the standard ones, whose undo
    /// and redo act on the view's undo history. The caller owns the menu.
    QMenu *buildContextMenu(const QPoint &viewportPoint);

Q_SIGNALS:
    /// The text changed (by typing, by the app or by undo), never for a change that leaves it as it was.
    void documentTextChanged(const QString &text);
    /// The text changed other than by setDocumentText.
    void textEdited(const QString &text);
    void zoomChanged(qreal zoom);
    void ghostTextChanged(const QString &text);
    /// The completion was inserted.
    void ghostTextAccepted();
    /// Escape asked to drop the completion.
    void ghostTextDismissed();
    /// Escape asked to close the suggestion card.
    void suggestionCardCloseRequested();
    void inlineAIRequested();
    void zoomInRequested();
    void zoomOutRequested();
    void resetZoomRequested();
    /// A programmatic edit was dropped, with the user-facing reason.
    void editDropped(const QString &reason);

    void suggestionsDisabledChanged(bool disabled);
    void globalSuggestionsEnabledChanged(bool enabled);
    /// A suggestion was accepted from its card or the menu (also when its text could not be replaced).
    void suggestionAccepted(const Suggestion &suggestion);
    void suggestionDeclined(const Suggestion &suggestion);
    /// A click on the struck-through text of a pending inline diff.
    void diffClicked(const InlineDiff &diff);
    void toggleSuggestionsRequested();
    void insertTableRequested();
    void insertChartRequested();
    void insertImageRequested();
    void insertEquationRequested();
    /// Every mouse press: image blocks lose their selection.
    void deselectImagesRequested();
    /// The context menu opened on a link, offering the link items.
    void linkMenuOpened();
    void takeNotesOnLinkRequested(const QString &url, const TextRange &range);
    void citeLinkRequested(const QString &url, const TextRange &range, CitationFormat format);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    /// Lays the text out with the editor's own layout.
    void useEditorLayout();
    EditorTextLayout *editorLayout() const;
    /// Where the shown text is: the first paragraph in view that is laid out (else the first in view), and how far
    /// below its top the view starts.
    struct Place
    {
        int paragraph = 0;
        qreal offset = 0;
    };
    Place shownPlace() const;
    /// Notes where the shown text is, before the paragraphs above it take new heights; nested.
    void startKeepingPlace();
    /// Scrolls so that the shown text is where it was on screen, moving nothing there.
    void stopKeepingPlace();
    /// Styles and lays out the waiting paragraphs that the view shows, keeping its place; returns whether any waited.
    bool layOutShownText();
    /// Styles the next stretch waiting for its styling, then lays out more of the text up to it.
    void layOutSlice();
    /// Styles a long opened text where a view shows it first, at its start, its end and the selection; the rest
    /// waits for the slices.
    void styleEnds(const TextEdit &made, const TextRange &selected);
    /// Styles what waits for its styling in the range; returns whether anything did.
    bool styleWaiting(const TextRange &range);
    /// Takes the range out of the stretches waiting for their styling.
    void markStyled(const TextRange &range);
    /// The width the vertical scroll bar takes from the viewport when it shows.
    int scrollBarExtent() const;
    /// The page's width for a text whose document is that high, once the scroll bar has come or gone for it.
    qreal pageWidthFor(qreal documentHeight) const;
    bool handleKeyEquivalent(QKeyEvent *event);
    bool handlePlainKey(QKeyEvent *event);
    /// Restyles what the edit changed, before the edit is laid out.
    void onReplaced(const QString &before, const TextEdit &made);
    void onChanged(const QString &before, const TextEdit &made);
    void onSelectionChanged();
    bool isStyling() const override { return m_styling; }
    StyleContext styleContext() const;
    /// Sets the formats of a stretch of the text after the edit made since the last styling (none for a caret
    /// move); returns false when there is nothing to restyle.
    bool restyleFormats(const TextRange &range, const TextEdit &edit);
    /// Restyles a stretch of the text and places the formulas' views.
    void restyle(const TextRange &range);
    void restyleAll();
    /// Shows the styling of a stretch, inline formulas included.
    void showStyled(const StyledText &styled, const TextRange &range);
    /// Restyles the formulas that hold the TeX, whose image is now ready.
    void onInlineMathImageReady(const QString &latex);
    void applySpans(const QList<StyleSpan> &spans, const TextRange &range);

    void setUpPointerHandling();
    void updateHoveredSuggestion(const QPoint &viewportPoint);
    /// The character format at an index and the range of the fragment holding it.
    std::pair<QTextCharFormat, TextRange> fragmentAt(qint64 index) const;
    /// The longest range around the index whose characters carry the same value of the property.
    TextRange propertyRun(qint64 index, int property) const;
    std::optional<SuggestionMarkHit> suggestionMarkAt(qint64 index) const;
    std::optional<InlineDiff> diffAt(qint64 index) const;
    std::optional<LinkMenuInfo> linkAt(qint64 index) const;
    /// The bounding rectangle of a range's characters, in global coordinates.
    QRect globalRectOf(const TextRange &range) const;
    QPointF scrollOffset() const;
    /// A cursor at the position, held to the text.
    QTextCursor cursorAt(int position) const;
    /// Hands an image drag to the image drop handler; returns false for other drags.
    bool routeImageDrag(QDropEvent *event);
    void runMenuAction(const EditorMenuItem &item, const EditorMenuContext &context,
                       const std::optional<SuggestionMarkHit> &mark);

    qreal m_zoom = 1.0;
    QString m_ghostText;
    bool m_ghostLabelVisible = false;
    bool m_suggestionCardShown = false;
    QList<Suggestion> m_suggestions;
    QList<InlineDiff> m_inlineDiffs;
    QHash<QUuid, qreal> m_tableHeights;
    /// The text being pushed by setDocumentText; its own change is no edit. Cleared right after the push.
    std::optional<QString> m_lastProgrammaticText;
    QSet<QUuid> m_appliedEditIds;
    /// The selection the styling last showed the markers of.
    TextRange m_styledSelection;
    /// The text's block marks, followed edit by edit so that a keystroke does not search the whole text.
    BlockMarkIndex m_marks;
    bool m_styling = false;
    InlineMathViews *m_inlineMath;
    /// The stretches of the text not styled yet, in order: a long opened text is styled where it is shown first and
    /// in slices after.
    QList<TextRange> m_unstyled;
    /// How much of a long text's start and end its open styles at once, and a slice at a time after.
    static constexpr qint64 styledAtOpen = 10'000;
    static constexpr qint64 styledAtATime = 2'000;
    /// Styles and lays out the rest of a long text after its first view, a slice a turn.
    QTimer *m_layoutSlices;
    qint64 m_layoutSliceTime = 8'000'000;
    /// How deep the layout is in laying out waiting paragraphs, and where the view was when it began.
    int m_placeKeepers = 0;
    Place m_keptPlace;
    bool m_keepingPlace = false;

    bool m_suggestionsDisabled = false;
    bool m_globalSuggestionsEnabled = true;
    LinkItemsState m_linkItems;
    QPointer<QWidget> m_imageDropHandler;
    SuggestionCardController *m_suggestionCard = nullptr;
};

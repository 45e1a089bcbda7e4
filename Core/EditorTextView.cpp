/*
 * Applies style and size commands to rich text, at the caret through the typing format and over a
 * selection through changeRuns, which works out each run's change from that run's own format.
 * Commands arrive as notifications, are checked for owner and argument type, and end in applyStyle
 * or changeFontSize. Caret and selection signals meet in onSelectionMoved, which drops repeats,
 * reports the size and posts deselectImages. The reported size is read at once but stored and
 * signalled on a later turn of the event loop. m_settingText tells setRichText's changes from
 * other edits.
 */
#include "Core/EditorTextView.h"

#include "ImageDrops/DropEvents.h"
#include "Models/ResourcelessDocument.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QDropEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <tuple>

namespace {

/// The point size a format gives its characters; a format without one takes its font's.
double pointSize(const QTextCharFormat &format)
{
    if (format.fontPointSize() > 0)
        return format.fontPointSize();
    const double fontSize = format.font().pointSizeF();
    return fontSize > 0 ? fontSize : EditorTextView::defaultPointSize;
}

double changedSize(double size, bool larger)
{
    // Sizes move by one point and stop at 1: 14 grows to 15, while 1.5 shrinks to 1, not 0.5.
    return larger ? size + 1 : std::max(size - 1, 1.0);
}

bool hasTrait(const QTextCharFormat &format, TextStyle style)
{
    return style == TextStyle::bold ? format.font().bold() : format.fontItalic();
}

/// The format that gives a run the trait when it has none and takes it away when it has it.
QTextCharFormat toggledTrait(const QTextCharFormat &format, TextStyle style)
{
    // Only the one property is set, so the merge leaves the run's size, family and other traits
    // alone.
    QTextCharFormat change;
    const bool on = !hasTrait(format, style);
    if (style == TextStyle::bold)
        change.setFontWeight(on ? QFont::Bold : QFont::Normal);
    else
        change.setFontItalic(on);
    return change;
}

/// Merges into each format run between start and end the change made from that run's own format, as one undo
/// step.
template <typename Change>
void changeRuns(QTextDocument *document, int start, int end, Change change)
{
    // The runs are gathered before any is changed, because merging formats can split or join
    // fragments under the iterator.
    QList<std::tuple<int, int, QTextCharFormat>> runs;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Each fragment is clipped to the range: for 3 to 8, fragments covering 0 to 5 and 5
            // to 15 give the runs 3 to 5 and 5 to 8.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                runs.append({from, to, fragment.charFormat()});
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const auto &[from, to, format] : runs) {
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(change(format));
    }
    cursor.endEditBlock();
}

Qt::Alignment alignmentOf(TextStyle style)
{
    switch (style) {
    case TextStyle::alignCenter:
        return Qt::AlignHCenter;
    case TextStyle::alignRight:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

EditorTextView::EditorTextView(QObject *viewModel, const QFont &font, QWidget *parent)
    : QTextEdit(parent), m_viewModel(viewModel)
{
    // Rich text must not make the editor read the files it names.
    setDocument(new ResourcelessDocument(this));
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setFont(font);
    QTextCharFormat typing;
    typing.setFont(font);
    // pointSizeF is -1 for a font sized in pixels, so the default size is used then.
    typing.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : defaultPointSize);
    setCurrentCharFormat(typing);
    m_currentFontSize = typing.fontPointSize();

    auto &center = NotificationCenter::defaultCenter();
    center.observe(RichTextNotifications::applyTextStyle, this,
                   [this](const Notification &notification) { onApplyTextStyle(notification); });
    center.observe(RichTextNotifications::changeTextFontSize, this,
                   [this](const Notification &notification) { onChangeTextFontSize(notification); });
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            Q_EMIT richTextEdited();
    });
    // One move can emit both signals; the handler compares positions so that it acts once.
    connect(this, &QTextEdit::cursorPositionChanged, this, &EditorTextView::onSelectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &EditorTextView::onSelectionMoved);
    // The editor is not on screen during construction, so focus is taken on a later turn, and only
    // if it is visible by then.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            setFocus();
    });
}

QFont EditorTextView::defaultFont()
{
    QFont font;
    font.setPointSizeF(defaultPointSize);
    return font;
}

QTextDocumentFragment EditorTextView::richText() const
{
    return QTextDocumentFragment(document());
}

void EditorTextView::setRichText(const QTextDocumentFragment &text)
{
    // Comparing the HTML covers text and formats; equal content leaves the caret and undo history
    // untouched.
    if (richText().toHtml() == text.toHtml())
        return;
    // The insertion emits textChanged, and the flag keeps richTextEdited from reporting it as a
    // user's edit.
    m_settingText = true;
    // Replacing through a cursor keeps the undo history, which QTextEdit::setHtml would clear.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertFragment(text);
    m_settingText = false;
}

void EditorTextView::applyStyle(TextStyle style)
{
    const QTextCursor cursor = textCursor();
    switch (style) {
    case TextStyle::bold:
    case TextStyle::italic:
        // Bold and italic flip run by run: a selection of bold "ab" and plain "cd" becomes plain
        // "ab" and bold "cd".
        if (cursor.hasSelection())
            toggleSelectionTrait(style);
        else
            toggleTypingTrait(style);
        return;
    case TextStyle::underline: {
        if (!cursor.hasSelection()) {
            QTextCharFormat typing = currentCharFormat();
            typing.setFontUnderline(!typing.fontUnderline());
            setCurrentCharFormat(typing);
            return;
        }
        // The first selected character decides for the whole selection.
        QTextCursor first(document());
        // charFormat describes the character before the cursor, so for a selection starting at 4
        // the cursor goes to 5.
        first.setPosition(cursor.selectionStart() + 1);
        const bool underline = !first.charFormat().fontUnderline();
        changeRuns(document(), cursor.selectionStart(), cursor.selectionEnd(), [underline](const QTextCharFormat &) {
            QTextCharFormat change;
            change.setFontUnderline(underline);
            return change;
        });
        return;
    }
    case TextStyle::alignLeft:
    case TextStyle::alignCenter:
    case TextStyle::alignRight:
        alignParagraphs(alignmentOf(style));
        return;
    }
}

void EditorTextView::changeFontSize(bool larger)
{
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        // Each run grows from its own size, so a selection with 12 and 20 points becomes 13 and
        // 21.
        changeRuns(document(), cursor.selectionStart(), cursor.selectionEnd(), [larger](const QTextCharFormat &format) {
            QTextCharFormat change;
            change.setFontPointSize(changedSize(pointSize(format), larger));
            return change;
        });
    } else {
        QTextCharFormat typing = currentCharFormat();
        typing.setFontPointSize(changedSize(pointSize(typing), larger));
        setCurrentCharFormat(typing);
    }
    // A size change need not move the caret, and onSelectionMoved ignores a selection that has not
    // moved, so the new size is reported from here.
    updateCurrentFontSize();
}

void EditorTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!routeImageDrag(event))
        QTextEdit::dragEnterEvent(event);
}

void EditorTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!routeImageDrag(event))
        QTextEdit::dragMoveEvent(event);
}

void EditorTextView::dropEvent(QDropEvent *event)
{
    if (!routeImageDrag(event))
        QTextEdit::dropEvent(event);
}

bool EditorTextView::isOwnNotification(const Notification &notification) const
{
    // A command reaches only the editor of the view model that posted it, so Bold in one window never changes
    // another document; an editor without a view model takes commands posted without one.
    return notification.object.data() == m_viewModel.data();
}

void EditorTextView::onApplyTextStyle(const Notification &notification)
{
    const QVariant style = notification.userInfo.value(RichTextNotifications::styleKey);
    // A missing or wrongly typed argument has another meta type, and the command is ignored.
    if (!isOwnNotification(notification) || style.metaType() != QMetaType::fromType<TextStyle>())
        return;
    applyStyle(style.value<TextStyle>());
}

void EditorTextView::onChangeTextFontSize(const Notification &notification)
{
    const QVariant larger = notification.userInfo.value(RichTextNotifications::largerKey);
    if (!isOwnNotification(notification) || larger.metaType() != QMetaType::fromType<bool>())
        return;
    changeFontSize(larger.toBool());
}

void EditorTextView::onSelectionMoved()
{
    const QTextCursor cursor = textCursor();
    // Both ends are compared, since the anchor can change while the position stays. The initial -1
    // values let the first signal through.
    if (cursor.anchor() == m_lastAnchor && cursor.position() == m_lastPosition)
        return;
    // Stored before the post, so a nested signal for the same selection returns at the check
    // above.
    m_lastAnchor = cursor.anchor();
    m_lastPosition = cursor.position();
    updateCurrentFontSize();
    Log::line(QStringLiteral("[RichTextEditor] textViewDidChangeSelection - posting deselectImages notification"));
    NotificationCenter::defaultCenter().post(RichTextNotifications::deselectImages, m_viewModel);
}

void EditorTextView::updateCurrentFontSize()
{
    const QTextCursor cursor = textCursor();
    QTextCharFormat format = currentCharFormat();
    if (cursor.hasSelection()) {
        QTextCursor first(document());
        first.setPosition(cursor.selectionStart() + 1);
        format = first.charFormat();
    }
    const double size = pointSize(format);
    // The size is captured now; with this as the context, the call is dropped if the editor is
    // destroyed first.
    QTimer::singleShot(0, this, [this, size] { setCurrentFontSize(size); });
}

void EditorTextView::setCurrentFontSize(double size)
{
    if (m_currentFontSize == size)
        return;
    m_currentFontSize = size;
    Q_EMIT currentFontSizeChanged(size);
}

bool EditorTextView::routeImageDrag(QDropEvent *event)
{
    return DropEvents::routeToImageHandler(event, m_imageDropHandler.data());
}

void EditorTextView::toggleTypingTrait(TextStyle style)
{
    QTextCharFormat typing = currentCharFormat();
    typing.merge(toggledTrait(typing, style));
    setCurrentCharFormat(typing);
}

void EditorTextView::toggleSelectionTrait(TextStyle style)
{
    const QTextCursor cursor = textCursor();
    changeRuns(document(), cursor.selectionStart(), cursor.selectionEnd(),
               [style](const QTextCharFormat &format) { return toggledTrait(format, style); });
}

void EditorTextView::alignParagraphs(Qt::Alignment alignment)
{
    QTextCursor cursor = textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    // This reaches each paragraph the selection touches, or the caret's own paragraph when nothing
    // is selected, and leaves other block properties as they are.
    cursor.mergeBlockFormat(format);
}

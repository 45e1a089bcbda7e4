/*
 * Measures and paints navigator rows, switching on a row's kind in both sizeHint and paint. Rows
 * come from a NavigatorModel; an index of another model goes to the base class. The heights
 * computed in sizeHint and the rectangles built by the paint methods rest on the same constants,
 * font helpers and contentRect, so a change to one side needs the same change on the other or text
 * gets cut off. paint draws the style's panel first and a row's content over it. The spinner angle
 * is the delegate's own state, turned by advanceSpinner between repaints and read when a progress
 * row is drawn.
 */
#include "app/window/NavigatorRowDelegate.h"

#include "Components/KorvexTokens.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/window/NavigatorModel.h"
#include "app/window/PermissionBadge.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
using Kind = NavigatorRow::Kind;

constexpr int sideMargin = 8;
constexpr int chevronWidth = 16;
constexpr int folderSpacing = 8;
constexpr int folderMarkWidth = 16;
constexpr int documentPadding = 8;
constexpr int lineSpacing = 2;
constexpr int tickSpacing = 12;
constexpr int countPaddingX = 6;
constexpr int countPaddingY = 2;
constexpr int rowPadding = 6;
// Together with half of rowPadding this pads shared entries and the invitation row: 4 + 6 / 2 = 7
// pixels above and below.
constexpr int sharedPadding = 4;
constexpr int searchRowPadding = 8;
constexpr int noResultsPadding = 12;
constexpr int noResultsSpacing = 6;
// In degrees: twelve steps of 30 make a full turn.
constexpr int spinnerStep = 30;
// This and the next opacity apply to unselected rows; lesserOpacity replaces them on a selected
// one.
constexpr qreal secondaryOpacity = 0.55;
constexpr qreal tertiaryOpacity = 0.35;
constexpr qreal invitationBackgroundOpacity = 0.1;
const QColor orange(255, 149, 0);
const QString sparkle = QStringLiteral("\u2726");
const QString envelope = QStringLiteral("\u2709");

QFont captionFont(const QFont &base)
{
    return korvexScaledFont(base, 0.85);
}

QFont caption2Font(const QFont &base, QFont::Weight weight = QFont::Normal)
{
    return korvexScaledFont(base, 0.8, weight);
}

QFont subheadlineFont(const QFont &base)
{
    return korvexScaledFont(base, 0.92);
}

QFont headlineFont(const QFont &base)
{
    return korvexScaledFont(base, 1.0, QFont::DemiBold);
}

// Scales the alpha the colour already has instead of setting it, so a half-transparent palette
// colour faded by 0.5 ends at 0.25. The colour is taken by value, so the caller's stays as it was.
QColor faded(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor primaryColor(const QStyleOptionViewItem &option)
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    return option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
}

/// On the selection's colour faint text blends into it: a selected row keeps its lesser text nearly opaque.
qreal lesserOpacity(const QStyleOptionViewItem &option, qreal opacity)
{
    // Both lesser opacities become this one value, so secondary and tertiary text look the same on
    // a selected row.
    constexpr qreal onSelection = 0.85;
    return option.state.testFlag(QStyle::State_Selected) ? onSelection : opacity;
}

QColor secondaryColor(const QStyleOptionViewItem &option)
{
    return faded(primaryColor(option), lesserOpacity(option, secondaryOpacity));
}

QColor tertiaryColor(const QStyleOptionViewItem &option)
{
    return faded(primaryColor(option), lesserOpacity(option, tertiaryOpacity));
}

/// The row's rectangle without the side margins, moved in by its level.
QRect contentRect(const QRect &rowRect, int depth)
{
    // At level 2 the left edge moves in by 8 + 2 * 24 = 56 pixels and the right edge by 8, so a
    // row 300 wide keeps 236 for its content.
    return rowRect.adjusted(sideMargin + depth * NavigatorRowDelegate::indentPerLevel, 0, -sideMargin, 0);
}

// The side of the square tick. documentHeight and paintDocument both take it from here, so the
// title wraps at the same width when measured and when painted.
int tickSize(const QFont &base)
{
    return QFontMetrics(korvexScaledFont(base, 1.25)).height();
}

void paintChevron(QPainter &painter, const QRect &rect, bool open, const QColor &color)
{
    // The floating-point centre is the true middle; QRect::center() would round it to a whole
    // pixel.
    const QPointF centre = QRectF(rect).center();
    constexpr qreal half = 3.5;
    QPainterPath path;
    // The path points right and is laid around the origin, so the rotation below turns it about
    // its own middle.
    path.moveTo(-half / 2, -half);
    path.lineTo(half / 2, 0);
    path.lineTo(-half / 2, half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving comes before turning: the other way round, the offset itself would be rotated and the
    // chevron would land elsewhere.
    painter.translate(centre);
    if (open)
        painter.rotate(90);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Draws an 11 pixel high body around the row's middle, with a 7 by 4 tab that rises 2 pixels above
// its left end.
void paintFolderMark(QPainter &painter, const QRect &rect, const QColor &color)
{
    const QRectF body(rect.left(), rect.center().y() - 5, folderMarkWidth, 11);
    QPainterPath path;
    path.addRoundedRect(QRectF(body.left(), body.top() - 2, 7, 4), 1.5, 1.5);
    path.addRoundedRect(body, 2, 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Tab and body overlap by 2 pixels. Under the path's default odd-even rule that overlap would
    // stay unfilled; simplified() merges both into one outline.
    painter.fillPath(path.simplified(), color);
    painter.restore();
}

void paintTick(QPainter &painter, const QRect &rect, bool ticked, const QStyleOptionViewItem &option)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the outline's pen and its antialiased edge inside the square.
    const QRectF circle = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
    if (ticked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(option.palette.color(QPalette::Highlight));
        painter.drawEllipse(circle);
        painter.setPen(
            QPen(option.palette.color(QPalette::HighlightedText), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The check mark's corners scale with the circle. At a width of 20, r is 5 and the line
        // runs from (-5, 0) over (-1.7, 3.5) to (5, -3) around the centre, with y growing
        // downwards.
        const QPointF c = circle.center();
        const qreal r = circle.width() / 4;
        painter.drawPolyline(
            QPolygonF{{c.x() - r, c.y()}, {c.x() - r / 3, c.y() + r * 0.7}, {c.x() + r, c.y() - r * 0.6}});
    } else {
        painter.setPen(QPen(secondaryColor(option), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    painter.restore();
}

/// The text of a one-line run, elided at its end to fit.
void drawLine(QPainter &painter, const QRect &rect, const QFont &font, const QColor &color, const QString &text,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    // The font is used both for eliding and for drawing, so the shortened text fits the rectangle.
    // Font and pen stay set on the painter afterwards; paint restores them once the row is done.
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment), QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

/// The width a row gets: the view's, which a size hint is not told.
int rowWidth(const QStyleOptionViewItem &option)
{
    // A wrapped title's height depends on this width, so size hints become stale when the viewport
    // is resized. Without an item view as the widget, the option's rectangle has to do.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

const NavigatorModel *navigatorModel(const QModelIndex &index)
{
    // Null for an invalid index and for one that belongs to another model, such as a proxy put in
    // between; callers must check before they use it.
    return qobject_cast<const NavigatorModel *>(index.model());
}
} // namespace

NavigatorRowDelegate::NavigatorRowDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

// documentHeight and paintDocument both ask here whether there is a second line, so a kind that
// gains or loses its line changes height and drawing together.
std::optional<NavigatorRowDelegate::MatchLine>
NavigatorRowDelegate::matchLine(const std::optional<SearchMatchType> &matchType)
{
    if (!matchType)
        return std::nullopt;
    switch (matchType->kind()) {
    case SearchMatchType::Kind::semantic:
        return MatchLine{true, QString(), matchType->text()};
    case SearchMatchType::Kind::contentOnly:
    // A hit in title and content is treated like a content hit: the snippet is what the title
    // alone doesn't show.
    case SearchMatchType::Kind::both:
        return MatchLine{false, QStringLiteral("Content match:"), matchType->text()};
    case SearchMatchType::Kind::titleOnly:
        return std::nullopt;
    }
    // Reached for a kind that has no case above; its row then stays without a second line.
    return std::nullopt;
}

std::optional<QString> NavigatorRowDelegate::sharedSubtitle(const SharedDocumentInfo &info, bool isOwner)
{
    if (isOwner) {
        // The plural ending is dropped for exactly one: 1 gives "1 collaborator", while 0 and 3
        // give "0 collaborators" and "3 collaborators".
        return QStringLiteral("%1 collaborator%2")
            .arg(info.collaboratorCount)
            .arg(info.collaboratorCount == 1 ? QString() : QStringLiteral("s"));
    }
    if (info.ownerName)
        return QStringLiteral("by ") + *info.ownerName;
    return std::nullopt;
}

// Spans the row's full height, which makes it a larger target than the mark drawn in its middle.
// paintFolder and paintGroup place their chevron with it, so the area and the drawing stay
// aligned. At level 1 it starts 8 + 24 = 32 pixels into the row.
QRect NavigatorRowDelegate::chevronRect(const QRect &rowRect, int depth)
{
    const QRect content = contentRect(rowRect, depth);
    return {content.left(), rowRect.top(), chevronWidth, rowRect.height()};
}

// Changes just the angle; whoever calls this has to have the progress row repainted for the step
// to show. The remainder keeps the angle from 0 to 359, so after 330 comes 0.
void NavigatorRowDelegate::advanceSpinner()
{
    m_spinnerAngle = (m_spinnerAngle + spinnerStep) % 360;
}

// The width is the view's for rows of the model, and the height follows from the row's kind and
// the option's font. These heights must leave room for what the matching paint method lays out.
QSize NavigatorRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const NavigatorModel *model = navigatorModel(index);
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const NavigatorRow &row = model->row(index.row());
    const QFont &base = option.font;
    const int line = QFontMetrics(base).height();
    const int width = rowWidth(option);
    switch (row.kind) {
    case Kind::document:
        return {width, documentHeight(option, row, model->isEditMode())};
    case Kind::folder:
        return {width, line + 2 * rowPadding};
    case Kind::sectionTitle:
        // Three paddings instead of two: paint moves the title down by the extra one, which sets
        // the section apart from the row above.
        return {width, QFontMetrics(captionFont(base)).height() + 3 * rowPadding};
    case Kind::sharedGroup:
        return {width, QFontMetrics(headlineFont(base)).height() + 2 * rowPadding};
    case Kind::sharedByMeGroup:
    case Kind::sharedWithMeGroup:
        return {width, QFontMetrics(subheadlineFont(base)).height() + 2 * rowPadding};
    case Kind::sharedEntry: {
        // The second line holds a subtitle and a permission badge side by side, so it takes the
        // taller of the two fonts' heights, with 4 pixels added to the badge's.
        const int second =
            qMax(QFontMetrics(captionFont(base)).height(), QFontMetrics(caption2Font(base)).height() + 4);
        return {width, line + lineSpacing + second + 2 * (sharedPadding + rowPadding / 2)};
    }
    case Kind::invitations:
        return {width, line + 2 * (sharedPadding + rowPadding / 2)};
    case Kind::searchProgress:
    case Kind::searchStatus:
        return {width, QFontMetrics(subheadlineFont(base)).height() + 2 * searchRowPadding};
    case Kind::noResults:
        return {width, QFontMetrics(subheadlineFont(base)).height() + noResultsSpacing
                           + QFontMetrics(captionFont(base)).height() + 2 * noResultsPadding};
    }
    return {width, line};
}

int NavigatorRowDelegate::documentHeight(const QStyleOptionViewItem &option, const NavigatorRow &row,
                                         bool editMode) const
{
    const QFontMetrics metrics(option.font);
    // The height of the rectangle is irrelevant here; it is passed through contentRect to get the
    // same side margins and indent as in painting.
    int textWidth = contentRect(QRect(0, 0, rowWidth(option), 0), row.depth).width();
    // Must match what paintDocument takes off for the tick, or a title could wrap onto more lines
    // than were measured.
    if (editMode)
        textWidth -= tickSize(option.font) + tickSpacing;
    const QString title = row.document->title();
    // Measuring a wrapped title is costly; most titles fit on one line.
    int titleHeight = metrics.height();
    // With no width left by deep nesting or a narrow view, the title counts as one line. Otherwise
    // the wrapped text's bounding box gives the height, as the rectangle's zero height doesn't
    // limit it.
    if (textWidth > 0 && metrics.horizontalAdvance(title) > textWidth)
        titleHeight = metrics.boundingRect(QRect(0, 0, textWidth, 0), Qt::TextWordWrap, title).height();
    int height = titleHeight + 2 * documentPadding;
    if (matchLine(row.matchType))
        height += lineSpacing + QFontMetrics(caption2Font(option.font)).height();
    return height;
}

void NavigatorRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const NavigatorModel *model = navigatorModel(index);
    if (!model)
        return QStyledItemDelegate::paint(painter, option, index);
    const NavigatorRow &row = model->row(index.row());
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    // The paint methods below draw the row's text themselves; the panel supplies just the
    // background with its selection and hover look.
    panel.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The tint goes below the panel, so the style's selection and hover are drawn over it.
    if (row.kind == Kind::invitations)
        painter->fillRect(option.rect, faded(orange, invitationBackgroundOpacity));
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    // The helpers leave fonts, pens and render hints behind, and the view goes on to paint other
    // rows with the same painter.
    painter->save();
    switch (row.kind) {
    case Kind::document:
        // Ticks are looked up by the document's id, so they don't depend on where the row stands.
        // Outside edit mode paintDocument ignores the result.
        paintDocument(*painter, option, row, model->isEditMode(), model->tickedIds().contains(row.document->id()));
        break;
    case Kind::folder:
        paintFolder(*painter, option, row);
        break;
    case Kind::sharedGroup:
    case Kind::sharedByMeGroup:
    case Kind::sharedWithMeGroup:
        paintGroup(*painter, option, row);
        break;
    case Kind::sharedEntry:
        paintSharedEntry(*painter, option, row);
        break;
    case Kind::invitations:
        paintInvitations(*painter, option, row);
        break;
    case Kind::sectionTitle:
        // Of the 18 pixels sizeHint adds to the font height, the shift takes 6 and centring splits
        // the rest, leaving 12 above the title and 6 below.
        drawLine(*painter, contentRect(option.rect, 0).adjusted(0, rowPadding, 0, 0),
                 korvexScaledFont(option.font, 0.85, QFont::DemiBold), secondaryColor(option), row.text,
                 Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case Kind::searchProgress:
    case Kind::searchStatus:
        paintSearchRow(*painter, option, row);
        break;
    case Kind::noResults:
        paintNoResults(*painter, option);
        break;
    }
    painter->restore();
}

void NavigatorRowDelegate::paintDocument(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row,
                                         bool editMode, bool ticked) const
{
    QRect content = contentRect(option.rect, row.depth).adjusted(0, documentPadding, 0, -documentPadding);
    if (editMode) {
        const int size = tickSize(option.font);
        // The tick is centred on the whole row, not on the first line of a wrapped title.
        paintTick(painter, QRect(content.left(), option.rect.center().y() - size / 2, size, size), ticked, option);
        // Moving the left edge keeps the right one in place, so the title gets narrower by just
        // the amount documentHeight subtracted.
        content.setLeft(content.left() + size + tickSpacing);
    }
    const QFontMetrics metrics(option.font);
    const std::optional<MatchLine> second = matchLine(row.matchType);
    // The match line is reserved at the bottom, gap included, and the title wraps in what remains
    // above it.
    const int secondHeight = second ? lineSpacing + QFontMetrics(caption2Font(option.font)).height() : 0;
    const QRect titleRect = content.adjusted(0, 0, 0, -secondHeight);
    painter.setFont(option.font);
    painter.setPen(primaryColor(option));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.document->title());
    if (!second)
        return;

    // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1 before the gap.
    // The height leaves the gap out again, as secondHeight includes it.
    QRect lineRect(content.left(), titleRect.bottom() + 1 + lineSpacing, content.width(), secondHeight - lineSpacing);
    if (second->semantic) {
        const QFont font = caption2Font(option.font);
        // The sparkle has a strip of its own because it differs in colour from the reason; the 4
        // pixels are the space between them.
        const int mark = QFontMetrics(font).horizontalAdvance(sparkle) + 4;
        drawLine(painter, QRect(lineRect.left(), lineRect.top(), mark, lineRect.height()), font, orange, sparkle);
        drawLine(painter, lineRect.adjusted(mark, 0, 0, 0), font, secondaryColor(option), second->text);
        return;
    }
    const QFont labelFont = caption2Font(option.font, QFont::Medium);
    // The label is measured in its own medium weight, so the snippet starts right behind it and is
    // elided in the width that is left.
    const int label = QFontMetrics(labelFont).horizontalAdvance(second->label) + 4;
    drawLine(painter, QRect(lineRect.left(), lineRect.top(), label, lineRect.height()), labelFont,
             secondaryColor(option), second->label);
    drawLine(painter, lineRect.adjusted(label, 0, 0, 0), caption2Font(option.font), tertiaryColor(option),
             second->text);
}

void NavigatorRowDelegate::paintFolder(QPainter &painter, const QStyleOptionViewItem &option,
                                       const NavigatorRow &row) const
{
    const QRect chevron = chevronRect(option.rect, row.depth);
    paintChevron(painter, chevron, row.expanded, secondaryColor(option));
    QRect rest = contentRect(option.rect, row.depth);
    // The parts are laid from left to right by moving this edge. At level 0 the chevron starts at
    // 8, the folder mark at 8 + 16 + 8 = 32 and the name at 32 + 16 + 8 = 56.
    rest.setLeft(chevron.right() + 1 + folderSpacing);
    paintFolderMark(painter, QRect(rest.left(), rest.top(), folderMarkWidth, rest.height()),
                    colorValue(row.folder->color()));
    rest.setLeft(rest.left() + folderMarkWidth + folderSpacing);

    // A folder with a count of 0 gets no capsule, and its name may use the full remaining width.
    if (row.count >= 1) {
        const QFont font = caption2Font(option.font);
        const QString count = QString::number(row.count);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(count) + 2 * countPaddingX;
        const int height = metrics.height() + 2 * countPaddingY;
        // The 1 makes the capsule's last pixel fall on the right edge of the content.
        const QRect capsule(rest.right() - width + 1, rest.center().y() - height / 2, width, height);
        QPainterPath path;
        // A radius of half the height turns the ends into half circles, whatever the number of
        // digits.
        path.addRoundedRect(capsule, height / 2.0, height / 2.0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, faded(primaryColor(option), 0.12));
        drawLine(painter, capsule, font, secondaryColor(option), count, Qt::AlignCenter);
        // The name ends before the capsule and is elided there, so a long name can't run beneath
        // the count.
        rest.setRight(capsule.left() - folderSpacing);
    }
    drawLine(painter, rest, option.font, primaryColor(option), row.folder->name());
}

void NavigatorRowDelegate::paintGroup(QPainter &painter, const QStyleOptionViewItem &option,
                                      const NavigatorRow &row) const
{
    const QRect chevron = chevronRect(option.rect, row.depth);
    paintChevron(painter, chevron, row.expanded, secondaryColor(option));
    // The text starts where a folder of the same level has its folder mark, since groups have
    // none.
    const QRect rest = contentRect(option.rect, row.depth).adjusted(chevronWidth + folderSpacing, 0, 0, 0);
    if (row.kind == Kind::sharedGroup)
        drawLine(painter, rest, headlineFont(option.font), primaryColor(option), row.text);
    else
        drawLine(painter, rest, subheadlineFont(option.font), secondaryColor(option), row.text);
}

void NavigatorRowDelegate::paintSharedEntry(QPainter &painter, const QStyleOptionViewItem &option,
                                            const NavigatorRow &row) const
{
    const QRect content = contentRect(option.rect, row.depth).adjusted(0, sharedPadding + rowPadding / 2, 0, 0);
    const int line = QFontMetrics(option.font).height();
    drawLine(painter, QRect(content.left(), content.top(), content.width(), line), option.font, primaryColor(option),
             row.shared->title);
    // The second line takes the space down to the bottom padding. At the height from sizeHint that
    // is 2 pixels more than its measured height, and subtitle and badge are both centred in it.
    QRect second(content.left(), content.top() + line + lineSpacing, content.width(),
                 option.rect.bottom() - (content.top() + line + lineSpacing) - sharedPadding);
    if (const std::optional<QString> subtitle = sharedSubtitle(*row.shared, row.isOwner)) {
        const QFont font = captionFont(option.font);
        // The extra pixel is slack against rounding, so a subtitle that fits isn't elided; one
        // that is too long gets the full line width.
        const int width = qMin(second.width(), QFontMetrics(font).horizontalAdvance(*subtitle) + 1);
        drawLine(painter, QRect(second.left(), second.top(), width, second.height()), font, secondaryColor(option),
                 *subtitle);
        // The badge follows the subtitle after a gap of 4; without a subtitle it starts at the
        // left edge.
        second.setLeft(second.left() + width + 4);
    }
    if (row.shared->permission) {
        const QFont font = caption2Font(option.font);
        const QSize size = PermissionBadge::size(*row.shared->permission, font);
        PermissionBadge::paint(painter, QPoint(second.left(), second.center().y() - size.height() / 2),
                               *row.shared->permission, font);
    }
}

void NavigatorRowDelegate::paintInvitations(QPainter &painter, const QStyleOptionViewItem &option,
                                            const NavigatorRow &row) const
{
    QRect content = contentRect(option.rect, 0);
    const int mark = QFontMetrics(option.font).horizontalAdvance(envelope) + folderSpacing;
    drawLine(painter, QRect(content.left(), content.top(), mark, content.height()), option.font, orange, envelope);
    // This chevron sits at the right end and is always drawn closed, unlike that of folders and
    // groups, which comes from chevronRect and follows the row's expanded state.
    const QRect chevron(content.right() - chevronWidth + 1, content.top(), chevronWidth, content.height());
    paintChevron(painter, chevron, false, secondaryColor(option));
    content.setLeft(content.left() + mark);
    // The text is confined between envelope and chevron and elided when it is too long for that
    // space.
    content.setRight(chevron.left() - folderSpacing);
    drawLine(painter, content, option.font, primaryColor(option), row.text);
}

void NavigatorRowDelegate::paintSearchRow(QPainter &painter, const QStyleOptionViewItem &option,
                                          const NavigatorRow &row) const
{
    const QRect content = contentRect(option.rect, 0).adjusted(0, searchRowPadding, 0, -searchRowPadding);
    const QFont font = subheadlineFont(option.font);
    const QFontMetrics metrics(font);
    if (row.kind == Kind::searchProgress) {
        // The spinner's square is as high as the text line, so it grows with the font.
        const int size = metrics.height();
        paintSpinner(painter, QRect(content.left(), content.center().y() - size / 2, size, size),
                     secondaryColor(option));
        const int mark = metrics.horizontalAdvance(sparkle) + 2;
        // The text lies between the spinner on the left and the sparkle on the right, with a
        // folderSpacing gap on both sides.
        drawLine(painter, content.adjusted(size + folderSpacing, 0, -mark - folderSpacing, 0), font,
                 secondaryColor(option), row.text);
        drawLine(painter, QRect(content.right() - mark + 1, content.top(), mark, content.height()), font, orange,
                 sparkle);
        return;
    }
    // The status row: a sparkle and the status, centred together.
    const QFont markFont = captionFont(option.font);
    const int mark = QFontMetrics(markFont).horizontalAdvance(sparkle) + 4;
    // Capped at the width beside the sparkle, so a long status is elided rather than pushed past
    // the margins.
    const int text = qMin(metrics.horizontalAdvance(row.text) + 1, content.width() - mark);
    // With 200 pixels of content, a mark of 16 and a text of 100, the pair starts (200 - 116) / 2
    // = 42 pixels in. A capped text makes this 0.
    const int left = content.left() + (content.width() - mark - text) / 2;
    drawLine(painter, QRect(left, content.top(), mark, content.height()), markFont, orange, sparkle);
    drawLine(painter, QRect(left + mark, content.top(), text, content.height()), font, secondaryColor(option),
             row.text);
}

void NavigatorRowDelegate::paintNoResults(QPainter &painter, const QStyleOptionViewItem &option) const
{
    const QRect content = contentRect(option.rect, 0).adjusted(0, noResultsPadding, 0, -noResultsPadding);
    const QFont headline = subheadlineFont(option.font);
    const int headlineHeight = QFontMetrics(headline).height();
    drawLine(painter, QRect(content.left(), content.top(), content.width(), headlineHeight), headline,
             secondaryColor(option), QStringLiteral("No matching documents"), Qt::AlignCenter);

    // "Press Enter to search with AI", with "Enter" in medium weight.
    const QFont plain = captionFont(option.font);
    const QFont medium = korvexScaledFont(option.font, 0.85, QFont::Medium);
    // The three lists are read by the same index, so they must stay equally long. The spaces
    // belong to the outer runs and are measured with them, which keeps the words apart.
    const QStringList runs{QStringLiteral("Press "), QStringLiteral("Enter"), QStringLiteral(" to search with AI")};
    const QList<QFont> fonts{plain, medium, plain};
    const QList<QColor> colors{tertiaryColor(option), primaryColor(option), tertiaryColor(option)};
    // The runs differ in font, so their widths are summed first to centre the line as a whole; the
    // second loop then sets them one after another.
    int width = 0;
    for (int i = 0; i < runs.size(); ++i)
        width += QFontMetrics(fonts[i]).horizontalAdvance(runs[i]);
    int left = content.left() + (content.width() - width) / 2;
    const QRect line(content.left(), content.top() + headlineHeight + noResultsSpacing, content.width(),
                     QFontMetrics(plain).height());
    for (int i = 0; i < runs.size(); ++i) {
        const int runWidth = QFontMetrics(fonts[i]).horizontalAdvance(runs[i]);
        painter.setFont(fonts[i]);
        painter.setPen(colors[i]);
        painter.drawText(QRect(left, line.top(), runWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter, runs[i]);
        left += runWidth;
    }
}

void NavigatorRowDelegate::paintSpinner(QPainter &painter, const QRect &rect, const QColor &color) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    constexpr int sweep = 270;
    // drawArc counts in sixteenths of a degree and anticlockwise, so the negated angle makes the
    // spinner turn clockwise as it grows: 30 degrees becomes -480. The arc covers 270 degrees, and
    // the open quarter is what makes the turning visible.
    painter.drawArc(QRectF(rect).adjusted(2, 2, -2, -2), -m_spinnerAngle * 16, sweep * 16);
    painter.restore();
}

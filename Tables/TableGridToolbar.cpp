/*
 * Builds the row of buttons under a table grid and keeps it in step with the controller. The
 * constructor creates the items from left to right, and a click calls the matching controller
 * operation directly. In the other direction refresh() reads toolbarState() and sets which items
 * are enabled or visible. No controller signal is connected here, so the owner has to call
 * refresh() after the state changes. Buttons are found again by their translated tooltip, which
 * therefore serves as their key.
 */
#include "Tables/TableGridToolbar.h"

#include "Tables/TableGridController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int iconSize = 16;

/// A rectangle with a plus or a minus in it, wide or tall.
void drawRectangleSign(QPainter &painter, bool portrait, bool plus)
{
    // Both frames are centred on (8, 8), the middle of the 16 by 16 icon: 4 + 8 / 2 and 1.5 + 13 /
    // 2 for the tall one.
    const QRectF frame = portrait ? QRectF(4, 1.5, 8, 13) : QRectF(1.5, 3.5, 13, 9);
    painter.drawRoundedRect(frame, 1.5, 1.5);
    const QPointF centre = frame.center();
    painter.drawLine(centre - QPointF(2.5, 0), centre + QPointF(2.5, 0));
    if (plus)
        painter.drawLine(centre - QPointF(0, 2.5), centre + QPointF(0, 2.5));
}

/// Four lines of text placed left, centred or right.
void drawAlignmentLines(QPainter &painter, Qt::Alignment alignment)
{
    const qreal lengths[] = {12, 8, 12, 8};
    for (int i = 0; i < 4; ++i) {
        const qreal length = lengths[i];
        qreal left = 2;
        // Short lines are shifted inside the span from 2 to 14: a line of length 8 starts at 2, at
        // 4 when centred and at 6 on the right, while a line of 12 starts at 2 in each case.
        if (alignment == Qt::AlignHCenter)
            left = 2 + (12 - length) / 2;
        else if (alignment == Qt::AlignRight)
            left = 14 - length;
        const qreal y = 3.5 + i * 3;
        painter.drawLine(QPointF(left, y), QPointF(left + length, y));
    }
}

void drawLetter(QPainter &painter, const QString &letter, bool bold, bool italic, bool underline)
{
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, iconSize, iconSize), Qt::AlignCenter, letter);
}

/// The toolbar's symbols, drawn in the text colour: the names are those of the system symbols they stand for.
QIcon symbolIcon(const QString &name, const QColor &color)
{
    // Twice the pixels at a device pixel ratio of 2 leave a 16 by 16 drawing area, which is what
    // the helpers' coordinates assume. The ratio has to be set before the painter is opened on the
    // pixmap.
    QPixmap pixmap(iconSize * 2, iconSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // A name that matches none of the tests, not just text.alignright, ends in the last branch and
    // gives the right-aligned lines.
    if (name.endsWith(QLatin1String("rectangle")) || name.endsWith(QLatin1String("rectangle.portrait")))
        drawRectangleSign(painter, name.endsWith(QLatin1String("portrait")), name.startsWith(QLatin1String("plus")));
    else if (name == QLatin1String("bold"))
        drawLetter(painter, QStringLiteral("B"), true, false, false);
    else if (name == QLatin1String("italic"))
        drawLetter(painter, QStringLiteral("I"), false, true, false);
    else if (name == QLatin1String("underline"))
        drawLetter(painter, QStringLiteral("U"), false, false, true);
    else if (name == QLatin1String("text.alignleft"))
        drawAlignmentLines(painter, Qt::AlignLeft);
    else if (name == QLatin1String("text.aligncenter"))
        drawAlignmentLines(painter, Qt::AlignHCenter);
    else
        drawAlignmentLines(painter, Qt::AlignRight);
    return QIcon(pixmap);
}
} // namespace

TableGridToolbar::TableGridToolbar(TableGridController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    QFont toolbarFont = font();
    toolbarFont.setPixelSize(12);
    setFont(toolbarFont);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(itemSpacing);

    addButton(QStringLiteral("plus.rectangle"), tr("Add Row"), [controller] { controller->addRow(); });
    addButton(QStringLiteral("plus.rectangle.portrait"), tr("Add Column"), [controller] { controller->addColumn(); });
    addDivider();
    addButton(QStringLiteral("minus.rectangle"), tr("Remove Row"), [controller] { controller->removeSelectedRows(); });
    addButton(QStringLiteral("minus.rectangle.portrait"), tr("Remove Column"),
              [controller] { controller->removeSelectedColumns(); });
    addDivider();
    // The markers are the same on both sides of the text. The inner lambda copies the marker,
    // since the reference parameter is gone by the time a button is clicked.
    const auto toggle = [controller](const QString &marker) {
        return [controller, marker] { controller->toggleFormatting(marker, marker); };
    };
    addButton(QStringLiteral("bold"), tr("Bold"), toggle(TableGridController::boldMarker));
    addButton(QStringLiteral("italic"), tr("Italic"), toggle(TableGridController::italicMarker));
    addButton(QStringLiteral("underline"), tr("Underline"), toggle(TableGridController::underlineMarker));
    layout->addStretch(1);

    m_countLabel = new QLabel(this);
    QFont caption = toolbarFont;
    caption.setPixelSize(10);
    m_countLabel->setFont(caption);
    m_countLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_countLabel);

    m_alignmentDivider = addDivider();
    const auto align = [controller](CellAlignment alignment) {
        return [controller, alignment] { controller->setAlignment(alignment); };
    };
    addButton(QStringLiteral("text.alignleft"), tr("Align Left"), align(CellAlignment::leading));
    addButton(QStringLiteral("text.aligncenter"), tr("Align Center"), align(CellAlignment::center));
    addButton(QStringLiteral("text.alignright"), tr("Align Right"), align(CellAlignment::trailing));

    // Runs last: refresh() looks the buttons up and uses the count label and the divider, so they
    // must exist by now.
    refresh();
}

// Compares tooltips one by one; the text must be the translated one that addButton() was given.
QToolButton *TableGridToolbar::button(const QString &helpText) const
{
    for (QToolButton *candidate : m_buttons) {
        if (candidate->toolTip() == helpText)
            return candidate;
    }
    return nullptr;
}

// Each text here has to equal the one passed to addButton() in the constructor, because button()
// returns null for another text.
void TableGridToolbar::refresh()
{
    const TableToolbarState state = m_controller->toolbarState();
    button(tr("Remove Row"))->setEnabled(state.removeRowEnabled);
    button(tr("Remove Column"))->setEnabled(state.removeColumnEnabled);
    for (const QString &helpText : {tr("Bold"), tr("Italic"), tr("Underline")})
        button(helpText)->setEnabled(state.formattingEnabled);
    m_countLabel->setText(state.selectionCountText.value_or(QString()));
    m_countLabel->setVisible(state.selectionCountText.has_value());
    m_alignmentDivider->setVisible(state.alignmentShown);
    for (const QString &helpText : {tr("Align Left"), tr("Align Center"), tr("Align Right")})
        button(helpText)->setVisible(state.alignmentShown);
}

// Appends to the end of the layout, so the order of calls is the order on screen. The icon takes
// its colour from the palette at this moment.
QToolButton *TableGridToolbar::addButton(const QString &iconName, const QString &helpText,
                                         const std::function<void()> &action)
{
    auto *toolButton = new QToolButton(this);
    toolButton->setAutoRaise(true);
    toolButton->setFocusPolicy(Qt::NoFocus);
    toolButton->setIcon(symbolIcon(iconName, palette().color(QPalette::Text)));
    toolButton->setIconSize(QSize(iconSize, iconSize));
    toolButton->setToolTip(helpText);
    toolButton->setAccessibleName(helpText);
    connect(toolButton, &QToolButton::clicked, this, action);
    layout()->addWidget(toolButton);
    m_buttons.append(toolButton);
    return toolButton;
}

QFrame *TableGridToolbar::addDivider()
{
    auto *divider = new QFrame(this);
    divider->setFixedSize(1, dividerHeight);
    // The line is nothing but the frame's filled background, so it needs the auto fill to be seen.
    divider->setAutoFillBackground(true);
    divider->setBackgroundRole(QPalette::Mid);
    layout()->addWidget(divider);
    return divider;
}

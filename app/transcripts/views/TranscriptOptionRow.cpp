/*
 * Makes a checkable button out of labels in a layout instead of the button's own text and icon.
 * The button supplies clicking, focus and the checked state; refresh() translates that state and
 * the palette into the two pictures. As the button has no text of its own, its size has to come
 * from the layout, and its painting is reduced to the focus outline.
 */
#include "app/transcripts/views/TranscriptOptionRow.h"

#include "app/transcripts/views/TranscriptIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int circleSize = 40;
constexpr int symbolSize = 20;
constexpr int markSize = 22;

TranscriptIcons::Symbol symbolOf(TranscriptProcessingOption option)
{
    switch (option) {
    case TranscriptProcessingOption::summarize:
        return TranscriptIcons::Symbol::summary;
    case TranscriptProcessingOption::turnIntoNotes:
        return TranscriptIcons::Symbol::notes;
    case TranscriptProcessingOption::sortItOut:
        return TranscriptIcons::Symbol::sparkles;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about an option without a case.
    return TranscriptIcons::Symbol::summary;
}

/// The symbol centred on a circle of the text colour, faint, or a little stronger when chosen.
QPixmap symbolOnCircle(TranscriptIcons::Symbol symbol, const QPalette &palette, bool chosen)
{
    QColor fill = palette.color(QPalette::Text);
    fill.setAlphaF(chosen ? 0.15 : 0.05);
    QPixmap circle(circleSize, circleSize);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle.rect());
    const QColor ink = palette.color(chosen ? QPalette::Text : QPalette::PlaceholderText);
    // (40 - 20) / 2 leaves 10 pixels on each side of the symbol.
    const int inset = (circleSize - symbolSize) / 2;
    painter.drawPixmap(inset, inset, TranscriptIcons::pixmap(symbol, ink, symbolSize));
    return circle;
}

// Hands the label back so that it can wrap a new label directly in the initialiser list.
QLabel *passive(QLabel *label)
{
    // Clicks on the row's texts and pictures press the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
} // namespace

TranscriptOptionRow::TranscriptOptionRow(TranscriptProcessingOption option, QWidget *parent)
    : QPushButton(parent)
    , m_option(option)
    , m_symbol(passive(new QLabel))
    , m_mark(passive(new QLabel))
{
    setCheckable(true);
    setFlat(true);
    // The button's own text is empty, so assistive technology would have no name to read without
    // this.
    setAccessibleName(displayName(option));
    setAccessibleDescription(detail(option));
    m_symbol->setFixedSize(circleSize, circleSize);
    m_mark->setFixedSize(markSize, markSize);
    auto *title = passive(new QLabel(displayName(option)));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    auto *description = passive(new QLabel(detail(option)));
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setWordWrap(true);
    QFont small = description->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    description->setFont(small);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(description);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(16);
    row->addWidget(m_symbol);
    row->addLayout(texts, 1);
    row->addWidget(m_mark);
    // toggled also fires when code calls setChecked(), so the pictures follow both clicks and the
    // sheet's updates. The first refresh() is explicit because nothing has been toggled yet.
    connect(this, &QPushButton::toggled, this, &TranscriptOptionRow::refresh);
    refresh();
}

// QPushButton computes its hint from its text and icon, both empty here, and would ignore the
// labels.
QSize TranscriptOptionRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize TranscriptOptionRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

// The description wraps, so a narrower row needs more height; the layout's total includes the
// margins.
int TranscriptOptionRow::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

// The pictures have their colours painted in, so they must be redrawn when the palette changes.
// Enabling or disabling counts too, as it switches the palette's colour group.
void TranscriptOptionRow::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        refresh();
}

// Leaves out the base class on purpose of the plain look: the labels are child widgets and paint
// themselves.
void TranscriptOptionRow::paintEvent(QPaintEvent *)
{
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // Moved in by 1, half the pen's width, so that the outline is not cut off at the widget's
    // edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void TranscriptOptionRow::refresh()
{
    const bool chosen = isChecked();
    const QPalette shown = palette();
    m_symbol->setPixmap(symbolOnCircle(symbolOf(m_option), shown, chosen));
    QColor ring = shown.color(QPalette::PlaceholderText);
    // The empty ring is drawn at half strength, so an option not chosen stays behind the chosen
    // ones.
    ring.setAlphaF(0.5);
    m_mark->setPixmap(
        chosen ? TranscriptIcons::pixmap(TranscriptIcons::Symbol::processed, shown.color(QPalette::Text), markSize)
               : TranscriptIcons::pixmap(TranscriptIcons::Symbol::unchosen, ring, markSize));
}

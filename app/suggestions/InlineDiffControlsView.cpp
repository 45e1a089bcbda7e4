/*
 * Builds a review card for one edit and passes the user's clicks on as signals. The constructor
 * stacks the parts that the make methods return, then showPreviewState sets whatever depends on
 * the expanded flag; it uses the two widgets that makePreview stores, so it must run after it.
 * Later toggles go through setPreviewExpanded. Parts are made without a parent and get one when
 * they are added to an enclosing layout that belongs to a widget.
 */
#include "app/suggestions/InlineDiffControlsView.h"

#include "app/suggestions/CardStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CardStyle;

namespace {
// Margins are set to zero because each part sits in a widget of its own, and the style's default
// margins would otherwise add up with every level of nesting.
QVBoxLayout *column(int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Gives the layout an owner: the new widget takes it over together with the widgets already in it.
// The widget itself has no parent until the caller adds it to a layout.
QWidget *holding(QLayout *layout, const QString &name = {})
{
    auto *widget = new QWidget;
    widget->setLayout(layout);
    widget->setObjectName(name);
    return widget;
}

QString secondaryColor(const QWidget &widget)
{
    return colorName(widget.palette().color(QPalette::PlaceholderText));
}

/// A wrapping text without a line limit, shown as it is.
QLabel *plainText(const QString &text)
{
    auto *label = new QLabel(text);
    // By default a label guesses whether its text is rich text; this keeps markup in a document,
    // such as <b>, visible as characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

InlineDiffControlsView::InlineDiffControlsView(const InlineDiff &diff, QWidget *parent) : QWidget(parent), m_diff(diff)
{
    setMaximumWidth(maximumCardWidth);
    setAccessibleName(QStringLiteral("Diff review: ") + diff.documentDiff.explanation);
    auto *layout = column(8);
    // Replaces the zero margins of column. At the widest, 380 less 16 on both sides leaves 348 for
    // the content.
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(makeHeader());
    layout->addWidget(makeReason());
    layout->addWidget(makePreview());
    layout->addWidget(makeActions());
    setLayout(layout);
    showPreviewState();
}

void InlineDiffControlsView::setPreviewExpanded(bool expanded)
{
    // Without this check, a receiver that writes the value back on the signal would go round in a
    // loop.
    if (expanded == m_previewExpanded)
        return;
    m_previewExpanded = expanded;
    showPreviewState();
    // As a window the card must fit itself to the panes just shown or hidden; as a child its size
    // is left to the parent.
    if (isWindow())
        adjustSize();
    // Sent last, so that receivers find the new state and size in place.
    Q_EMIT previewExpandedChanged(expanded);
}

void InlineDiffControlsView::paintEvent(QPaintEvent *)
{
    paintCard(*this, 16);
}

QWidget *InlineDiffControlsView::makeHeader()
{
    auto *header = row(8);
    auto *icon = new QLabel(QStringLiteral("\u21BB"));
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFont(scaled(font(), 1.0, QFont::DemiBold));
    // The same orange is used solid for the sign and faint behind it, the latter as rgba(255, 149,
    // 0, 0.15).
    icon->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                            .arg(colorName(orange), colorName(orange, 0.15)));
    header->addWidget(icon);

    auto *title = new QLabel(tr("Suggested Change"));
    title->setFont(scaled(font(), 1.0, QFont::Bold));
    header->addWidget(title);
    header->addStretch();

    auto *close = new QToolButton;
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setFont(scaled(font(), 0.85, QFont::DemiBold));
    close->setAccessibleName(tr("Dismiss diff"));
    close->setToolTip(tr("Dismiss diff"));
    // The button takes no keyboard focus, neither by a click nor by Tab; the card's other buttons
    // do the same.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &InlineDiffControlsView::dismissRequested);
    header->addWidget(close);
    return holding(header, QStringLiteral("header"));
}

QWidget *InlineDiffControlsView::makeReason()
{
    auto *reason = column(4);
    auto *caption = new QLabel(tr("Why this change"));
    caption->setFont(scaled(font(), 0.85));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(secondaryColor(*this)));
    reason->addWidget(caption);
    QLabel *explanation = plainText(m_diff.documentDiff.explanation);
    explanation->setFont(scaled(font(), 0.95));
    reason->addWidget(explanation);
    return holding(reason, QStringLiteral("reason"));
}

QWidget *InlineDiffControlsView::makePreview()
{
    auto *preview = column(8);
    // Has no text yet: showPreviewState writes the one that fits the state.
    m_disclosure = new QPushButton;
    m_disclosure->setFlat(true);
    m_disclosure->setCursor(Qt::PointingHandCursor);
    m_disclosure->setFont(scaled(font(), 0.85));
    // In a dialog, push buttons are auto-default and could be triggered by Enter; this turns that
    // off.
    m_disclosure->setAutoDefault(false);
    m_disclosure->setFocusPolicy(Qt::NoFocus);
    m_disclosure->setStyleSheet(
        QStringLiteral("color: %1; border: none; padding: 4px 0; text-align: left;").arg(secondaryColor(*this)));
    // Reads the flag at the time of the click, so the one connection both opens and closes the
    // preview.
    connect(m_disclosure, &QPushButton::clicked, this, [this] { setPreviewExpanded(!m_previewExpanded); });
    preview->addWidget(m_disclosure);

    auto *panes = column(8);
    panes->addWidget(makePane(tr("Before"), red, m_diff.documentDiff.originalText, true));
    panes->addWidget(makePane(tr("After"), green, m_diff.documentDiff.modifiedText, false));
    // One holder for both panes lets a single setVisible show or hide them, and while hidden they
    // take no room in the layout.
    m_panes = holding(panes, QStringLiteral("panes"));
    preview->addWidget(m_panes);
    return holding(preview, QStringLiteral("preview"));
}

// The flag before selects strike-out, the muted text colour and the object name; the colour passed
// in tints only the dot and the border.
QWidget *InlineDiffControlsView::makePane(const QString &label, const QColor &color, const QString &text, bool before)
{
    auto *pane = column(4);
    auto *labelRow = row(4);
    auto *dot = new QLabel;
    dot->setFixedSize(8, 8);
    // The radius is half of the dot's 8 pixels, which makes it a circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colorName(color, 0.6)));
    labelRow->addWidget(dot);
    auto *name = new QLabel(label);
    name->setFont(scaled(font(), 0.85, QFont::Medium));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(secondaryColor(*this)));
    labelRow->addWidget(name);
    labelRow->addStretch();
    pane->addWidget(holding(labelRow));

    QLabel *body = plainText(text);
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings a size of its own; taking the card's keeps the panes in line
    // with the other text.
    monospaced.setPointSizeF(font().pointSizeF());
    monospaced.setStrikeOut(before);
    body->setFont(monospaced);
    body->setObjectName(before ? QStringLiteral("beforeText") : QStringLiteral("afterText"));
    const QString textColor = before ? secondaryColor(*this) : colorName(palette().color(QPalette::WindowText));
    body->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 8px; border: 1px solid %2; border-radius: 8px; }")
                            .arg(textColor, colorName(color, 0.2)));
    pane->addWidget(body);
    return holding(pane);
}

QWidget *InlineDiffControlsView::makeActions()
{
    auto *actions = row(8);
    actions->setContentsMargins(0, 4, 0, 0);
    const auto button = [this](const QString &text, const QString &icon, const QString &accessibleName) {
        // If the icon theme lacks the name, the icon is empty and the button shows just its text.
        auto *made = new QPushButton(QIcon::fromTheme(icon), text);
        made->setAccessibleName(accessibleName);
        made->setFont(scaled(font(), 0.95, QFont::Medium));
        made->setFixedHeight(36);
        made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        made->setAutoDefault(false);
        made->setFocusPolicy(Qt::NoFocus);
        return made;
    };
    QPushButton *reject = button(tr("Reject"), QStringLiteral("dialog-cancel"), tr("Reject change"));
    QPushButton *accept = button(tr("Accept"), QStringLiteral("dialog-ok-apply"), tr("Accept change"));
    accept->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; }").arg(colorName(green)));
    connect(reject, &QPushButton::clicked, this, &InlineDiffControlsView::rejectRequested);
    connect(accept, &QPushButton::clicked, this, &InlineDiffControlsView::acceptRequested);
    // Equal stretch splits the row evenly: at the widest, 348 less the gap of 8 leaves 170 for
    // each button.
    actions->addWidget(reject, 1);
    actions->addWidget(accept, 1);
    return holding(actions, QStringLiteral("actions"));
}

// Brings the widgets in line with m_previewExpanded. The accessible name is set apart from the
// text so that it doesn't contain the triangle.
void InlineDiffControlsView::showPreviewState()
{
    m_disclosure->setText(m_previewExpanded ? QStringLiteral("\u25BE  ") + tr("Hide preview")
                                            : QStringLiteral("\u25B8  ") + tr("Show before/after"));
    m_disclosure->setAccessibleName(m_previewExpanded ? tr("Hide preview") : tr("Show before and after preview"));
    // The panes already have a parent here, so showing them can't open a separate window. The call
    // from the constructor is what makes the preview start collapsed.
    m_panes->setVisible(m_previewExpanded);
}

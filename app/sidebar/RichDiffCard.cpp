/*
 * Shows one proposed edit as a card and passes the user's decision on to one of two callbacks. A
 * click or a direct call lands in pressAccept or pressReject, which raise a flag that blocks both,
 * and press then disables the buttons and starts a timer for the callback. The way back is
 * showRefusal, which clears the flags and lets the buttons act again. Expansion and hover are
 * separate from this; each has a function that applies the state to the widgets, also called once
 * by the constructor so that a new card starts out consistent.
 */
#include "app/sidebar/RichDiffCard.h"

#include "app/sidebar/SidebarStyle.h"
#include "app/sidebar/SidebarTexts.h"
#include "app/suggestions/CardStyle.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SidebarStyle;

namespace {
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

/// How many lines of the reason show while the card is collapsed.
constexpr int collapsedReasonLines = 2;
} // namespace

RichDiffCard::RichDiffCard(const DocumentDiff &diff, std::function<void()> onAccept, std::function<void()> onReject,
                           QWidget *parent, std::chrono::milliseconds actionDelay)
    : KorvexGlassPanel(16, true, parent)
    , m_diff(diff)
    , m_onAccept(std::move(onAccept))
    , m_onReject(std::move(onReject))
    , m_actionDelay(actionDelay)
    , m_shadow(new QGraphicsDropShadowEffect(this))
{
    setAccessibleName(tr("Proposed edit of ") + diff.documentTitle);
    QVBoxLayout *layout = column(8, this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(makeHeader());

    m_explanation = plainLabel(diff.explanation, caption());
    m_explanation->setObjectName(QStringLiteral("explanation"));
    m_explanation->setWordWrap(true);
    m_explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_explanation->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
    layout->addWidget(m_explanation);

    m_refusalLabel = plainLabel(QString(), caption());
    m_refusalLabel->setObjectName(QStringLiteral("refusal"));
    m_refusalLabel->setWordWrap(true);
    m_refusalLabel->setStyleSheet(QStringLiteral("color: %1;").arg(css(CardStyle::red)));
    m_refusalLabel->setVisible(false);
    layout->addWidget(m_refusalLabel);

    m_sections = new QWidget;
    m_sections->setObjectName(QStringLiteral("sections"));
    QVBoxLayout *sections = column(8, m_sections);
    sections->addWidget(makeSection(tr("Before"), CardStyle::red, diff.originalText, true));
    sections->addWidget(makeSection(tr("After"), CardStyle::green, diff.modifiedText, false));
    layout->addWidget(m_sections);

    m_toggle = new QToolButton;
    m_toggle->setObjectName(QStringLiteral("toggle"));
    m_toggle->setAutoRaise(true);
    // The size is a fraction of a 13-point base, so it follows the card's font: at 13 points this
    // gives 11, at 26 it gives 22.
    m_toggle->setFont(systemFont(11 * font().pointSizeF() / 13));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(css(secondary(*this))));
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    layout->addWidget(makeActions());

    m_shadow->setColor(QColor(0, 0, 0, int(255 * 0.08)));
    setGraphicsEffect(m_shadow);
    showHover(false);
    // Called directly because setExpanded(false) would return early on a new card, whose flag is
    // already false, leaving the width and the toggle's text unset.
    showExpansion();
}

QWidget *RichDiffCard::makeHeader()
{
    auto *header = new QWidget;
    QHBoxLayout *row = SidebarStyle::row(8, header);
    QLabel *icon = plainLabel(QStringLiteral("\u25A4"), caption());
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
    row->addWidget(icon);
    QLabel *title = plainLabel(m_diff.documentTitle, caption(QFont::DemiBold));
    title->setObjectName(QStringLiteral("documentTitle"));
    // Ignoring the title's own width lets it take just what the badge leaves, so a long title
    // cannot press the badge out of the fixed-width card.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);

    const MagnitudeBadge badge = SidebarTexts::badge(SidebarTexts::changeMagnitude(m_diff));
    QLabel *magnitude = plainLabel(badge.glyph + u' ' + badge.label, systemFont(font().pointSizeF() * 10 / 13));
    magnitude->setObjectName(QStringLiteral("magnitude"));
    QColor fill = badge.color;
    fill.setAlphaF(0.15);
    magnitude->setStyleSheet(QStringLiteral("#magnitude { color: %1; background: %2; border-radius: 8px; "
                                            "padding: 2px 6px; }")
                                 .arg(css(badge.color), css(fill)));
    row->addWidget(magnitude);
    return header;
}

QWidget *RichDiffCard::makeSection(const QString &label, const QColor &color, const QString &text, bool before)
{
    auto *section = new QWidget;
    QVBoxLayout *layout = column(4, section);
    auto *labelRow = new QWidget;
    QHBoxLayout *row = SidebarStyle::row(4, labelRow);
    auto *dot = new QLabel;
    dot->setFixedSize(6, 6);
    QColor dotColor = color;
    dotColor.setAlphaF(0.8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(css(dotColor)));
    row->addWidget(dot);
    QLabel *name = plainLabel(label, systemFont(font().pointSizeF() * 10 / 13, QFont::Medium));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
    row->addWidget(name);
    row->addStretch();
    layout->addWidget(labelRow);

    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(font().pointSizeF() * 11 / 13);
    monospaced.setStrikeOut(before);
    QLabel *preview = plainLabel(SidebarTexts::previewText(text), monospaced);
    // The name must be set before the style sheet is built, since it is filled in as the selector
    // that ties the rule to this label.
    preview->setObjectName(before ? QStringLiteral("beforeText") : QStringLiteral("afterText"));
    preview->setWordWrap(true);
    preview->setContentsMargins(8, 8, 8, 8);
    QColor fill = color;
    fill.setAlphaF(0.05);
    preview->setStyleSheet(QStringLiteral("#%1 { color: %2; background: %3; border-radius: 8px; }")
                               .arg(preview->objectName(),
                                    css(before ? secondary(*this) : palette().color(QPalette::WindowText)),
                                    css(fill)));
    layout->addWidget(preview);
    return section;
}

QWidget *RichDiffCard::makeActions()
{
    auto *actions = new QWidget;
    QHBoxLayout *row = SidebarStyle::row(8, actions);
    const auto button = [this](const QString &symbol, const QString &word) {
        auto *made = new QPushButton(symbol + u' ' + word);
        made->setFont(caption(QFont::DemiBold));
        made->setAutoDefault(false);
        made->setCursor(Qt::PointingHandCursor);
        made->setFocusPolicy(Qt::NoFocus);
        return made;
    };
    m_reject = button(QStringLiteral("\u2715"), tr("Reject"));
    m_reject->setObjectName(QStringLiteral("reject"));
    m_reject->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 10px; "
                                           "padding: 4px 12px; }")
                                .arg(css(korvexTint(korvexIsDark(palette()), 0.08, 0.05)),
                                     css(korvexTint(korvexIsDark(palette()), 0.14, 0.12))));
    m_accept = button(QStringLiteral("\u2713"), tr("Apply"));
    m_accept->setObjectName(QStringLiteral("apply"));
    // Apply needs its own disabled colour, as the fixed green would otherwise look the same while
    // the button is off; alpha 140 of 255 is about 55 percent.
    m_accept->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; "
                                           "padding: 4px 12px; } QPushButton:disabled { background: %2; }")
                                .arg(css(CardStyle::green), css(QColor(0x34, 0xC7, 0x59, 140))));
    connect(m_reject, &QPushButton::clicked, this, &RichDiffCard::pressReject);
    connect(m_accept, &QPushButton::clicked, this, &RichDiffCard::pressAccept);
    row->addWidget(m_reject);
    row->addStretch();
    row->addWidget(m_accept);
    return actions;
}

void RichDiffCard::pressAccept()
{
    // Either flag blocks both buttons, so one decision starts one callback, even when the call
    // comes from code rather than from a click on an enabled button.
    if (m_acceptPressed || m_rejectPressed)
        return;
    // Raised before press runs, because setApplyEnabled checks the flags and must not turn Apply
    // back on once a decision is made.
    m_acceptPressed = true;
    press(m_accept, m_onAccept);
}

void RichDiffCard::pressReject()
{
    if (m_acceptPressed || m_rejectPressed)
        return;
    // Blocks Apply as well, so a rejected edit cannot be applied from this card during the delay.
    m_rejectPressed = true;
    press(m_reject, m_onReject);
}

void RichDiffCard::showRefusal(const QString &reason, bool canApply)
{
    m_refusal = reason;
    m_refusalLabel->setText(reason);
    m_refusalLabel->setVisible(true);
    // The flags must fall before setApplyEnabled is called below, which does nothing while one is
    // up and would leave Apply disabled.
    m_acceptPressed = false;
    m_rejectPressed = false;
    // After an Apply press Reject still has the full-size font, so copying it undoes the
    // shrinking; without this Apply would get smaller with each try.
    m_accept->setFont(m_reject->font());
    m_reject->setEnabled(true);
    setApplyEnabled(canApply);
    adjustSize();
}

void RichDiffCard::setApplyEnabled(bool enabled)
{
    // Ignored after a press, so news that Apply could succeed does not reopen the button while the
    // decision stands.
    if (!m_acceptPressed && !m_rejectPressed)
        m_accept->setEnabled(enabled);
}

void RichDiffCard::press(QPushButton *button, const std::function<void()> &action)
{
    // The pressed button shrinks a little; neither acts again until the agent refuses the Apply.
    QFont smaller = button->font();
    // A 12-point label, for example, becomes 11.4 points.
    smaller.setPointSizeF(smaller.pointSizeF() * 0.95);
    button->setFont(smaller);
    m_accept->setEnabled(false);
    m_reject->setEnabled(false);
    // The action runs later with its own copy, also when the card is gone by then.
    QTimer::singleShot(m_actionDelay, QCoreApplication::instance(), action);
}

void RichDiffCard::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    // showExpansion reads the flag, so it is set first; the signal comes last, when the card
    // already has its new size.
    m_isExpanded = expanded;
    showExpansion();
    Q_EMIT isExpandedChanged();
}

void RichDiffCard::showExpansion()
{
    // The width comes first because the wrapped labels take their height from it; adjustSize at
    // the end then fits the card's height.
    setFixedWidth(m_isExpanded ? expandedWidth : collapsedWidth);
    m_sections->setVisible(m_isExpanded);
    // Collapsed, the reason is cut at two lines, for example 2 times 16, or 32 pixels;
    // QWIDGETSIZE_MAX lifts the limit again.
    m_explanation->setMaximumHeight(m_isExpanded ? QWIDGETSIZE_MAX
                                                 : m_explanation->fontMetrics().lineSpacing() * collapsedReasonLines);
    m_toggle->setText(m_isExpanded ? tr("Show less") + QStringLiteral(" \u2303")
                                   : tr("Show changes") + QStringLiteral(" \u2304"));
    adjustSize();
}

void RichDiffCard::enterEvent(QEnterEvent *event)
{
    showHover(true);
    // Sent on each entry, whether or not an Apply was refused, so a listener has to check
    // refusal() itself if only that case matters.
    Q_EMIT entered();
    KorvexGlassPanel::enterEvent(event);
}

void RichDiffCard::leaveEvent(QEvent *event)
{
    showHover(false);
    KorvexGlassPanel::leaveEvent(event);
}

void RichDiffCard::showHover(bool hovered)
{
    // A wider blur and a lower offset make the hovered card seem to lift; only the effect changes,
    // so the layout stays still.
    m_shadow->setBlurRadius(hovered ? 24 : 16);
    m_shadow->setOffset(0, hovered ? 4 : 2);
}

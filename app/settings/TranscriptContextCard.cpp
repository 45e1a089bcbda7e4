/*
 * Builds a clickable header over an area of chips and keeps both in step with the transcript
 * preferences. A chip's click only changes the preferences; the summary and the chips' marks are
 * redrawn by showChoice when the preferences report a change for this kind, so changes made
 * elsewhere show up too. Unfolding is separate from that: toggleExpanded sets the goal in
 * m_expanded, m_unfolding moves between 0 and 1, and showUnfolding turns its value into height,
 * opacity and visibility.
 */
#include "app/settings/TranscriptContextCard.h"

#include "Components/KorvexTransition.h"
#include "app/settings/CapsuleButton.h"
#include "app/settings/FlowLayout.h"
#include "app/settings/RowButton.h"
#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsMotion.h"
#include "app/settings/SettingsStyle.h"
#include "app/settings/TranscriptCardTexts.h"
#include "app/transcripts/TranscriptPreferences.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using SettingsStyle::Tone;

namespace {
/// The chevron up while the chips are shown, down while they are folded, in the tertiary colour.
void showChevron(QLabel *chevron, bool expanded)
{
    // Sized by the ascent of the caption font, so that the chevron is about as tall as the small
    // text, and drawn for the label's pixel ratio to stay sharp on scaled screens.
    const int size = QFontMetrics(korvexFont(KorvexTextStyle::caption2)).ascent();
    chevron->setPixmap(SettingsIcons::pixmap(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                             size, SettingsStyle::toneColour(chevron->palette(), Tone::tertiary),
                                             chevron->devicePixelRatioF()));
}
} // namespace

TranscriptContextCard::TranscriptContextCard(TranscriptContextType context, TranscriptPreferences &preferences,
                                             QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_preferences(preferences)
    , m_unfolding(new KorvexTransition(SettingsMotion::changeSpring(), 0, this))
{
    connect(m_unfolding, &KorvexTransition::valueChanged, this, &TranscriptContextCard::showUnfolding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const QString heading = tr("After a ") + displayName(context);
    m_header = new RowButton(heading);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 8, 0, 8);
    auto *icon = new QLabel;
    const int iconSize = QFontMetrics(korvexFont(KorvexTextStyle::body)).ascent();
    icon->setPixmap(SettingsIcons::pixmap(TranscriptCardTexts::iconName(context), iconSize,
                                          icon->palette().color(QPalette::WindowText), icon->devicePixelRatioF()));
    icon->setFixedWidth(24);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(heading, KorvexTextStyle::body, QFont::Medium));
    m_summary = SettingsStyle::label({}, KorvexTextStyle::footnote, QFont::Normal, Tone::secondary);
    // One line: a long summary is cut, not wrapped.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_summary);
    row->addLayout(texts, 1);
    m_chevron = new QLabel;
    row->addWidget(m_chevron);
    layout->addWidget(m_header);

    m_chipArea = new QWidget;
    auto *chipLayout = new QVBoxLayout(m_chipArea);
    chipLayout->setContentsMargins(0, 0, 0, 8);
    chipLayout->setSpacing(8);
    chipLayout->addWidget(SettingsStyle::label(tr("What do you typically do?"), KorvexTextStyle::footnote,
                                               QFont::Normal, Tone::tertiary));
    auto *chipHost = new QWidget;
    auto *flow = new FlowLayout(8, chipHost);
    // The chips are appended in the order of availableActions(), and showChoice matches them to
    // the actions by index; both have to use the same list.
    for (TranscriptAction action : TranscriptPreferences::availableActions(context)) {
        auto *chip = new CapsuleButton(::title(action), ::iconName(action),
                                       korvexFont(KorvexTextStyle::footnote), QMargins(12, 8, 12, 8));
        connect(chip, &QAbstractButton::clicked, this, [this, action] { toggle(action); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    chipLayout->addWidget(chipHost);
    layout->addWidget(m_chipArea);
    m_chipArea->setVisible(false);

    connect(m_header, &QAbstractButton::clicked, this, &TranscriptContextCard::toggleExpanded);
    // The preferences report changes for every kind, so those of the other kinds are passed over.
    connect(&m_preferences, &TranscriptPreferences::actionsChanged, this, [this](TranscriptContextType changed) {
        if (changed == m_context)
            showChoice();
    });
    // Fills in the summary and the chips' marks, and also draws the chevron for the first time.
    showChoice();
}

void TranscriptContextCard::toggleExpanded()
{
    m_expanded = !m_expanded;
    showChevron(m_chevron, m_expanded);
    const qreal target = m_expanded ? 1 : 0;
    // A card that is not on screen has nobody to watch it move, so it goes straight to its end
    // state, as with reduced motion.
    if (m_reducesMotion || !isVisible()) {
        m_unfolding->jumpTo(target);
    } else {
        // Replaces an effect left from a movement still under way. The transition is only given a
        // new target, so a click halfway through turns it round without a jump back to the start.
        m_chipArea->setGraphicsEffect(new QGraphicsOpacityEffect);
        m_unfolding->setTarget(target);
    }
    // Applies the new state at once, without waiting for the transition's next value: the chip
    // area has to become visible before it can grow.
    showUnfolding();
}

// Counts from the next toggle on; a movement already under way is not cut short.
void TranscriptContextCard::setReducesMotion(bool reduce)
{
    m_reducesMotion = reduce;
}

qreal TranscriptContextCard::chipsShown() const
{
    // isVisible() also depends on the parents, so this gives 0 for an expanded card whose window
    // is not shown.
    return m_chipArea->isVisible() ? qBound(0.0, m_unfolding->value(), 1.0) : 0.0;
}

bool TranscriptContextCard::isMoving() const
{
    return m_unfolding->isRunning();
}

void TranscriptContextCard::showUnfolding()
{
    // Held to 0..1 because a spring can overshoot. At 0.25 an area that asks for 100 pixels is 25
    // high and a quarter opaque.
    const qreal shown = qBound(0.0, m_unfolding->value(), 1.0);
    const bool atRest = !m_unfolding->isRunning();
    // Either condition alone would fail at one end: on unfolding the value is still 0 when the
    // area must appear, and on folding m_expanded is already false while the chips are still going
    // away.
    m_chipArea->setVisible(shown > 0 || m_expanded);
    if (atRest) {
        // At rest the effect and the height limit are lifted, so the chips draw directly and the
        // area can grow when they wrap onto more lines.
        m_chipArea->setGraphicsEffect(nullptr);
        m_chipArea->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // Unfolding from the top: the area grows downwards, its chips fading in as it does.
    m_chipArea->setMaximumHeight(qRound(m_chipArea->sizeHint().height() * shown));
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_chipArea->graphicsEffect()))
        effect->setOpacity(shown);
}

void TranscriptContextCard::toggle(TranscriptAction action)
{
    QSet<TranscriptAction> chosen = m_preferences.actions(m_context);
    // remove() tells whether the action was in the set; if it was not, this click is meant to add
    // it.
    if (!chosen.remove(action))
        chosen.insert(action);
    m_preferences.setActions(chosen, m_context);
}

void TranscriptContextCard::showChoice()
{
    const QSet<TranscriptAction> chosen = m_preferences.actions(m_context);
    m_summary->setText(TranscriptCardTexts::summary(chosen));
    const QList<TranscriptAction> offered = TranscriptPreferences::availableActions(m_context);
    // offered has to hold an action for each chip, which it does because the constructor made the
    // chips from the same list.
    for (qsizetype index = 0; index < m_chips.size(); ++index)
        m_chips[index]->setSelected(chosen.contains(offered[index]));
    showChevron(m_chevron, m_expanded);
}

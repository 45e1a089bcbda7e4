/*
 * Builds the widgets the settings cards share, so that margins, fonts and tones are set in one
 * place. The functions build on each other: headings and switch rows get their texts from label,
 * which colours them through setTone. The widgets are made without a parent and belong to the
 * caller until a layout takes them.
 */
#include "app/settings/SettingsStyle.h"

#include "Components/KorvexGlassPanel.h"
#include "app/settings/SettingsSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace SettingsStyle {
QWidget *card(QVBoxLayout *&content)
{
    auto *panel = new KorvexGlassPanel(24, false);
    content = new QVBoxLayout(panel);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(16);
    return panel;
}

QLabel *heading(const QString &title)
{
    return label(title, KorvexTextStyle::subheadline, QFont::Medium, Tone::secondary);
}

QColor toneColour(const QPalette &palette, Tone tone)
{
    QColor color = palette.color(QPalette::WindowText);
    // The alpha is replaced, not multiplied, so toning the same label again does not dim it
    // further: secondary is 0.6 each time.
    color.setAlphaF(tone == Tone::primary ? 1.0 : tone == Tone::secondary ? 0.6 : 0.4);
    return color;
}

void setTone(QLabel *label, Tone tone)
{
    // Works on a copy of the palette, as a widget takes a colour change only through setPalette.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColour(palette, tone));
    label->setPalette(palette);
}

QLabel *label(const QString &text, KorvexTextStyle style, QFont::Weight weight, Tone tone, bool wrap)
{
    auto *made = new QLabel(text);
    // Texts of the server and of the user are never read as markup.
    made->setTextFormat(Qt::PlainText);
    made->setFont(korvexFont(style, weight));
    made->setWordWrap(wrap);
    setTone(made, tone);
    return made;
}

QWidget *switchRow(const QString &title, const QString &subtitle, SettingsSwitch *&toggle)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, KorvexTextStyle::body, QFont::Medium));
    texts->addWidget(label(subtitle, KorvexTextStyle::footnote, QFont::Normal, Tone::secondary, true));
    layout->addLayout(texts, 1);
    // The caller's pointer is overwritten with the new switch. The row owns the switch, so the
    // pointer holds only as long as the row lives.
    toggle = new SettingsSwitch(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}
} // namespace SettingsStyle

/*
 * Computes the command bar's colours, fonts and animations on each call. Nothing is cached, so a
 * caller that stores a result must ask again when the palette or application font changes. The
 * weaker text shades and the separator all derive from commandLabel through withAlpha.
 */
#include "CommandUI/CommandDesign.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

namespace {
// Multiplies the alpha the colour already has: 0.8 at a strength of 0.5 gives 0.4.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}
} // namespace

namespace CommandDesign {
QColor commandLabel(const QPalette &palette)
{
    // Reads the active group whatever the widget's state, so the text keeps its colour in an
    // inactive window.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor commandSecondaryLabel(const QPalette &palette)
{
    return withAlpha(commandLabel(palette), 0.5);
}

QColor commandTertiaryLabel(const QPalette &palette)
{
    return withAlpha(commandLabel(palette), 0.26);
}

QColor commandSeparator(const QPalette &palette)
{
    return withAlpha(commandLabel(palette), 0.1);
}

QColor commandAccent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor commandBackground(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::Active, QPalette::Window), 0.95);
}

QColor commandSelectedBackground(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::Active, QPalette::Highlight), 0.5);
}

QColor commandUnemphasizedSelectedBackground(const QPalette &palette)
{
    // Reads the inactive group, unlike the other colours here.
    return withAlpha(palette.color(QPalette::Inactive, QPalette::Highlight), 0.3);
}

QFont commandFont(int pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

QFont commandRegular18()
{
    return commandFont(18);
}

QFont commandMedium14()
{
    return commandFont(14, QFont::Medium);
}

QFont commandRegular12()
{
    return commandFont(12);
}

QFont commandSemibold11()
{
    return commandFont(11, QFont::DemiBold);
}

QFont commandMonoMedium11()
{
    // Starts from the system's fixed-width font, so it cannot go through commandFont, which starts
    // from the application font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

KorvexAnimation commandEaseInOut()
{
    return KorvexAnimation::easeInOut(0.15);
}

KorvexAnimation commandSpring()
{
    return KorvexAnimation::spring(0.25, 0.8);
}

KorvexAnimation commandEaseOut()
{
    return KorvexAnimation::easeOut(0.1);
}
} // namespace CommandDesign

/*
 * Reads the choice of appearance and sets the application's style and palette from it. Light and
 * dark each supply ten colours, and one shared function spreads them over the palette's roles, so
 * both cover the same roles. The system choice sets only a style and leaves the palette alone.
 */
#include "app/window/Appearance.h"

#include "app/window/FolivoStyle.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QStyleFactory>

namespace {
struct Colors
{
    // The two palettes below fill these by position, so the order here must match theirs; swapped
    // colours would still compile.
    QColor window, base, alternateBase, text, placeholder, button, highlight, highlightedText, mid, link;
};

QPalette paletteOf(const Colors &colors)
{
    QPalette palette;
    palette.setColor(QPalette::Window, colors.window);
    palette.setColor(QPalette::WindowText, colors.text);
    palette.setColor(QPalette::Base, colors.base);
    palette.setColor(QPalette::AlternateBase, colors.alternateBase);
    palette.setColor(QPalette::Text, colors.text);
    palette.setColor(QPalette::PlaceholderText, colors.placeholder);
    palette.setColor(QPalette::Button, colors.button);
    palette.setColor(QPalette::ButtonText, colors.text);
    palette.setColor(QPalette::ToolTipBase, colors.base);
    palette.setColor(QPalette::ToolTipText, colors.text);
    palette.setColor(QPalette::Highlight, colors.highlight);
    palette.setColor(QPalette::HighlightedText, colors.highlightedText);
    palette.setColor(QPalette::Mid, colors.mid);
    // The bevel roles, which frames, separators and etched text use, follow the button instead of keeping a
    // light palette's (a white line under a field on a dark window).
    palette.setColor(QPalette::Light, colors.button.lighter(125));
    // The factors are percentages of brightness: the dark button's 62 becomes about 69 here, 41 at
    // darker(150) and 21 at darker(300). The light button's 236 would pass 255 at lighter(125) and
    // ends as white.
    palette.setColor(QPalette::Midlight, colors.button.lighter(112));
    palette.setColor(QPalette::Dark, colors.button.darker(150));
    palette.setColor(QPalette::Shadow, colors.button.darker(300));
    palette.setColor(QPalette::Link, colors.link);
    // The calls above set their role for every colour group, so the disabled colours must come
    // after them or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, colors.placeholder);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colors.placeholder);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, colors.placeholder);
    return palette;
}
} // namespace

QString Appearance::chosen(const UserDefaults &defaults)
{
    QString choice = qEnvironmentVariable("FOLIVO_APPEARANCE").trimmed().toLower();
    // A blank variable gives way to the setting, but an unknown word does not: "blue" ends as
    // "system" even when the setting says "dark".
    if (choice.isEmpty())
        choice = defaults.stringValue(QStringLiteral("appearance")).trimmed().toLower();
    return choice == u"light" || choice == u"dark" ? choice : QStringLiteral("system");
}

QPalette Appearance::darkPalette()
{
    return paletteOf({QColor(0x2b, 0x2b, 0x2e), QColor(0x1e, 0x1e, 0x20), QColor(0x33, 0x33, 0x37),
                      QColor(0xe8, 0xe8, 0xea), QColor(0x8e, 0x8e, 0x93), QColor(0x3a, 0x3a, 0x3e),
                      QColor(0x3d, 0x6f, 0xd9), Qt::white, QColor(0x48, 0x48, 0x4d), QColor(0x64, 0xa8, 0xff)});
}

QPalette Appearance::lightPalette()
{
    return paletteOf({QColor(0xf2, 0xf2, 0xf4), Qt::white, QColor(0xf5, 0xf5, 0xf7), QColor(0x1d, 0x1d, 0x1f),
                      QColor(0x8e, 0x8e, 0x93), QColor(0xe9, 0xe9, 0xec), QColor(0x2f, 0x6f, 0xeb), Qt::white,
                      QColor(0xc8, 0xc8, 0xcc), QColor(0x1a, 0x5f, 0xd6)});
}

void Appearance::apply(QApplication &application, const UserDefaults &defaults)
{
    const QString choice = chosen(defaults);
    if (choice == u"system") {
        application.setStyle(new FolivoStyle);
        return;
    }
    // Fusion paints from the palette, which a native style may partly ignore. The palette is set
    // second, because setStyle can bring in the style's own.
    application.setStyle(new FolivoStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    application.setPalette(choice == u"dark" ? darkPalette() : lightPalette());
}

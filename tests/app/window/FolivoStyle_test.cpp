// How the application's style draws menu items: destructive commands in their colour, disabled items plainly
// dimmed on either palette.

#include "app/window/FolivoStyle.h"

#include "app/window/Appearance.h"
#include "platform/DestructiveCommand.h"

#include "support/TestSupport.h"

#include <QImage>
#include <QMenu>
#include <QStyleFactory>

namespace {
/// A menu drawn with the application's style over Fusion and the palette.
class DrawnMenu
{
public:
    explicit DrawnMenu(const QPalette &palette)
        : m_style(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        m_menu.setStyle(&m_style);
        m_menu.setPalette(palette);
    }

    QAction *add(const QString &title) { return m_menu.addAction(title); }

    /// The menu as painted, with the rectangle of each action.
    QImage picture()
    {
        m_menu.ensurePolished();
        m_menu.adjustSize();
        return m_menu.grab().toImage();
    }

    QRect rectOf(QAction *action) const { return m_menu.actionGeometry(action); }

private:
    FolivoStyle m_style;
    QMenu m_menu;
};

/// How many pixels in the rectangle are clearly red.
int redPixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 180 && c.green() < 120 && c.blue() < 120;
        }
    }
    return count;
}

/// The lightness of the text in the rectangle: the lightness farthest from the background's.
int textContrast(const QImage &image, const QRect &rect, const QColor &background)
{
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - background.lightness()));
    }
    return most;
}

struct PaletteCase
{
    const char *name;
    QPalette palette;
};

class MenuDrawing : public ::testing::TestWithParam<PaletteCase>
{
};
} // namespace

TEST_P(MenuDrawing, ADestructiveCommandIsDrawnInTheDestructiveColour)
{
    DrawnMenu menu(GetParam().palette);
    QAction *rename = menu.add(QStringLiteral("Rename"));
    QAction *remove = menu.add(QStringLiteral("Delete"));
    DestructiveCommand::mark(remove);

    const QImage picture = menu.picture();

    EXPECT_GT(redPixels(picture, menu.rectOf(remove)), 10);
    EXPECT_EQ(redPixels(picture, menu.rectOf(rename)), 0);
}

TEST_P(MenuDrawing, ADisabledItemIsClearlyDimmerThanAnEnabledOne)
{
    DrawnMenu menu(GetParam().palette);
    QAction *enabled = menu.add(QStringLiteral("Insert Table"));
    QAction *disabled = menu.add(QStringLiteral("Insert Table"));
    disabled->setEnabled(false);

    const QImage picture = menu.picture();
    const QColor background = GetParam().palette.color(QPalette::Window);

    // Etched text added a light copy under the letters, which on a dark menu was as bright as enabled text.
    EXPECT_LT(textContrast(picture, menu.rectOf(disabled), background) * 10,
              textContrast(picture, menu.rectOf(enabled), background) * 7);
}

INSTANTIATE_TEST_SUITE_P(, MenuDrawing,
                         ::testing::Values(PaletteCase{"dark", Appearance::darkPalette()},
                                           PaletteCase{"light", Appearance::lightPalette()}),
                         [](const auto &info) { return std::string(info.param.name); });

/*
 * Changes the page size through the settings and checks two effects: how often the change is
 * announced on the notification centre, and which size a separate word-count service then reads
 * from the same defaults store. A table case brings the settings into a starting state, zeroes the
 * counter, makes one change and compares both effects. The two plain tests tell stored values from
 * fallbacks.
 */
#include "app/settings/PageSizeSettings.h"
#include "app/state/WordCountService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
/// Page-size settings over throwaway defaults and a centre of their own, counting the announcements.
class PageSizeSettingsTest : public ::testing::Test
{
protected:
    // Declaration order matters: settings and counts are built from defaults and center, and
    // defaults from folder, so these must come first. Destruction runs backwards, so the folder is
    // removed last.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    NotificationCenter center;
    PageSizeSettings settings{defaults, center};
    WordCountService counts{defaults};
    int announcements = 0;

    void SetUp() override
    {
        center.observe(WordCountService::settingsChangedNotification, &center,
                       [this](const Notification &) { ++announcements; });
    }
};

struct ChangeCase
{
    const char *name;
    std::function<void(PageSizeSettings &)> before;
    std::function<void(PageSizeSettings &)> change;
    // Counts only what `change` causes; 0 marks a change that is ignored or alters nothing.
    int announcements;
    // In points, 72 to the inch: 8.5 by 11 inches is 612 by 792.
    QSizeF pageSize;
};

class PageSizeChangeTest : public PageSizeSettingsTest, public ::testing::WithParamInterface<ChangeCase>
{
};

void customOn(PageSizeSettings &settings)
{
    settings.setUseCustomSize(true);
}
} // namespace

TEST_P(PageSizeChangeTest, EachChangeIsAnnouncedOnceAndReachesTheCounts)
{
    GetParam().before(settings);
    // `before` may announce too: customOn does so once from a fresh start, so without this reset
    // the Legal case would count 2.
    announcements = 0;
    GetParam().change(settings);
    EXPECT_EQ(announcements, GetParam().announcements);
    EXPECT_EQ(counts.pageSizeInPoints(), GetParam().pageSize);
}

// Choosing a chip announces even when the size stays the same (A4 over A4), while switching custom
// on twice announces nothing the second time. The width limit is inclusive: 50 gives 3600 points,
// 50.1 is dropped and the width stays 612.
INSTANTIATE_TEST_SUITE_P(
    Changes, PageSizeChangeTest,
    ::testing::Values(
        ChangeCase{"nominal_chooseLetter", [](PageSizeSettings &) {},
                   [](PageSizeSettings &s) { s.selectPageSize(QStringLiteral("Letter")); }, 1, QSizeF(612, 792)},
        ChangeCase{"nominal_theChosenChipAgainStillAnnounces", [](PageSizeSettings &) {},
                   [](PageSizeSettings &s) { s.selectPageSize(QStringLiteral("A4")); }, 1, QSizeF(595.28, 841.89)},
        ChangeCase{"nominal_aChipTurnsCustomOffWithOneAnnouncement", customOn,
                   [](PageSizeSettings &s) { s.selectPageSize(QStringLiteral("Legal")); }, 1, QSizeF(612, 1008)},
        ChangeCase{"nominal_customOnWithNothingStoredUsesTheShownSize", [](PageSizeSettings &) {}, customOn, 1,
                   QSizeF(8.5 * 72, 11 * 72)},
        ChangeCase{"edge_customOnAgainChangesNothing", customOn, customOn, 0, QSizeF(8.5 * 72, 11 * 72)},
        ChangeCase{"nominal_typedWidthIsStored", customOn,
                   [](PageSizeSettings &s) { s.applyCustomWidth(QStringLiteral("50")); }, 1, QSizeF(50 * 72, 11 * 72)},
        ChangeCase{"robustness_widthOverFiftyIsIgnored", customOn,
                   [](PageSizeSettings &s) { s.applyCustomWidth(QStringLiteral("50.1")); }, 0,
                   QSizeF(8.5 * 72, 11 * 72)},
        ChangeCase{"robustness_commaIsIgnored", customOn,
                   [](PageSizeSettings &s) { s.applyCustomHeight(QStringLiteral("8,5")); }, 0,
                   QSizeF(8.5 * 72, 11 * 72)},
        ChangeCase{"nominal_exponentHeight", customOn,
                   [](PageSizeSettings &s) { s.applyCustomHeight(QStringLiteral("1e1")); }, 1,
                   QSizeF(8.5 * 72, 10 * 72)}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST_F(PageSizeSettingsTest, TurningCustomOnKeepsSidesAlreadyStored)
{
    // Only the width is stored beforehand, so the switch must keep 12 and use 11 for the missing
    // height: 864 by 792 points.
    defaults.setValue(WordCountService::customWidthKey, 12.0);
    settings.setUseCustomSize(true);
    EXPECT_EQ(settings.customWidth(), 12.0);
    EXPECT_EQ(settings.customHeight(), 11.0);
    EXPECT_EQ(counts.pageSizeInPoints(), QSizeF(12 * 72, 11 * 72));
}

TEST_F(PageSizeSettingsTest, NothingIsStoredUntilTheUserChangesSomething)
{
    EXPECT_EQ(settings.pageSize(), QStringLiteral("A4"));
    EXPECT_FALSE(settings.useCustomSize());
    EXPECT_EQ(settings.customWidth(), 8.5);
    // Checked after the getters, which shows that reading a fallback does not store it.
    EXPECT_FALSE(defaults.contains(WordCountService::pageSizeKey));
    EXPECT_FALSE(defaults.contains(WordCountService::customWidthKey));
}

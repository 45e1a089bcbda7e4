// The sidebar's short texts and rules: change magnitude, tool titles, previews, checkpoint texts, dates.
#include "app/sidebar/SidebarDates.h"
#include "app/sidebar/SidebarTexts.h"

#include "app/suggestions/CardStyle.h"
#include "support/TestSupport.h"

namespace {
// Fixes the exact limits and wording of the sidebar's small text functions. Tables drive the
// change magnitude and the tool titles, one named row for each edge, and plain tests cover badges,
// previews, counts and times. The inputs mostly come in pairs on both sides of a limit, so moving
// a bound by one or swapping a strict comparison for a loose one makes a row fail. Several inputs
// are built from characters that take more than one UTF-16 unit, which shows where lengths are
// counted as a reader sees them. Nothing is shared between the tests.
struct MagnitudeCase
{
    const char *name;
    qsizetype original;
    qsizetype modified;
    ChangeMagnitude magnitude;
    friend void PrintTo(const MagnitudeCase &c, std::ostream *out) { *out << c.name; }
};

class Magnitude : public ::testing::TestWithParam<MagnitudeCase>
{
};

TEST_P(Magnitude, FollowsTheLengthsWithStrictBounds)
{
    // The original length goes first and the order matters, since the change is measured against
    // it: 100 to 150 is a half, while 150 to 100 would be a third.
    EXPECT_EQ(SidebarTexts::changeMagnitude(GetParam().original, GetParam().modified), GetParam().magnitude);
}

INSTANTIATE_TEST_SUITE_P(
    , Magnitude,
    ::testing::Values(MagnitudeCase{"smallRatioSmallDifference", 400, 450, ChangeMagnitude::minor},
                      MagnitudeCase{"quarterRatio", 400, 500, ChangeMagnitude::moderate},
                      MagnitudeCase{"ratioJustOverOne", 100, 201, ChangeMagnitude::significant},
                      MagnitudeCase{"largeDifferenceModestRatio", 300, 180, ChangeMagnitude::moderate},
                      MagnitudeCase{"fromEmptyToOne", 0, 1, ChangeMagnitude::significant},
                      MagnitudeCase{"bothEmpty", 0, 0, ChangeMagnitude::minor},
                      MagnitudeCase{"longTextsAreSignificant", 501, 502, ChangeMagnitude::significant},
                      MagnitudeCase{"exactlyFiveHundredIsNotLong", 500, 500, ChangeMagnitude::minor},
                      MagnitudeCase{"exactlyHalfIsNotSignificant", 100, 150, ChangeMagnitude::moderate},
                      MagnitudeCase{"exactlyAFifthIsNotModerate", 100, 120, ChangeMagnitude::minor},
                      MagnitudeCase{"exactlyOneHundredIsNotModerate", 500, 400, ChangeMagnitude::minor}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MagnitudeRules, CountsUserPerceivedCharacters)
{
    // Ten family emoji are 110 UTF-16 units but ten characters: a change from 10 to 12 is a fifth, not more.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // This overload takes the texts themselves, original before modified, where the table above
    // passes finished lengths. One family is four emoji of two UTF-16 units and three joiners, 11
    // units in all.
    const DocumentDiff diff(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Plan"), family.repeated(10),
                            family.repeated(12), QString());
    EXPECT_EQ(SidebarTexts::changeMagnitude(diff), ChangeMagnitude::minor);
}

TEST(MagnitudeRules, BadgesNameTheirLevel)
{
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::minor).label, QStringLiteral("Minor tweak"));
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::minor).symbol, QStringLiteral("pencil.tip"));
    // Colours are compared with the shared CardStyle constants, so a new shade there needs no
    // change here, but giving a level another constant does.
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::minor).color, CardStyle::green);
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::moderate).label, QStringLiteral("Moderate change"));
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::moderate).color, CardStyle::orange);
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::significant).label, QStringLiteral("Significant rewrite"));
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::significant).symbol, QStringLiteral("doc.badge.ellipsis"));
    EXPECT_EQ(SidebarTexts::badge(ChangeMagnitude::significant).color, CardStyle::red);
}

struct TitleCase
{
    const char *name;
    std::optional<QString> tool;
    QString title;
    // Rows may leave out this last member and then stand for a call that succeeded; the failure
    // rows override it with a text that starts with "Error:".
    QString result = QStringLiteral("Success: done");
    friend void PrintTo(const TitleCase &c, std::ostream *out) { *out << c.name; }
};

class ToolTitle : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(ToolTitle, NamesTheTool)
{
    // The result takes part in the title: a failed edit or replacement is named as failed, while a
    // failed read keeps its usual title.
    EXPECT_EQ(SidebarTexts::toolTitle(GetParam().tool, GetParam().result), GetParam().title);
}

// Tools without a title of their own get one from their name: underscores become spaces and words
// are capitalized with the rest lowercased, so "CONTEXT_read" gives "Context Read". The empty word
// in "a__b" survives as a second space. Capitalizing reaches beyond ASCII, and a missing name
// gives "Unknown".
INSTANTIATE_TEST_SUITE_P(
    , ToolTitle,
    ::testing::Values(TitleCase{"read", QStringLiteral("read_document"), QStringLiteral("Read document")},
                      TitleCase{"edit", QStringLiteral("apply_edit"), QStringLiteral("Applied edit")},
                      TitleCase{"replace", QStringLiteral("replace_entire_document"),
                                QStringLiteral("Replaced document")},
                      TitleCase{"other", QStringLiteral("web_search"), QStringLiteral("Web Search")},
                      TitleCase{"listFolders", QStringLiteral("list_folders"), QStringLiteral("List Folders")},
                      TitleCase{"upperCaseLowered", QStringLiteral("CONTEXT_read"), QStringLiteral("Context Read")},
                      TitleCase{"doubleUnderscore", QStringLiteral("a__b"), QStringLiteral("A  B")},
                      TitleCase{"accentedFirstLetter", QStringLiteral("\u00E9diter_texte"),
                                QStringLiteral("\u00C9diter Texte")},
                      TitleCase{"none", std::nullopt, QStringLiteral("Unknown")},
                      TitleCase{"failedEdit", QStringLiteral("apply_edit"), QStringLiteral("Edit failed"),
                                QStringLiteral("Error: Original snippet not found in document.")},
                      TitleCase{"failedReplacement", QStringLiteral("replace_entire_document"),
                                QStringLiteral("Replacement failed"), QStringLiteral("Error: Document is read-only.")},
                      TitleCase{"failedReadKeepsItsTitle", QStringLiteral("read_document"),
                                QStringLiteral("Read document"), QStringLiteral("Error: Document not found")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Previews, CardPreviewCutsAtTwoHundredCharacters)
{
    EXPECT_EQ(SidebarTexts::previewText(QString(200, u'a')), QString(200, u'a'));
    // The dots come on top of the limit, so a cut preview has 203 characters.
    EXPECT_EQ(SidebarTexts::previewText(QString(201, u'a')), QString(200, u'a') + QStringLiteral("..."));
    // An emoji at the cut stays whole.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    // The emoji with its skin tone is the 200th character but takes four UTF-16 units. A cut at
    // 200 units would keep half of its first surrogate pair.
    EXPECT_EQ(SidebarTexts::previewText(QString(199, u'a') + emoji + u'b'),
              QString(199, u'a') + emoji + QStringLiteral("..."));
}

TEST(Previews, CheckpointPreviewMarksFiftyCharactersAndMore)
{
    EXPECT_EQ(SidebarTexts::checkpointPreview(QString(49, u'x')), QString(49, u'x'));
    // Unlike the card preview, this one adds the dots at exactly 50 characters, although nothing
    // has been cut off.
    EXPECT_EQ(SidebarTexts::checkpointPreview(QString(50, u'x')), QString(50, u'x') + QStringLiteral("..."));
    // A letter and its combining accent make one character: 98 UTF-16 units, but 49 characters,
    // just below the mark.
    const QString accented = QStringLiteral("e\u0301").repeated(49);
    EXPECT_EQ(SidebarTexts::checkpointPreview(accented), accented);
    EXPECT_EQ(SidebarTexts::countText(5), QStringLiteral("5"));
    // Digits are written without group separators.
    EXPECT_EQ(SidebarTexts::countText(1234567), QStringLiteral("1234567"));
}

TEST(SidebarDates, WritesTheLocalesShortTime)
{
    // The instant is fixed in UTC, and locale and time zone are passed in, so the machine's own
    // settings don't affect the result.
    const QDateTime moment = QDateTime::fromString(QStringLiteral("2026-12-14T19:17:42Z"), Qt::ISODate);
    // Locale data may put a narrow no-break space, U+202F, before PM; replacing it lets both
    // spellings pass.
    EXPECT_EQ(QString(SidebarDates::shortTime(moment, QStringLiteral("en_US"), QStringLiteral("UTC")))
                  .replace(QChar(0x202F), u' '),
              QStringLiteral("7:17 PM"));
    // Berlin is one hour ahead of UTC in December, so 19:17 becomes 20:17, on a 24-hour clock.
    EXPECT_EQ(SidebarDates::shortTime(moment, QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")),
              QStringLiteral("20:17"));
    // Two moments of one minute read alike: no seconds.
    EXPECT_EQ(SidebarDates::shortTime(moment.addSecs(10), QStringLiteral("en_US"), QStringLiteral("UTC")),
              SidebarDates::shortTime(moment, QStringLiteral("en_US"), QStringLiteral("UTC")));
}
} // namespace

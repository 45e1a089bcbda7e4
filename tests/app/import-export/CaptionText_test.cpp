/*
 * Checks the text handling behind importing a video's captions. Caption documents in XML, JSON or
 * page data become one line of plain text, a caption track is chosen from a player response, links
 * give their video id, and watch pages give metadata, caption addresses, the player response and
 * the key. Most inputs are small literals, and failure shows as an empty string, a fallback text
 * or nullopt. Several cases fix that pages are matched as text and not parsed, so spacing, letter
 * case and braces inside strings affect the result.
 */
#include "app/import-export/CaptionText.h"
#include "app/import-export/VideoSite.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Shared by the three parameterised caption suites. An empty text means that nothing was found; Qt
// treats a null QString as equal to an empty one, so the rows do not tell the two apart.
struct TextCase
{
    const char *name;
    QString document;
    QString text;
};

class CaptionXML : public ::testing::TestWithParam<TextCase>
{
};

// Patterns are tried in turn and the first with segments wins alone: text elements go before
// paragraphs, so "para" is left out, and spans go before the paragraphs that hold them.
TEST_P(CaptionXML, GivesTheTextOfTheFirstPatternThatFindsSegments)
{
    EXPECT_EQ(CaptionText::parseCaptionXML(GetParam().document), GetParam().text);
}

// In the second row &amp; is decoded before the other entities: "&amp;lt;" becomes "&lt;" and then
// "<", while "&amp;amp;" becomes "&amp;" and stays, as that pass is over. Segments left blank
// after decoding are dropped. Markup nested in a segment is kept as it stands.
INSTANTIATE_TEST_SUITE_P(
    Documents, CaptionXML,
    ::testing::Values(
        TextCase{"textElements",
                 QStringLiteral("<transcript><text start=\"0\">Hello</text><text>world</text></transcript>"),
                 QStringLiteral("Hello world")},
        TextCase{"ampersandFirstDecodesTwice", QStringLiteral("<text>a &amp;lt; b &amp;amp; c</text>"),
                 QStringLiteral("a < b &amp; c")},
        TextCase{"entities", QStringLiteral("<text>&quot;it&#39;s&quot;&nbsp;&gt;</text>"),
                 QStringLiteral("\"it's\" >")},
        TextCase{"textBeforeParagraphs", QStringLiteral("<p>para</p><text>only this</text>"),
                 QStringLiteral("only this")},
        TextCase{"spansInsideParagraphs", QStringLiteral("<p t=\"1\"><s>one</s><s> two</s></p><p><s>three</s></p>"),
                 QStringLiteral("one two three")},
        TextCase{"paragraphs",
                 QStringLiteral("<timedtext><body><p t=\"0\">first\nline</p><p>second</p></body></timedtext>"),
                 QStringLiteral("first line second")},
        TextCase{"upperCaseTags", QStringLiteral("<TEXT>loud</TEXT>"), QStringLiteral("loud")},
        TextCase{"emptySegmentsDropped", QStringLiteral("<text>&nbsp;</text><text>\n\n</text><text>kept</text>"),
                 QStringLiteral("kept")},
        TextCase{"nestedTagsStay", QStringLiteral("<text><font>x</font></text>"), QStringLiteral("<font>x</font>")},
        TextCase{"nothing", QStringLiteral("<?xml version=\"1.0\"?><timedtext/>"), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

class Json3Captions : public ::testing::TestWithParam<TextCase>
{
};

// Unlike the XML captions, these keep their entities: "&amp;" comes out unchanged. Line feeds
// still turn into spaces, and a segment holding nothing else is dropped.
TEST_P(Json3Captions, JoinTheUtf8OfEverySeg)
{
    EXPECT_EQ(CaptionText::parseJSON3Captions(GetParam().document), GetParam().text);
}

// A wrong type costs more the higher up it sits. A utf8 value that is no string loses only its
// segment, a non-object among the segs loses that event ("a" is gone, "b" stays), and a non-object
// among the events loses the whole document.
INSTANTIATE_TEST_SUITE_P(
    Documents, Json3Captions,
    ::testing::Values(
        TextCase{
            "segs",
            QStringLiteral(
                R"({"events":[{"segs":[{"utf8":"Hello"},{"utf8":" big\n"}]},{"tStartMs":5},{"segs":[{"utf8":"world"}]}]})"),
            QStringLiteral("Hello big world")},
        TextCase{"lineFeedSegDropped", QStringLiteral(R"({"events":[{"segs":[{"utf8":"\n"},{"utf8":"a"}]}]})"),
                 QStringLiteral("a")},
        TextCase{"entitiesStay", QStringLiteral(R"({"events":[{"segs":[{"utf8":"&amp;"}]}]})"),
                 QStringLiteral("&amp;")},
        TextCase{"wrongTypesSkipped", QStringLiteral(R"({"events":[{"segs":[{"utf8":3},{"utf8":"b"}]},{"segs":"x"}]})"),
                 QStringLiteral("b")},
        TextCase{"anEventThatIsNotAnObjectMakesTheFileUnreadable",
                 QStringLiteral(R"({"events":[{"segs":[{"utf8":"a"}]},3]})"), QString()},
        TextCase{"segsHoldingANonObjectSkipTheirEvent",
                 QStringLiteral(R"({"events":[{"segs":[{"utf8":"a"},"x"]},{"segs":[{"utf8":"b"}]}]})"),
                 QStringLiteral("b")},
        TextCase{"eventsNotAnArray", QStringLiteral(R"({"events":{}})"), QString()},
        TextCase{"eventsMissing", QStringLiteral(R"({"other":[]})"), QString()},
        TextCase{"notJson", QStringLiteral("<text>x</text>"), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

class PageData : public ::testing::TestWithParam<TextCase>
{
};

// Only the balanced object behind the ytInitialData marker is searched. A cue after its closing
// brace is ignored, and an object that never closes gives nothing.
TEST_P(PageData, FindsTheCuesOfTheInitialData)
{
    EXPECT_EQ(CaptionText::extractTranscriptFromPageData(GetParam().document), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageData,
    ::testing::Values(
        TextCase{
            "cueGroups",
            QStringLiteral(
                R"(x var ytInitialData = {"a":{"transcriptCueGroupRenderer":{"cues":[{"simpleText":"one\ntwo"}]}},)"
                R"("b":{"transcriptCueGroupRenderer":{"simpleText" : "rock \u0026 roll"}}};)"),
            QStringLiteral("one two rock & roll")},
        TextCase{"cueTexts",
                 QStringLiteral(R"(var ytInitialData = {"c":[{"cueText": "first"},{"cueText":"second"}]};)"),
                 QStringLiteral("first second")},
        TextCase{"cuesOutsideTheObjectIgnored", QStringLiteral(R"(var ytInitialData = {"a":1}; {"cueText":"later"})"),
                 QString()},
        TextCase{"unbalanced", QStringLiteral(R"(var ytInitialData = {"cueText":"x")"), QString()},
        TextCase{"noMarker", QStringLiteral(R"({"cueText":"x"})"), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// Both pages give an empty text; only the log tells a missing marker from an object without cues.
TEST(CaptionText, PageDataLogsTheCountOrTheMissingMarker)
{
    QStringList lines;
    const VideoLog log = [&lines](const QString &line) { lines.append(line); };
    CaptionText::extractTranscriptFromPageData(QStringLiteral("nothing"), log);
    CaptionText::extractTranscriptFromPageData(QStringLiteral("var ytInitialData = {}"), log);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[YouTube] No ytInitialData found"),
                                  QStringLiteral("[YouTube] Extracted 0 transcript segments from page data")}));
}

// With no text element present, the span pattern is the first to find something. Exactly one line
// is expected, so a pattern that finds nothing must not log, and the line quotes the expression
// itself, so changing the expression changes this test.
TEST(CaptionText, XmlLogsThePatternThatFound)
{
    QStringList lines;
    CaptionText::parseCaptionXML(QStringLiteral("<p><s>a</s></p>"),
                                 [&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(lines,
              QStringList{QStringLiteral("[YouTube] Parsed 1 segments using pattern: <s[^>]*>([\\s\\S]*?)</s>")});
}

// Braces inside strings count as well. From index 4 the depth runs 1, 2, then 1 and 2 for the
// quoted pair, then 1 and 0, so the object comes out whole only because that pair evens out. "{{}"
// goes 1, 2, 1 and never reaches 0, which gives an empty string.
TEST(CaptionText, BalancedObjectCountsEveryBraceAndNeedsTheEnd)
{
    const QString text = QStringLiteral(R"(x = {"a":{"b":"}{"}} tail)");
    EXPECT_EQ(CaptionText::extractBalancedObject(text, 4), QStringLiteral(R"({"a":{"b":"}{"}})"));
    EXPECT_EQ(CaptionText::extractBalancedObject(QStringLiteral("{{}"), 0), QString());
    // A closing brace with a combining mark on it is another character: the object ends at the plain one.
    EXPECT_EQ(CaptionText::extractBalancedObject(QStringLiteral(u"{a}\u0301b} tail"), 0),
              QStringLiteral(u"{a}\u0301b}"));
}

// Segments end up one space apart, longer runs within a segment shrink to one space as well, and
// the trailing line feed is trimmed.
TEST(CaptionText, JoiningMakesEveryRunOfWhitespaceOneSpace)
{
    EXPECT_EQ(CaptionText::joinCaptionSegments(
                  {QStringLiteral("one"), QStringLiteral("two  three"), QStringLiteral("four\n")}),
              QStringLiteral("one two three four"));
    // No-break, em and ideographic spaces are white space too, inside and at both ends.
    EXPECT_EQ(CaptionText::joinCaptionSegments({QStringLiteral(u"\u00a0one\u2003\u2003two"),
                                                QStringLiteral(u"three\u3000\u00a0")}),
              QStringLiteral("one two three"));
}

// Each track's address is its own language code, so a test can tell from baseUrl which track was
// picked.
QList<QJsonObject> tracksOf(const QStringList &codes)
{
    QList<QJsonObject> tracks;
    for (const QString &code : codes)
        tracks.append({{QStringLiteral("languageCode"), code}, {QStringLiteral("baseUrl"), code}});
    return tracks;
}

// The first English track wins, regional or not: "en-GB" beats the later "en". The code is
// compared with its case, so "EN" does not count and the first track is taken instead.
TEST(CaptionTracks, PreferEnglishElseTheFirst)
{
    EXPECT_EQ(CaptionText::preferredCaptionTrack(tracksOf({"fr", "en-GB", "en"}))[u"baseUrl"], QStringLiteral("en-GB"));
    EXPECT_EQ(CaptionText::preferredCaptionTrack(tracksOf({"de", "fr"}))[u"baseUrl"], QStringLiteral("de"));
    EXPECT_EQ(CaptionText::preferredCaptionTrack(tracksOf({"de", "EN"}))[u"baseUrl"], QStringLiteral("de"));
    // A track without a language code is passed over for a later English one, even though it comes
    // first.
    QList<QJsonObject> withoutCode{QJsonObject{{QStringLiteral("baseUrl"), QStringLiteral("none")}}};
    withoutCode.append(tracksOf({"en"}));
    EXPECT_EQ(CaptionText::preferredCaptionTrack(withoutCode)[u"baseUrl"], QStringLiteral("en"));
}

// An empty list and nullopt are different answers: the first means the path exists but holds no
// tracks, the second that the path is missing or that an element is not an object.
TEST(CaptionTracks, FollowThePathAndRefuseOtherTypes)
{
    // Text that does not parse becomes an empty object here, which looks the same as a response
    // without captions.
    const auto response = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    EXPECT_EQ(CaptionText::captionTracks(
                  response(R"({"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[]}}})")),
              QList<QJsonObject>{});
    EXPECT_EQ(CaptionText::captionTracks(
                  response(R"({"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[{"a":1}]}}})"))
                  ->size(),
              1);
    EXPECT_EQ(CaptionText::captionTracks(
                  response(R"({"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[1]}}})")),
              std::nullopt);
    EXPECT_EQ(CaptionText::captionTracks(response(R"({"captions":{}})")), std::nullopt);
    EXPECT_EQ(CaptionText::captionTracks(response(R"({})")), std::nullopt);
}

// --- Links and watch pages.

struct LinkCase
{
    const char *name;
    QString link;
    bool videoLink;
    // Holds nullopt when the link gives no id.
    std::optional<QString> id;
};

class VideoLinks : public ::testing::TestWithParam<LinkCase>
{
};

// The two answers are independent. With another parameter before v the link is not recognised yet
// gives its id, and a /v/ path is recognised yet gives none.
TEST_P(VideoLinks, AreRecognisedAndGiveTheirId)
{
    const VideoSite site;
    EXPECT_EQ(site.isVideoLink(GetParam().link), GetParam().videoLink);
    EXPECT_EQ(site.extractVideoID(GetParam().link), GetParam().id);
}

// An id is exactly eleven characters: a longer run is cut to its first eleven, and "abc" is too
// short. An upper-case domain still counts as a video link, but reading the id depends on the
// case.
INSTANTIATE_TEST_SUITE_P(
    Links, VideoLinks,
    ::testing::Values(
        LinkCase{"watch", QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), true,
                 QStringLiteral("dQw4w9WgXcQ")},
        LinkCase{"watchOtherParameterFirst", QStringLiteral("https://youtube.com/watch?t=5&v=dQw4w9WgXcQ"), false,
                 QStringLiteral("dQw4w9WgXcQ")},
        LinkCase{"short", QStringLiteral("https://youtu.be/dQw4w9WgXcQ?t=1"), true, QStringLiteral("dQw4w9WgXcQ")},
        LinkCase{"embed", QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ"), true,
                 QStringLiteral("dQw4w9WgXcQ")},
        LinkCase{"longerRunTakesEleven", QStringLiteral("youtube.com/watch?v=dQw4w9WgXcQxyz"), true,
                 QStringLiteral("dQw4w9WgXcQ")},
        LinkCase{"tooShortId", QStringLiteral("https://youtube.com/watch?v=abc"), true, std::nullopt},
        LinkCase{"vPath", QStringLiteral("https://youtube.com/v/dQw4w9WgXcQ"), true, std::nullopt},
        LinkCase{"upperCaseDomain", QStringLiteral("https://YOUTUBE.COM/watch?v=dQw4w9WgXcQ"), true, std::nullopt},
        LinkCase{"channel", QStringLiteral("https://www.youtube.com/@sealab"), false, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VideoPage, ReadsMetadataWithItsCleanUpAndFallbacks)
{
    const VideoPageMetadata data = VideoPage::metadata(
        QStringLiteral(R"("title":"Rock \u0026 \"Roll\"","ownerChannelName":"A \u0026 B","publishDate":"2024-02-01")"));
    EXPECT_EQ(data.title, QStringLiteral("Rock & \"Roll\""));
    EXPECT_EQ(data.channelName, QStringLiteral("A & B"));
    ASSERT_TRUE(data.publishDate);
    EXPECT_TRUE(data.publishDate->dayOnly);
    // A space after the colon is enough for the title not to be found, so the fallback is used. A
    // date in another form gives no date at all, as there is no fallback for it.
    const VideoPageMetadata none =
        VideoPage::metadata(QStringLiteral(R"("title": "spaced","publishDate":"Feb 1, 2024")"));
    EXPECT_EQ(none.title, QStringLiteral("Untitled Video"));
    EXPECT_EQ(none.channelName, QStringLiteral("Unknown Channel"));
    EXPECT_EQ(none.publishDate, std::nullopt);
}

TEST(VideoPage, CaptionAddressesUndoEscapesAndKeepAGivenFormat)
{
    EXPECT_EQ(
        VideoPage::captionAddress(QStringLiteral(R"(https:\/\/x\/api?a=1\u0026b=2)"), QStringLiteral("srv3"), true),
        QStringLiteral("https://x/api?a=1&b=2&fmt=srv3"));
    EXPECT_EQ(VideoPage::captionAddress(QStringLiteral("https://x/api?a=1&fmt=vtt"), QStringLiteral("json3"), false),
              QStringLiteral("https://x/api?a=1&fmt=vtt"));
}

// The host must be the domain itself or a name under it, set off by a dot. Comparing only the
// ending would let evilyoutube.com through. Plain http is refused even on the right host.
TEST(VideoSite, CaptionAddressesMustBeHttpsOnTheSitesDomains)
{
    const VideoSite site;
    EXPECT_TRUE(site.isCaptionAddress(QUrl(QStringLiteral("https://www.youtube.com/api/timedtext?v=1"))));
    EXPECT_TRUE(site.isCaptionAddress(QUrl(QStringLiteral("https://youtube.com/api/timedtext"))));
    EXPECT_FALSE(site.isCaptionAddress(QUrl(QStringLiteral("http://www.youtube.com/api/timedtext"))));
    EXPECT_FALSE(site.isCaptionAddress(QUrl(QStringLiteral("https://evilyoutube.com/api"))));
    EXPECT_FALSE(site.isCaptionAddress(QUrl(QStringLiteral("https://169.254.169.254/latest"))));
}

TEST(VideoPage, FindsThePlayerResponseAndKey)
{
    // Two literals joined into one page. Counting the quoted brace, the depth runs 1, 2, 1, 0 and
    // reaches 0 one brace too early, so the piece cut out is not valid JSON.
    const QString page = QStringLiteral(R"(<script>var ytInitialPlayerResponse = {"captions":{"x":"}"}};</script>)"
                                        R"("INNERTUBE_API_KEY": "AIza_key-1")");
    EXPECT_EQ(VideoPage::playerResponse(page), std::nullopt); // the brace in the string unbalances it
    // The marker also matches without spaces around the equals sign, and the semicolon after the
    // object is left out.
    EXPECT_EQ(VideoPage::playerResponse(QStringLiteral(R"(ytInitialPlayerResponse={"a":1};)")),
              QJsonObject({{QStringLiteral("a"), 1}}));
    EXPECT_EQ(VideoPage::playerKey(page), QStringLiteral("AIza_key-1"));
    EXPECT_EQ(VideoPage::playerKey(QStringLiteral("none")), std::nullopt);
}

} // namespace

/*
 * Turns the captions of a video into one line of plain text. Captions arrive as an XML document, a
 * json3 document or the source of a web page; for each form one function collects the cues, drops
 * the blank ones and hands the rest to joinCaptionSegments. Before that, captionTracks and
 * preferredCaptionTrack pick the track from a player response. No state passes between calls, and
 * input that can't be read gives an empty string or no list.
 */
#include "app/import-export/CaptionText.h"

#include "platform/Graphemes.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Calling an empty std::function throws, and the header's default for log is an empty one, so it
// is tested before the call.
void write(const VideoLog &log, const QString &line)
{
    if (log)
        log(line);
}

QString decodedCaption(QString text)
{
    // "&amp;" first, so "&amp;lt;" decodes twice, as the site's own players do.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Line breaks become spaces before the trimming, which removes only spaces and tabs. "\nHi\n"
    // thus ends as "Hi", and a cue of line breaks alone becomes empty and is dropped by the
    // caller.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return CaptionText::trimSpacesAndTabs(text);
}

QString cleanedCue(QString text)
{
    // The cue was cut from raw page source by a pattern, not by a JSON parser, so a line break is
    // still the two characters backslash and "n", and "&" may still be a six-character escape.
    text.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    text.replace(QStringLiteral("\\u0026"), QStringLiteral("&"));
    return CaptionText::trimSpacesAndTabs(text);
}

bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // An empty array passes, since all_of is true when there is nothing to test. A single element
    // of another type fails the whole array.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &element) { return element.isObject(); });
}

// The cue has to be the pattern's first capture group.
QStringList cues(const QString &object, const QRegularExpression &pattern)
{
    QStringList segments;
    for (auto it = pattern.globalMatch(object); it.hasNext();)
        if (const QString cue = cleanedCue(it.next().captured(1)); !cue.isEmpty())
            segments.append(cue);
    return segments;
}

} // namespace

QString CaptionText::trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    // The bound is start, not 0, so a text of blanks alone stops with both ends equal and gives an
    // empty string.
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString CaptionText::extractBalancedObject(const QString &text, qsizetype openingBrace)
{
    int depth = 0;
    bool opened = false;
    // A negative position, such as a failed indexOf returns, ends the loop at once and gives the
    // empty result.
    for (qsizetype i = openingBrace; i >= 0 && i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('{') && c != QLatin1Char('}'))
            continue;
        // Whole characters: a brace that carries a combining mark is another character, not a brace.
        if (!Graphemes::isBoundary(text, i) || !Graphemes::isBoundary(text, i + 1))
            continue;
        // For "{a{b}c}d" the depth runs 1, 2, 1, 0; it reaches 0 at index 6, so the first seven
        // characters are returned.
        depth += c == QLatin1Char('{') ? 1 : -1;
        opened = opened || c == QLatin1Char('{');
        if (opened && depth == 0)
            return text.mid(openingBrace, i - openingBrace + 1);
    }
    return {};
}

std::optional<QList<QJsonObject>> CaptionText::captionTracks(const QJsonObject &playerResponse)
{
    const QJsonValue captions = playerResponse.value(QLatin1String("captions"));
    const QJsonValue renderer = captions.toObject().value(QLatin1String("playerCaptionsTracklistRenderer"));
    const QJsonValue tracks = renderer.toObject().value(QLatin1String("captionTracks"));
    // toObject() on a missing or mistyped value gives an empty object, so the lookups above can be
    // chained and the three types tested together here.
    if (!captions.isObject() || !renderer.isObject() || !tracks.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    for (const QJsonValue &track : tracks.toArray()) {
        // One track that is not an object rejects the whole list instead of being skipped.
        if (!track.isObject())
            return std::nullopt;
        list.append(track.toObject());
    }
    return list;
}

QJsonObject CaptionText::preferredCaptionTrack(const QList<QJsonObject> &tracks)
{
    for (const QJsonObject &track : tracks) {
        const QJsonValue code = track.value(QLatin1String("languageCode"));
        // The hyphen belongs to the prefix, so "en-GB" matches and "eng" does not. Among several
        // matches the order of the list decides.
        if (code.isString()
            && (code.toString() == QLatin1String("en") || code.toString().startsWith(QLatin1String("en-"))))
            return track;
    }
    // captionTracks can return an empty list, so the caller has to check for that before asking
    // for a preferred track.
    return tracks.first();
}

QString CaptionText::parseCaptionXML(const QString &document, const VideoLog &log)
{
    static const QStringList patterns{QStringLiteral(R"(<text[^>]*>([\s\S]*?)</text>)"),
                                      QStringLiteral(R"(<s[^>]*>([\s\S]*?)</s>)"),
                                      QStringLiteral(R"(<p[^>]*>([\s\S]*?)</p>)")};
    // The first pattern that gives any text wins and the others are not tried. Mixing them would
    // repeat words where spans lie inside paragraphs.
    for (const QString &text : patterns) {
        const QRegularExpression pattern(text, QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
        QStringList segments;
        for (auto it = pattern.globalMatch(document); it.hasNext();)
            if (const QString segment = decodedCaption(it.next().captured(1)); !segment.isEmpty())
                segments.append(segment);
        if (!segments.isEmpty()) {
            write(log, QStringLiteral("[YouTube] Parsed %1 segments using pattern: %2").arg(segments.size()).arg(text));
            return joinCaptionSegments(segments);
        }
    }
    return {};
}

QString CaptionText::parseJSON3Captions(const QString &document)
{
    const QJsonDocument json = QJsonDocument::fromJson(document.toUtf8());
    const QJsonValue events = json.object().value(QLatin1String("events"));
    // Malformed JSON gives a null document, which is no object, so this test covers parse errors
    // too.
    if (!json.isObject() || !isArrayOfObjects(events))
        return {};
    QStringList segments;
    for (const QJsonValue &event : events.toArray()) {
        const QJsonValue segs = event.toObject().value(QLatin1String("segs"));
        // An event without text segments is passed over; the events after it still count.
        if (!isArrayOfObjects(segs))
            continue;
        for (const QJsonValue &seg : segs.toArray()) {
            const QJsonValue utf8 = seg.toObject().value(QLatin1String("utf8"));
            if (!utf8.isString())
                continue;
            QString text = utf8.toString();
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (text = trimSpacesAndTabs(text); !text.isEmpty())
                segments.append(text);
        }
    }
    return joinCaptionSegments(segments);
}

QString CaptionText::extractTranscriptFromPageData(const QString &page, const VideoLog &log)
{
    const QString marker = QStringLiteral("var ytInitialData = ");
    const qsizetype at = page.indexOf(marker);
    if (at < 0) {
        write(log, QStringLiteral("[YouTube] No ytInitialData found"));
        return {};
    }
    const qsizetype brace = page.indexOf(QLatin1Char('{'), at + marker.size());
    if (brace < 0)
        return {};
    const QString object = extractBalancedObject(page, brace);
    // "[^}]*" can't cross a closing brace, so "simpleText" must come before the first "}" after
    // the renderer's name. The raw string needs its own delimiter because the pattern itself
    // contains a parenthesis followed by a quote.
    static const QRegularExpression cueGroups(
        QStringLiteral(R"re("transcriptCueGroupRenderer"[^}]*"simpleText"\s*:\s*"([^"]+)")re"));
    static const QRegularExpression cueTexts(QStringLiteral(R"re("cueText"\s*:\s*"([^"]+)")re"));
    QStringList segments = cues(object, cueGroups);
    // The second pattern is only a fallback, so cues found by the first are never added twice.
    if (segments.isEmpty())
        segments = cues(object, cueTexts);
    write(log, QStringLiteral("[YouTube] Extracted %1 transcript segments from page data").arg(segments.size()));
    return joinCaptionSegments(segments);
}

QString CaptionText::joinCaptionSegments(const QStringList &segments)
{
    // Unicode white space too: captions carry no-break and em spaces, which the site's players show as spaces.
    static const QRegularExpression whitespace(QStringLiteral(R"(\s+)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Collapsing comes after joining, so blanks at the seam of two segments shrink to one space as
    // well: "a " and " b" become "a b".
    return trimSpacesAndTabs(segments.join(QLatin1Char(' ')).replace(whitespace, QStringLiteral(" ")));
}

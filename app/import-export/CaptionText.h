#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// Writes one progress line of the video transcript chain.
using VideoLog = std::function<void(const QString &line)>;

/// The text work of turning a video site's captions into one transcript: nothing here touches the network,
/// nothing throws; a failure is an empty result.
namespace CaptionText {
/// The text from the brace at openingBrace through its matching closing brace (braces inside strings count
/// too); empty when the braces never balance.
QString extractBalancedObject(const QString &text, qsizetype openingBrace);
/// "captions" / "playerCaptionsTracklistRenderer" / "captionTracks" of a player response; none when a step
/// is missing or of another type (an empty list is a list).
std::optional<QList<QJsonObject>> captionTracks(const QJsonObject &playerResponse);
/// The first track in "en" or "en-…", else the first track. The list must not be empty.
QJsonObject preferredCaptionTrack(const QList<QJsonObject> &tracks);
/// The text of an XML caption document: its text elements, else its word spans, else its paragraphs.
QString parseCaptionXML(const QString &document, const VideoLog &log = {});
/// The text of a json3 caption document ("events" / "segs" / "utf8").
QString parseJSON3Captions(const QString &document);
/// The transcript cues of the page's "var ytInitialData = " object.
QString extractTranscriptFromPageData(const QString &page, const VideoLog &log = {});
/// Segments joined by single spaces, every run of whitespace one space, spaces and tabs trimmed at both ends.
QString joinCaptionSegments(const QStringList &segments);
/// Spaces and tabs trimmed from both ends (line breaks stay).
QString trimSpacesAndTabs(const QString &text);
} // namespace CaptionText

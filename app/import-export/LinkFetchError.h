#pragma once

#include "platform/Error.h"

/// A failure of the link service or of the video transcript retrieval; the message is the text shown.
class LinkFetchError : public FolivoError
{
public:
    enum class Kind { unavailable, paywall, notFound, forbidden, noCaptions, privateVideo, notAuthenticated };

    /// The message itself.
    static LinkFetchError unavailable(const QString &message);
    static LinkFetchError paywall();
    static LinkFetchError notFound();
    static LinkFetchError forbidden();
    static LinkFetchError noCaptions();
    static LinkFetchError privateVideo();
    static LinkFetchError notAuthenticated();

    Kind kind() const { return m_kind; }

private:
    LinkFetchError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    Kind m_kind;
};

/// A request to the video site that got no HTTP answer (no connection, timed out, too large).
class VideoTransportError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};

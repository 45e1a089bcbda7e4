/*
 * Builds the errors of link and video retrieval, each pairing a kind for callers to branch on with
 * the text shown to the user. The wording is fixed here for every kind but one.
 */
#include "app/import-export/LinkFetchError.h"

// The only factory whose text comes from the caller, so it serves failures without a kind of their
// own.
LinkFetchError LinkFetchError::unavailable(const QString &message)
{
    return {Kind::unavailable, message};
}

LinkFetchError LinkFetchError::paywall()
{
    return {Kind::paywall, QStringLiteral("Content is behind a paywall")};
}

LinkFetchError LinkFetchError::notFound()
{
    return {Kind::notFound, QStringLiteral("Page not found (404)")};
}

LinkFetchError LinkFetchError::forbidden()
{
    return {Kind::forbidden, QStringLiteral("Access denied")};
}

LinkFetchError LinkFetchError::noCaptions()
{
    return {Kind::noCaptions, QStringLiteral("This video has no captions available")};
}

LinkFetchError LinkFetchError::privateVideo()
{
    return {Kind::privateVideo, QStringLiteral("This video is private")};
}

LinkFetchError LinkFetchError::notAuthenticated()
{
    return {Kind::notAuthenticated, QStringLiteral("Not authenticated")};
}

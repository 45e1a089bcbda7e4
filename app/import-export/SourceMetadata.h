#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

/// A publication date: a moment, or a calendar day that names no time of day. A day is the same day
/// everywhere: it is printed as written, never moved into the reader's time zone.
struct PublishDate
{
    QDateTime moment;
    bool dayOnly = false;

    /// The day to print: a calendar day as written, a moment in the local time zone.
    QDate shownDate() const { return dayOnly ? moment.toUTC().date() : moment.toLocalTime().date(); }

    friend bool operator==(const PublishDate &, const PublishDate &) = default;
};

/// What is known about a cited page or video.
struct SourceMetadata
{
    QString title;
    std::optional<QString> author;
    std::optional<PublishDate> publishDate;
    std::optional<QString> siteName;
    QString url;
    QDateTime accessDate;
    std::optional<QString> channelName;
};

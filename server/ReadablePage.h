#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

/// What a fetched HTML page says about itself and its readable text.
struct ReadablePage
{
    /// og:title, else <title>, else the first <h1>; empty when the page has none.
    QString title;
    /// A meta author, else the JSON-LD author's name.
    std::optional<QString> author;
    /// In UTC as "yyyy-MM-ddTHH:mm:ssZ", or a calendar day as "yyyy-MM-dd": from meta tags, JSON-LD or <time>.
    std::optional<QString> publishDate;
    /// og:site_name; empty when the page names none.
    QString siteName;
    /// The text of <article>, else <main>, else <body>, without scripts, styles and the page's chrome
    /// (navigation, header, footer, asides, forms); at most maxTextCharacters user-perceived characters.
    QString text;
    /// JSON-LD says the content is not free (isAccessibleForFree: false).
    bool paywalled = false;
};

namespace ReadablePages {
constexpr qsizetype maxTextCharacters = 200'000;

/// Reads a page given as UTF-8 HTML.
ReadablePage read(const QByteArray &utf8Html);
/// The text's first maxTextCharacters user-perceived characters.
QString cut(const QString &text);
/// A date as a page writes it, in the form the application reads; none for a form it cannot read.
std::optional<QString> normalizedDate(const QString &text);
} // namespace ReadablePages

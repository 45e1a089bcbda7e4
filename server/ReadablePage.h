#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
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

/// The most a page may hold, and the most its parse may take, before it is refused unread. gumbo's work grows
/// with the square of a page's nesting and of one element's attributes, and it cannot be stopped from outside,
/// so the markup is counted before the parse and the parse itself runs within a time and memory budget.
struct ReadLimits
{
    /// Elements open inside one another (browsers stop nesting at about this depth too).
    int maxDepth = 512;
    qsizetype maxElements = 250'000;
    int maxAttributesPerElement = 256;
    qsizetype maxAttributes = 500'000;
    std::chrono::milliseconds parseTime{5000};
    qsizetype parseMemory = qsizetype(256) * 1024 * 1024;
};

/// A page refused unread: past the ReadLimits in its markup, its tree or its parse.
class UnreadablePage : public FolivoError
{
public:
    UnreadablePage() : FolivoError(QStringLiteral("The page is too complex to read.")) {}
};

namespace ReadablePages {
constexpr qsizetype maxTextCharacters = 200'000;

/// Reads a page given as UTF-8 HTML. Throws UnreadablePage for a page past the limits.
ReadablePage read(const QByteArray &utf8Html, const ReadLimits &limits = {});
/// The text's first maxTextCharacters user-perceived characters.
QString cut(const QString &text);
/// A date as a page writes it, in the form the application reads; none for a form it cannot read.
std::optional<QString> normalizedDate(const QString &text);
} // namespace ReadablePages

#pragma once

#include "platform/Error.h"
#include "server/PageOutline.h"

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
/// with the square of a page's nesting and of one element's attributes, so the markup is counted before the parse;
/// the parse runs in a process of its own (PageReader), which is ended when it passes its time or memory.
struct ReadLimits
{
    /// Elements open inside one another (browsers stop nesting at about this depth too).
    int maxDepth = 512;
    qsizetype maxElements = 250'000;
    int maxAttributesPerElement = 256;
    qsizetype maxAttributes = 500'000;
    /// The reader's time, from its start: its process is killed then.
    std::chrono::milliseconds parseTime{5000};
    /// The address space of the reader's process: gumbo's tree, the page, the reader's own code (a 5 MiB article
    /// takes about 45 MiB, the most elements and attributes the markup may hold about 200 MiB).
    qsizetype parseMemory = qsizetype(256) * 1024 * 1024;
    /// Readers at once, of all users: together they take at most parsesAtOnce × parseMemory.
    int parsesAtOnce = 4;
};

/// A page refused unread: past the ReadLimits in its markup, its tree or its parse.
class UnreadablePage : public FolivoError
{
public:
    UnreadablePage() : FolivoError(QStringLiteral("The page is too complex to read.")) {}
};

namespace ReadablePages {
constexpr qsizetype maxTextCharacters = 200'000;

/// What the page's outline says about the page.
ReadablePage read(const PageOutline &outline);
/// The text's first maxTextCharacters user-perceived characters.
QString cut(const QString &text);
/// A date as a page writes it, in the form the application reads; none for a form it cannot read.
std::optional<QString> normalizedDate(const QString &text);
} // namespace ReadablePages

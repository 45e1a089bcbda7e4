/*
 * Builds one line of citation text from the metadata of a source. format picks the function for
 * the style; that function chooses wording and punctuation for the author, date, title, container
 * and address, and joined puts the parts together, so a part left empty leaves no double space.
 * The author helpers split a name at spaces and take the last part as the family name. Where a
 * site name and a channel name are both present, the site name wins. No state is kept between
 * calls.
 */
#include "app/import-export/CitationFormat.h"

#include "platform/Graphemes.h"

#include <QLocale>

QList<CitationFormat> CitationFormats::all()
{
    return {CitationFormat::apa,     CitationFormat::harvard, CitationFormat::mla,
            CitationFormat::chicago, CitationFormat::ieee,    CitationFormat::vancouver};
}

QString CitationFormats::rawValue(CitationFormat format)
{
    // There is no default case, so a compiler can warn when a style is added to the enum but not
    // here. The return after the switch serves values outside the enumerators.
    switch (format) {
    case CitationFormat::apa:
        return QStringLiteral("APA");
    case CitationFormat::harvard:
        return QStringLiteral("Harvard");
    case CitationFormat::mla:
        return QStringLiteral("MLA");
    case CitationFormat::chicago:
        return QStringLiteral("Chicago");
    case CitationFormat::ieee:
        return QStringLiteral("IEEE");
    case CitationFormat::vancouver:
        return QStringLiteral("Vancouver");
    }
    return {};
}

namespace {

/// Parts of a citation joined by single spaces; an empty part is left out.
QString joined(const QStringList &parts)
{
    QStringList present;
    for (const QString &part : parts)
        if (!part.isEmpty())
            present.append(part);
    return present.join(QLatin1Char(' '));
}

// The date must hold a value, because it is dereferenced without a test; the callers check
// publishDate first.
QString dated(const std::optional<PublishDate> &date, const QString &pattern)
{
    return QLocale().toString(date->shownDate(), pattern);
}

// The time is converted before the day is taken, so the citation shows the user's own calendar
// day: 23:30 UTC on 4 May is 5 May at UTC+2.
QString accessed(const SourceMetadata &source, const QString &pattern)
{
    return QLocale().toString(source.accessDate.toLocalTime().date(), pattern);
}

/// The author split at every single space; two spaces in a row give an empty part.
QStringList nameParts(const QString &author)
{
    return author.split(QLatin1Char(' '));
}

// The length is counted in whole characters by Graphemes, not in UTF-16 units, so a first letter
// made of several units is not cut apart.
QString initial(const QString &part)
{
    return part.left(Graphemes::advance(part, 0, 1)).toUpper();
}

// Returns a list, not a string, because the styles join initials differently: suffix "." and a
// space give "M. A.", no suffix and no separator give "MA".
QStringList initialsOf(const QStringList &parts, const QString &suffix)
{
    QStringList initials;
    for (const QString &part : parts)
        initials.append(initial(part) + suffix);
    return initials;
}

// The punctuation goes inside the closing quotation mark: "Title." or "Title,".
QString quoted(const QString &title, QLatin1Char punctuation)
{
    return QLatin1Char('"') + title + punctuation + QLatin1Char('"');
}

} // namespace

QString CitationFormats::format(CitationFormat style, const SourceMetadata &source)
{
    switch (style) {
    case CitationFormat::apa:
        return formatAPA(source);
    case CitationFormat::harvard:
        return formatHarvard(source);
    case CitationFormat::mla:
        return formatMLA(source);
    case CitationFormat::chicago:
        return formatChicago(source);
    case CitationFormat::ieee:
        return formatIEEE(source);
    case CitationFormat::vancouver:
        return formatVancouver(source);
    }
    return {};
}

QString CitationFormats::apaAuthorName(const QString &author)
{
    const QStringList parts = nameParts(author);
    if (parts.size() < 2)
        return author;
    // Parts before the last are cut to upper-case initials, particles included: "Ludwig van
    // Beethoven" gives "Beethoven, L. V.".
    return parts.last() + QStringLiteral(", ")
           + initialsOf(parts.mid(0, parts.size() - 1), QStringLiteral(".")).join(QLatin1Char(' '));
}

// Both branches add the closing period, so callers must not add another.
QString CitationFormats::invertedAuthorName(const QString &author)
{
    const QStringList parts = nameParts(author);
    if (parts.size() < 2)
        return author + QLatin1Char('.');
    return parts.last() + QStringLiteral(", ") + parts.mid(0, parts.size() - 1).join(QLatin1Char(' '))
           + QLatin1Char('.');
}

// The name comes back without closing punctuation; formatIEEE adds the comma.
QString CitationFormats::ieeeAuthorName(const QString &author)
{
    const QStringList parts = nameParts(author);
    if (parts.size() < 2)
        return author;
    return initialsOf(parts.mid(0, parts.size() - 1), QStringLiteral(".")).join(QLatin1Char(' ')) + QLatin1Char(' ')
           + parts.last();
}

QString CitationFormats::vancouverAuthorName(const QString &author)
{
    const QStringList parts = nameParts(author);
    if (parts.size() < 2)
        return author + QLatin1Char('.');
    // An empty suffix and an empty separator run the initials together, and the one period closes
    // the whole name.
    return parts.last() + QLatin1Char(' ') + initialsOf(parts.mid(0, parts.size() - 1), QString()).join(QString())
           + QLatin1Char('.');
}

QString CitationFormats::formatAPA(const SourceMetadata &source)
{
    // The lead falls back from author to site to channel, and to "Unknown." when none of them is
    // present.
    QString lead = QStringLiteral("Unknown.");
    if (source.author)
        lead = apaAuthorName(*source.author);
    else if (source.siteName)
        lead = *source.siteName + QLatin1Char('.');
    else if (source.channelName)
        lead = *source.channelName + QLatin1Char('.');
    const QString date =
        source.publishDate
            ? QLatin1Char('(') + dated(source.publishDate, QStringLiteral("yyyy, MMMM d")) + QStringLiteral(").")
            : QStringLiteral("(n.d.).");
    // The container is filled only when an author leads. Otherwise the site or channel already
    // stands in the lead and would appear twice: without author and date, a site "Example" gives
    // "Example. (n.d.). *Title*." and then the address.
    QString container;
    if (source.author && source.siteName)
        container = *source.siteName + QLatin1Char('.');
    else if (source.author && source.channelName)
        container = QStringLiteral("YouTube.");
    return joined({lead, date, QLatin1Char('*') + source.title + QStringLiteral("*."), container, source.url});
}

// With only a title and an address this gives "Unknown (n.d.) 'Title', [Online]. Available at: ",
// the address, and the access date in parentheses.
QString CitationFormats::formatHarvard(const SourceMetadata &source)
{
    QString lead = QStringLiteral("Unknown");
    if (source.author)
        lead = apaAuthorName(*source.author);
    else if (source.siteName)
        lead = *source.siteName;
    else if (source.channelName)
        lead = *source.channelName;
    const QString year = source.publishDate
                             ? QLatin1Char('(') + dated(source.publishDate, QStringLiteral("yyyy")) + QLatin1Char(')')
                             : QStringLiteral("(n.d.)");
    // Unlike in formatAPA, the container does not depend on the author. "[Online]." stands in when
    // neither site nor channel is known.
    QString container = QStringLiteral("[Online].");
    if (source.siteName)
        container = QLatin1Char('*') + *source.siteName + QStringLiteral("*.");
    else if (source.channelName)
        container = QStringLiteral("*YouTube*.");
    return joined(
        {lead, year, QLatin1Char('\'') + source.title + QStringLiteral("',"), container,
         QStringLiteral("Available at: ") + source.url,
         QStringLiteral("(Accessed: ") + accessed(source, QStringLiteral("d MMMM yyyy")) + QStringLiteral(").")});
}

// Without an author there is no placeholder: the empty part is dropped and the citation begins
// with the quoted title. A missing date is left out in the same way.
QString CitationFormats::formatMLA(const SourceMetadata &source)
{
    QString container;
    if (source.siteName)
        container = QLatin1Char('*') + *source.siteName + QStringLiteral("*,");
    else if (source.channelName)
        container = QStringLiteral("*YouTube*, uploaded by ") + *source.channelName + QLatin1Char(',');
    // The address is copied because remove edits in place and the source is const; the citation
    // shows it without the scheme.
    QString address = source.url;
    address.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
    return joined(
        {source.author ? invertedAuthorName(*source.author) : QString(), quoted(source.title, QLatin1Char('.')),
         container,
         source.publishDate ? dated(source.publishDate, QStringLiteral("d MMM. yyyy")) + QLatin1Char(',') : QString(),
         address + QLatin1Char('.')});
}

QString CitationFormats::formatChicago(const SourceMetadata &source)
{
    // The container is set without emphasis here, and a channel is represented by "YouTube."
    // alone, without its name.
    QString container;
    if (source.siteName)
        container = *source.siteName + QLatin1Char('.');
    else if (source.channelName)
        container = QStringLiteral("YouTube.");
    return joined(
        {source.author ? invertedAuthorName(*source.author) : QString(), quoted(source.title, QLatin1Char('.')),
         container,
         source.publishDate ? dated(source.publishDate, QStringLiteral("MMMM d, yyyy")) + QLatin1Char('.') : QString(),
         source.url + QLatin1Char('.')});
}

QString CitationFormats::formatIEEE(const SourceMetadata &source)
{
    QString container;
    if (source.siteName)
        container = QLatin1Char('*') + *source.siteName + QStringLiteral("*,");
    else if (source.channelName)
        container = QStringLiteral("*YouTube*,");
    // The number is fixed at "[1]", since the function sees a single source and knows nothing of
    // its place in a list.
    return joined(
        {QStringLiteral("[1]"), source.author ? ieeeAuthorName(*source.author) + QLatin1Char(',') : QString(),
         quoted(source.title, QLatin1Char(',')), container,
         source.publishDate ? dated(source.publishDate, QStringLiteral("MMM. d, yyyy")) + QLatin1Char('.') : QString(),
         QStringLiteral("[Online]. Available: ") + source.url});
}

QString CitationFormats::formatVancouver(const SourceMetadata &source)
{
    QString container;
    if (source.siteName)
        container = *source.siteName + QLatin1Char(';');
    else if (source.channelName)
        container = QStringLiteral("YouTube;");
    // The container ends in a semicolon because the date follows it: "Smith MA. Title [Internet].
    // Example; 2024 May 4 [cited 2024 Jun 1]. Available from: " and the address. Without a date,
    // the "[cited" part follows the container directly.
    return joined({source.author ? vancouverAuthorName(*source.author) : QString(),
                   source.title + QStringLiteral(" [Internet]."), container,
                   source.publishDate ? dated(source.publishDate, QStringLiteral("yyyy MMM d")) : QString(),
                   QStringLiteral("[cited ") + accessed(source, QStringLiteral("yyyy MMM d")) + QStringLiteral("]."),
                   QStringLiteral("Available from: ") + source.url});
}

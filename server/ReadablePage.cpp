/*
 * Makes a page's title, site name, author, date, paywall flag and text from its outline. Sources
 * are asked in a fixed order and the first non-empty answer stands: meta elements come first, then
 * JSON-LD for author and date, or the title and heading elements for the title. The helpers return
 * an empty string for nothing found, which present() and normalizedDate() turn into no value at
 * the end.
 */
#include "server/ReadablePage.h"

#include "platform/Graphemes.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

/// Every JSON-LD object, also those inside arrays and "@graph".
void jsonLdObjects(const QJsonValue &value, QList<QJsonObject> &objects)
{
    // Objects nested under keys other than "@graph" are not collected. An absent "@graph" is
    // neither array nor object, which ends the recursion.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            jsonLdObjects(item, objects);
    } else if (value.isObject()) {
        objects.append(value.toObject());
        jsonLdObjects(value.toObject().value(QLatin1String("@graph")), objects);
    }
}

QString authorName(const QJsonValue &author)
{
    if (author.isString())
        return author.toString().trimmed();
    // Of several authors only the first is named.
    if (author.isArray() && !author.toArray().isEmpty())
        return authorName(author.toArray().first());
    // A value that is no object reads as an empty one, so the name comes out empty.
    return author.toObject().value(QLatin1String("name")).toString().trimmed();
}

bool notFree(const QJsonValue &value)
{
    // A missing value does not count as "not free"; only an explicit false does, as a boolean or
    // as text such as "False".
    return (value.isBool() && !value.toBool())
           || (value.isString() && value.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

/// The content of the page's meta elements by lower-case property, name or itemprop; the first of each.
QHash<QString, QString> metaByKey(const QList<PageOutline::Meta> &metas)
{
    QHash<QString, QString> found;
    for (const PageOutline::Meta &meta : metas) {
        QString key = meta.property.trimmed();
        if (key.isEmpty())
            key = meta.name.trimmed();
        if (key.isEmpty())
            key = meta.itemprop.trimmed();
        // The first element keeps the key even when its content is empty, so a later one with the
        // same key is not used.
        if (!key.isEmpty() && !found.contains(key.toLower()))
            found.insert(key.toLower(), meta.content.trimmed());
    }
    return found;
}

/// Every JSON-LD object of the page's scripts.
QList<QJsonObject> jsonLdOf(const QList<PageOutline::Script> &scripts)
{
    QList<QJsonObject> objects;
    for (const PageOutline::Script &script : scripts) {
        if (script.type.trimmed().toLower() != QLatin1String("application/ld+json"))
            continue;
        // Text that does not parse yields one empty object, which adds nothing in read().
        const QJsonDocument json = QJsonDocument::fromJson(script.text);
        jsonLdObjects(json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object()), objects);
    }
    return objects;
}

/// The first of the time elements' dates that is not empty.
QString firstTime(const QList<QString> &times)
{
    for (const QString &time : times)
        if (const QString trimmed = time.trimmed(); !trimmed.isEmpty())
            return trimmed;
    return {};
}

// The order of the keys is the order of preference. They must be lower-case, as metaByKey() stores
// them.
QString firstMeta(const QHash<QString, QString> &meta, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QString value = meta.value(QString::fromLatin1(key)); !value.isEmpty())
            return value;
    return {};
}

std::optional<QString> present(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString ReadablePages::cut(const QString &text)
{
    // size() counts UTF-16 units, and a grapheme has at least one, so a text within the limit here
    // needs no grapheme count.
    if (text.size() <= maxTextCharacters)
        return text;
    return text.left(Graphemes::advance(text, 0, maxTextCharacters));
}

std::optional<QString> ReadablePages::normalizedDate(const QString &text)
{
    static const QRegularExpression dayOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    const QString trimmed = text.trimmed();
    if (dayOnly.match(trimmed).hasMatch()) {
        // The pattern checks only the shape: 2024-02-30 matches it but is no day of the calendar,
        // and gives none.
        if (QDate::fromString(trimmed, Qt::ISODate).isValid())
            return trimmed;
        return std::nullopt;
    }
    const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // A date-time without a zone names no moment: it is kept as its calendar day.
    if (!moment.isValid())
        return std::nullopt;
    if (moment.timeSpec() == Qt::LocalTime)
        return moment.date().toString(Qt::ISODate);
    // For example, 2024-05-01T01:30:00+02:00 becomes 2024-04-30T23:30:00Z, a day earlier.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

ReadablePage ReadablePages::read(const PageOutline &outline)
{
    const QHash<QString, QString> meta = metaByKey(outline.metas);
    ReadablePage page;
    page.title = firstMeta(meta, {"og:title"});
    if (page.title.isEmpty())
        page.title = outline.titleText.simplified();
    if (page.title.isEmpty())
        page.title = outline.headingText.simplified();
    page.siteName = firstMeta(meta, {"og:site_name"});

    QString author = firstMeta(meta, {"author", "article:author"});
    // A link is not a name; clearing it lets the JSON-LD author take its place.
    if (author.startsWith(QLatin1String("http")))
        author.clear();
    QString date = firstMeta(meta, {"article:published_time", "datepublished", "date", "pubdate", "publish-date"});
    // Goes through all objects even once author and date are found, because any of them may mark
    // the page as paywalled.
    for (const QJsonObject &object : jsonLdOf(outline.scripts)) {
        if (author.isEmpty())
            author = authorName(object.value(QLatin1String("author")));
        if (date.isEmpty())
            date = object.value(QLatin1String("datePublished")).toString();
        page.paywalled = page.paywalled || notFree(object.value(QLatin1String("isAccessibleForFree")));
    }
    if (date.isEmpty())
        date = firstTime(outline.times);
    page.author = present(author);
    page.publishDate = normalizedDate(date);
    page.text = ReadablePages::cut(outline.contentText.trimmed());
    return page;
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

/// What the page reader found in a page (server/pagereader/OutlineFormat.h), as it was written there: the texts of
/// the elements a page's title and readable text come from, and the metadata of its meta, time and script
/// elements in the order of the page. ReadablePages makes a ReadablePage of it.
struct PageOutline
{
    struct Meta
    {
        QString property;
        QString name;
        QString itemprop;
        QString content;
    };
    struct Script
    {
        QString type;
        QByteArray text;
    };

    /// The text of the first <title>, of the first <h1>, and of the first <article>, else <main>, else <body>;
    /// empty when there is none.
    QString titleText;
    QString headingText;
    QString contentText;
    QList<Meta> metas;
    /// The datetime attributes of the <time> elements.
    QList<QString> times;
    /// The scripts whose type may be JSON-LD.
    QList<Script> scripts;

    /// The outline the page reader wrote; none when the bytes are not one.
    static std::optional<PageOutline> decode(const QByteArray &bytes);
};

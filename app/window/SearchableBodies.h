#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

class Document;

/// The body texts the navigator's search reads, kept in memory between keystrokes so that a keystroke reads no
/// file. Each body is kept as the checked UTF-8 of its file (for prose about half the size of its text as a
/// QString) under the document's id and body hash: a body saved since, with its new hash, is read again. A document whose hash is unknown is
/// never kept. Used on the main thread; while nothing refreshes it, any thread may read it.
class SearchableBodies
{
public:
    /// One kept body.
    struct Body
    {
        QString hash;
        /// DocumentSearchService::bodyUtf8 of the file.
        QByteArray utf8;
        /// Whether the text holds a character other than ASCII whose case folds into ASCII (the Kelvin sign,
        /// the long s): a search for ASCII must then look at the text itself.
        bool foldsIntoAscii = false;
    };

    /// Keeps the bodies of exactly these documents: reads the files of those not kept or whose body hash
    /// changed (on worker threads for many), drops those not listed.
    void refresh(const QList<Document *> &documents);
    /// The kept body of the document with this id; none when it is not kept.
    const Body *find(const QUuid &id) const;
    /// Drops every kept body.
    void clear();

private:
    QHash<QUuid, Body> m_bodies;
};

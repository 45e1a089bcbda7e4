#pragma once

#include "app/backend/SharedUtf8.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

class Document;

/// The body texts the navigator's search reads, kept in memory so that a keystroke reads no file. Each body is kept
/// as the checked UTF-8 of its file, packed (for prose about a third of the size of its text as a QString), under
/// the document's id and body hash: a body saved since, with its new hash, is read again. The text is shared with
/// any other holder of the same text (SharedUtf8: the backend's document list keeps the bodies of the documents it
/// lists). A document
/// whose hash is unknown is never kept. The bodies can be read ahead on worker threads (preload), before the first key
/// of a search needs them. Used on the main thread; while nothing refreshes it, any thread may read it.
class SearchableBodies
{
public:
    /// One kept body.
    struct Body
    {
        QString hash;
        /// DocumentSearchService::bodyUtf8 of the file.
        SharedUtf8::Bytes text;
        /// Whether the text holds a character other than ASCII whose case folds into ASCII (the Kelvin sign,
        /// the long s): a search for ASCII must then look at the text itself.
        bool foldsIntoAscii = false;
    };

    /// Drops the bodies being read ahead; their reading ends on its own.
    ~SearchableBodies();

    /// Starts reading, on worker threads, the bodies of the documents that are neither kept nor being read at their
    /// present hash; returns at once. The next refresh takes what was read.
    void preload(const QList<Document *> &documents);
    /// Keeps the bodies of exactly these documents: takes those read ahead (waiting for the reading to end), reads
    /// the files of those still not kept or whose body hash changed (on worker threads for many), drops those not
    /// listed.
    void refresh(const QList<Document *> &documents);
    /// The kept body of the document with this id; none when it is not kept.
    const Body *find(const QUuid &id) const;
    /// Drops every kept body, and those being read ahead.
    void clear();
    /// Whether bodies are kept or being read ahead.
    bool isEmpty() const { return m_bodies.isEmpty() && m_loads.isEmpty(); }

private:
    /// A body read ahead, with its document's id.
    struct Loaded
    {
        QUuid id;
        Body body;
    };

    /// Takes the bodies read ahead into the kept ones; waits for the reading to end when `wait` is set, else takes
    /// only what has ended.
    void takeLoaded(bool wait);

    QHash<QUuid, Body> m_bodies;
    QList<QFuture<Loaded>> m_loads;
    /// The ids being read ahead, with the hash each is read at.
    QHash<QUuid, QString> m_loading;
};

#pragma once

#include "app/state/PreparedBodies.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class Document;

/// Writes document body files on one worker thread, so that a keystroke's save never waits for the disk. Each
/// write is the durable one of DocumentStorage::write (synced temporary file renamed over the body file, folder
/// synced, size read back). A document has at most one write running; texts handed in meanwhile wait, and only
/// the newest of them is written next, so the last text always lands. Each outcome is reported on the main
/// thread to the receiver that handed its text in; a written text's hash, computed once on the worker, is set in
/// the document (Document::bodyHash). Used on the main thread.
class BodyWriter
{
public:
    /// How one write ended: the text, its hash when written, else the file system's message.
    struct Outcome
    {
        QString content;
        QString hash;
        std::optional<QString> failure;
    };
    /// Called on the main thread with the written document (null when it is gone) and the outcome.
    using Report = std::function<void(Document *document, const Outcome &outcome)>;

    BodyWriter();
    /// Waits for the running write. Quitting calls finishAll() long before: nothing waits by then.
    ~BodyWriter();
    BodyWriter(const BodyWriter &) = delete;
    BodyWriter &operator=(const BodyWriter &) = delete;

    /// Writes the text as the document's body soon; a text of the document still waiting is replaced by it. The
    /// outcome goes to report while receiver lives.
    void write(Document &document, const QString &content, QObject *receiver, Report report);
    /// The newest text handed in for the document and not yet written (waiting or being written), else the text
    /// kept after a failed write; none when its body file holds the last one.
    std::optional<QString> pendingText(const QUuid &id) const;
    /// Keeps the text whose write failed, until the saver, which writes it again, says it landed (none): reads
    /// then see it rather than the older file.
    void keep(const QUuid &id, const std::optional<QString> &text);
    /// Whether a text of the document waits or is being written.
    bool isWriting(const QUuid &id) const { return m_slots.contains(id); }
    /// Blocks until every text of the document is written, reporting each outcome before it returns.
    void finish(const QUuid &id);
    /// Blocks until every text handed in is written, reporting each outcome before it returns.
    void finishAll();
    /// Blocks until every text the receiver handed in is written, reporting none of them (for its destructor).
    void finishQuietly(const QObject *receiver);

private:
    struct Request
    {
        BodyWrite body;
        QPointer<Document> document;
        QPointer<QObject> receiver;
        Report report;
    };
    /// The document's running write and the text waiting after it.
    struct Slot
    {
        std::optional<Request> running;
        QFuture<Outcome> written;
        quint64 serial = 0;
        std::optional<Request> waiting;
    };

    void startNext(const QUuid &id);
    /// Takes the running write's outcome when it is the one of this serial, starts the next and reports.
    void collect(const QUuid &id, quint64 serial);

    QHash<QUuid, Slot> m_slots;
    QHash<QUuid, QString> m_kept;
    quint64 m_nextSerial = 1;
    /// Where the outcomes are delivered: an object of the main thread that lives as long as this.
    std::unique_ptr<QObject> m_context;
    /// Last, so that it is destroyed first: its running write ends before the rest goes.
    QThreadPool m_pool;
};

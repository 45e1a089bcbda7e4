#include "app/state/BodyWriter.h"

#include "Models/Document.h"
#include "app/state/DocumentStorage.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace {
/// Runs on the worker: the durable write of one body, and the hash of the text it wrote.
BodyWriter::Outcome writeOnWorker(const BodyWrite &body)
{
    try {
        PreparedBodies prepared = PreparedBodies::prepare({body});
        if (prepared.commit({body.id}).isEmpty())
            return {body.content, QString(), prepared.failures().value(body.id)};
        return {body.content, Document::bodyHashOf(body.content), std::nullopt};
    } catch (const std::exception &error) {
        return {body.content, QString(), QString::fromUtf8(error.what())};
    }
}
} // namespace

BodyWriter::BodyWriter() : m_context(std::make_unique<QObject>())
{
    // One writer for every document: the disk takes one write at a time best, and the order of the writes of
    // one document is the order of their texts.
    m_pool.setMaxThreadCount(1);
}

BodyWriter::~BodyWriter() = default;

void BodyWriter::write(Document &document, const QString &content, QObject *receiver, Report report)
{
    Slot &slot = m_slots[document.id()];
    slot.waiting = Request{DocumentStorage::bodyWrite(content, document), &document, receiver, std::move(report)};
    if (!slot.running)
        startNext(document.id());
}

std::optional<QString> BodyWriter::pendingText(const QUuid &id) const
{
    const auto slot = m_slots.constFind(id);
    if (slot != m_slots.constEnd())
        return slot->waiting ? slot->waiting->body.content : slot->running->body.content;
    if (const auto kept = m_kept.constFind(id); kept != m_kept.constEnd())
        return *kept;
    return std::nullopt;
}

void BodyWriter::keep(const QUuid &id, const std::optional<QString> &text)
{
    if (text)
        m_kept.insert(id, *text);
    else
        m_kept.remove(id);
}

void BodyWriter::finish(const QUuid &id)
{
    while (m_slots.contains(id)) {
        Slot &slot = m_slots[id];
        slot.written.waitForFinished();
        collect(id, slot.serial);
    }
}

void BodyWriter::finishAll()
{
    while (!m_slots.isEmpty())
        finish(m_slots.constBegin().key());
}

void BodyWriter::finishQuietly(const QObject *receiver)
{
    QList<QUuid> ids;
    for (auto slot = m_slots.begin(); slot != m_slots.end(); ++slot) {
        for (std::optional<Request> *request : {&slot->running, &slot->waiting}) {
            if (*request && (*request)->receiver == receiver) {
                (*request)->receiver = nullptr;
                ids.append(slot.key());
            }
        }
    }
    for (const QUuid &id : std::as_const(ids))
        finish(id);
}

void BodyWriter::startNext(const QUuid &id)
{
    Slot &slot = m_slots[id];
    slot.running = std::exchange(slot.waiting, std::nullopt);
    slot.serial = m_nextSerial++;
    // The outcome is taken on the main thread; a wait for the write may have taken it first.
    slot.written = QtConcurrent::run(&m_pool, [this, id, serial = slot.serial, body = slot.running->body] {
        Outcome outcome = writeOnWorker(body);
        QMetaObject::invokeMethod(m_context.get(), [this, id, serial] { collect(id, serial); }, Qt::QueuedConnection);
        return outcome;
    });
}

void BodyWriter::collect(const QUuid &id, quint64 serial)
{
    const auto slot = m_slots.find(id);
    if (slot == m_slots.end() || slot->serial != serial)
        return; // taken already, by a wait for it
    slot->written.waitForFinished();
    const Outcome outcome = slot->written.result();
    const Request done = *std::exchange(slot->running, std::nullopt);
    if (slot->waiting)
        startNext(id);
    else
        m_slots.erase(slot);
    if (!outcome.failure && done.document)
        done.document->setBodyHash(outcome.hash);
    // Last: the receiver may hand in another text.
    if (done.receiver && done.report)
        done.report(done.document, outcome);
}

#include "app/state/DocumentStorage.h"

#include "Models/Document.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace {
/// The body file's path; its name comes from the document's id only.
QString bodyPath(const Document &document)
{
    return document.fileURL().toLocalFile();
}

/// Runs on a worker thread. The result is shared because a future hands out copies of it; whoever drops the
/// last copy, the awaiting task or an abandoned future, removes the temporaries.
std::shared_ptr<PreparedBodies> prepareShared(QList<BodyWrite> writes)
{
    return std::make_shared<PreparedBodies>(PreparedBodies::prepare(writes));
}

QSet<QUuid> syncShared(const std::shared_ptr<PreparedBodies> &bodies)
{
    return bodies->syncPlaced();
}
} // namespace

DocumentStorage &DocumentStorage::shared()
{
    static DocumentStorage instance;
    return instance;
}

void DocumentStorage::write(const QString &content, Document &document)
{
    // An older text still on its way to the file would otherwise land over this one.
    m_writer.finish(document.id());
    PreparedBodies prepared = PreparedBodies::prepare({bodyWrite(content, document)});
    if (prepared.commit({document.id()}).isEmpty())
        throw DocumentStorageError(prepared.failures().value(document.id()));
    document.setBodyHash(Document::bodyHashOf(content));
}

void DocumentStorage::remove(const Document &document)
{
    m_writer.finish(document.id());
    QFile::remove(bodyPath(document));
}

BodyWrite DocumentStorage::bodyWrite(const QString &content, const Document &document)
{
    return BodyWrite{document.id(), bodyPath(document), content};
}

QCoro::Task<PreparedBodies> DocumentStorage::prepare(QList<BodyWrite> writes) const
{
    const std::shared_ptr<PreparedBodies> prepared = co_await QtConcurrent::run(prepareShared, std::move(writes));
    co_return std::move(*prepared);
}

QCoro::Task<QSet<QUuid>> DocumentStorage::syncPlaced(PreparedBodies bodies) const
{
    // Shared with the worker: an abandoned wait must not free the bodies under it.
    co_return co_await QtConcurrent::run(syncShared, std::make_shared<PreparedBodies>(std::move(bodies)));
}

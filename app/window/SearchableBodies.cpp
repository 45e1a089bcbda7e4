#include "app/window/SearchableBodies.h"

#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"

#include <QtConcurrent/QtConcurrentMap>

#include <string_view>

namespace {
/// Below this many files the bodies are read on the calling thread: starting workers costs more.
constexpr qsizetype filesForWorkers = 64;

/// The UTF-8 of the characters outside ASCII whose case folds into ASCII, found once from Qt's table (the
/// one its case-insensitive search folds with).
const QList<QByteArray> &foldingIntoAscii()
{
    static const QList<QByteArray> sequences = [] {
        QList<QByteArray> found;
        for (char32_t codePoint = 0x80; codePoint <= 0x10FFFF; ++codePoint) {
            if (QChar::toCaseFolded(codePoint) < 0x80)
                found.append(QString::fromUcs4(&codePoint, 1).toUtf8());
        }
        return found;
    }();
    return sequences;
}

/// One body file to read: plain values, which worker threads may read.
struct Unread
{
    QUuid id;
    QString path;
    QString hash;
};

SearchableBodies::Body readBody(const Unread &file)
{
    const QByteArray utf8 = DocumentSearchService::bodyUtf8(file.path);
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    bool foldsIntoAscii = false;
    for (const QByteArray &sequence : foldingIntoAscii())
        foldsIntoAscii = foldsIntoAscii || text.find(sequence.constData()) != std::string_view::npos;
    return {file.hash, SharedUtf8::shared(utf8), foldsIntoAscii};
}

Unread unreadOf(const Document &document, QString hash)
{
    return {document.id(), document.fileURL().toLocalFile(), std::move(hash)};
}
} // namespace

SearchableBodies::~SearchableBodies()
{
    clear();
}

void SearchableBodies::preload(const QList<Document *> &documents)
{
    foldingIntoAscii(); // made before any worker needs it
    takeLoaded(false);
    QList<Unread> unread;
    for (const Document *document : documents) {
        QString hash = document->bodyHash();
        if (hash.isEmpty())
            continue;
        const auto known = m_bodies.constFind(document->id());
        if ((known != m_bodies.cend() && known->hash == hash) || m_loading.value(document->id()) == hash)
            continue;
        m_loading.insert(document->id(), hash);
        unread.append(unreadOf(*document, std::move(hash)));
    }
    if (unread.isEmpty())
        return;
    m_loads.append(QtConcurrent::mapped(std::move(unread), [](const Unread &file) {
        return Loaded{file.id, readBody(file)};
    }));
}

void SearchableBodies::takeLoaded(bool wait)
{
    while (!m_loads.isEmpty() && (wait || m_loads.front().isFinished())) {
        QFuture<Loaded> load = m_loads.takeFirst();
        for (Loaded &loaded : load.results()) {
            if (m_loading.value(loaded.id) == loaded.body.hash)
                m_loading.remove(loaded.id);
            m_bodies.insert(loaded.id, std::move(loaded.body));
        }
    }
    if (m_loads.isEmpty())
        m_loading.clear();
}

void SearchableBodies::refresh(const QList<Document *> &documents)
{
    foldingIntoAscii(); // made before any worker needs it
    takeLoaded(true);
    QHash<QUuid, Body> kept;
    kept.reserve(documents.size());
    QList<Unread> unread;
    for (const Document *document : documents) {
        QString hash = document->bodyHash();
        if (hash.isEmpty())
            continue;
        const auto known = m_bodies.find(document->id());
        if (known != m_bodies.end() && known->hash == hash)
            kept.insert(document->id(), std::move(*known));
        else
            unread.append(unreadOf(*document, std::move(hash)));
    }
    QList<Body> bodies;
    if (unread.size() < filesForWorkers) {
        for (const Unread &file : std::as_const(unread))
            bodies.append(readBody(file));
    } else {
        bodies = QtConcurrent::blockingMapped<QList<Body>>(unread, readBody);
    }
    for (qsizetype i = 0; i < unread.size(); ++i)
        kept.insert(unread[i].id, std::move(bodies[i]));
    m_bodies = std::move(kept);
}

const SearchableBodies::Body *SearchableBodies::find(const QUuid &id) const
{
    const auto found = m_bodies.constFind(id);
    return found == m_bodies.constEnd() ? nullptr : &*found;
}

void SearchableBodies::clear()
{
    // A reading under way ends on its own; what it read is dropped with its future.
    for (QFuture<Loaded> &load : m_loads)
        load.cancel();
    m_loads.clear();
    m_loading.clear();
    m_bodies.clear();
}

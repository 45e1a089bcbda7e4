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

SearchableBodies::Body read(const Document *document, const QString &hash)
{
    SearchableBodies::Body body{hash, DocumentSearchService::bodyUtf8(*document)};
    const std::string_view text(body.utf8.constData(), size_t(body.utf8.size()));
    for (const QByteArray &sequence : foldingIntoAscii())
        body.foldsIntoAscii = body.foldsIntoAscii || text.find(sequence.constData()) != std::string_view::npos;
    return body;
}
} // namespace

void SearchableBodies::refresh(const QList<Document *> &documents)
{
    foldingIntoAscii(); // made before any worker needs it
    QHash<QUuid, Body> kept;
    kept.reserve(documents.size());
    QList<std::pair<const Document *, QString>> unread;
    for (const Document *document : documents) {
        QString hash = document->bodyHash();
        if (hash.isEmpty())
            continue;
        const auto known = m_bodies.find(document->id());
        if (known != m_bodies.end() && known->hash == hash)
            kept.insert(document->id(), std::move(*known));
        else
            unread.append({document, std::move(hash)});
    }
    // The workers only read the documents' ids and file names, which nothing changes while this call waits.
    const auto readOne = [](const std::pair<const Document *, QString> &entry) {
        return read(entry.first, entry.second);
    };
    QList<Body> bodies;
    if (unread.size() < filesForWorkers) {
        for (const auto &entry : std::as_const(unread))
            bodies.append(readOne(entry));
    } else {
        bodies = QtConcurrent::blockingMapped<QList<Body>>(unread, readOne);
    }
    for (qsizetype i = 0; i < unread.size(); ++i)
        kept.insert(unread[i].first->id(), std::move(bodies[i]));
    m_bodies = std::move(kept);
}

const SearchableBodies::Body *SearchableBodies::find(const QUuid &id) const
{
    const auto found = m_bodies.constFind(id);
    return found == m_bodies.constEnd() ? nullptr : &*found;
}

void SearchableBodies::clear()
{
    m_bodies.clear();
}

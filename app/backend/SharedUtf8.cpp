#include "app/backend/SharedUtf8.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <algorithm>
#include <iterator>

namespace {
/// Shorter texts are held apart: the look-up would cost more than it saves.
constexpr qsizetype shortestShared = 256;
/// The entries whose texts all their holders dropped are cleared once this many entries were added since the last
/// clearing, or a quarter of those left then if more: a dropped text's bytes are freed with it, its entry is small.
constexpr qsizetype addedBeforeClearing = 1024;

struct Table
{
    QMutex mutex;
    QMultiHash<size_t, std::weak_ptr<const PackedUtf8>> texts;
    qsizetype addedSinceClearing = 0;
    qsizetype leftAtClearing = 0;

    /// The texts held under the key, which may be utf8; compared once the table is unlocked.
    QList<SharedUtf8::Bytes> candidates(size_t key) const
    {
        QList<SharedUtf8::Bytes> held;
        for (auto it = texts.constFind(key); it != texts.cend() && it.key() == key; ++it) {
            if (SharedUtf8::Bytes text = it.value().lock())
                held.append(std::move(text));
        }
        return held;
    }

    void clearDropped()
    {
        for (auto it = texts.begin(); it != texts.end();)
            it = it.value().expired() ? texts.erase(it) : std::next(it);
        addedSinceClearing = 0;
        leftAtClearing = texts.size();
    }
};

/// The one of the texts that is utf8; none when none is.
SharedUtf8::Bytes sameText(const QList<SharedUtf8::Bytes> &texts, const QByteArray &utf8)
{
    for (const SharedUtf8::Bytes &text : texts) {
        if (*text == utf8)
            return text;
    }
    return nullptr;
}

Table &table()
{
    // Never destroyed: a worker may still give a text while the program's statics are being destroyed.
    static auto *shared = new Table;
    return *shared;
}
} // namespace

SharedUtf8::Bytes SharedUtf8::shared(QByteArray utf8)
{
    if (utf8.size() < shortestShared)
        return std::make_shared<const PackedUtf8>(std::move(utf8));
    const size_t key = qHash(utf8);
    Table &texts = table();
    QList<Bytes> candidates;
    {
        const QMutexLocker lock(&texts.mutex);
        candidates = texts.candidates(key);
    }
    if (Bytes held = sameText(candidates, utf8))
        return held;
    // Packed by the thread that gives it, with the table unlocked so that threads pack side by side: the text's
    // bytes are freed where they were taken, and the packed ones take their place. One that gave the same text
    // meanwhile wins: its copy is the one shared.
    auto bytes = std::make_shared<const PackedUtf8>(utf8);
    bytes->pack();
    for (;;) {
        {
            const QMutexLocker lock(&texts.mutex);
            const QList<Bytes> now = texts.candidates(key);
            if (now == candidates) {
                texts.texts.insert(key, bytes);
                if (++texts.addedSinceClearing >= std::max(addedBeforeClearing, texts.leftAtClearing / 4))
                    texts.clearDropped();
                return bytes;
            }
            candidates = now;
        }
        if (Bytes held = sameText(candidates, utf8))
            return held;
    }
}

#include "app/backend/SharedUtf8.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <iterator>

namespace {
/// Shorter texts are copied: the look-up would cost more than it saves.
constexpr qsizetype shortestShared = 256;
/// The entries whose texts all their holders dropped are cleared once this many entries were added since the last
/// clearing, or a quarter of those left then if more: a dropped text's bytes are freed with it, its entry is small.
constexpr qsizetype addedBeforeClearing = 1024;

struct Table
{
    QMutex mutex;
    QMultiHash<size_t, std::weak_ptr<const QByteArray>> texts;
    qsizetype addedSinceClearing = 0;
    qsizetype leftAtClearing = 0;

    void clearDropped()
    {
        for (auto it = texts.begin(); it != texts.end();)
            it = it.value().expired() ? texts.erase(it) : std::next(it);
        addedSinceClearing = 0;
        leftAtClearing = texts.size();
    }
};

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
        return std::make_shared<const QByteArray>(std::move(utf8));
    const size_t key = qHash(utf8);
    Table &texts = table();
    const QMutexLocker lock(&texts.mutex);
    for (auto it = texts.texts.constFind(key); it != texts.texts.cend() && it.key() == key; ++it) {
        if (Bytes held = it.value().lock(); held && *held == utf8)
            return held;
    }
    Bytes bytes = std::make_shared<const QByteArray>(std::move(utf8));
    texts.texts.insert(key, bytes);
    if (++texts.addedSinceClearing >= std::max(addedBeforeClearing, texts.leftAtClearing / 4))
        texts.clearDropped();
    return bytes;
}

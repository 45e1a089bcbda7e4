#include "app/backend/PackedUtf8.h"

#include <lz4.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
/// Shorter texts are held as they are: what packing saves would not pay for the unpacking.
constexpr qsizetype shortestPacked = 256;
/// A packed form must save at least this share of the text to be kept.
constexpr double mostKeptShare = 0.9;
/// A thread's room larger than this is given back after use rather than kept for the next text.
constexpr qsizetype largestKeptRoom = 1024 * 1024;
} // namespace

PackedUtf8::PackedUtf8(QByteArray utf8) : m_size(utf8.size()), m_bytes(std::move(utf8))
{
}

std::pair<QByteArray, bool> PackedUtf8::held() const
{
    const QMutexLocker lock(&m_mutex);
    return {m_bytes, m_packed};
}

bool PackedUtf8::isPacked() const
{
    const QMutexLocker lock(&m_mutex);
    return m_packed;
}

QByteArray PackedUtf8::utf8() const
{
    auto [bytes, packed] = held();
    if (!packed)
        return bytes;
    QByteArray text(m_size, Qt::Uninitialized);
    unpack(bytes, text.data());
    return text;
}

QByteArrayView PackedUtf8::view(QByteArray &room) const
{
    const auto [bytes, packed] = held();
    if (room.size() < m_size || !room.isDetached())
        room = QByteArray(m_size, Qt::Uninitialized);
    if (packed)
        unpack(bytes, room.data());
    else
        std::copy(bytes.cbegin(), bytes.cend(), room.begin()); // the room stays the caller's for the next text
    return QByteArrayView(room.constData(), m_size);
}

void PackedUtf8::read(const std::function<void(QByteArrayView)> &read) const
{
    thread_local QByteArray room;
    read(view(room));
    if (room.size() > largestKeptRoom)
        room = QByteArray();
}

bool PackedUtf8::operator==(QByteArrayView utf8) const
{
    if (m_size != utf8.size())
        return false;
    bool same = false;
    read([&](QByteArrayView text) { same = text == utf8; });
    return same;
}

void PackedUtf8::pack() const
{
    QByteArray text;
    {
        const QMutexLocker lock(&m_mutex);
        if (std::exchange(m_packingTried, true))
            return;
        text = m_bytes;
    }
    if (m_size < shortestPacked || m_size > LZ4_MAX_INPUT_SIZE)
        return;
    thread_local std::vector<char> room; // the packer's room, kept for the thread's next text
    room.resize(std::size_t(LZ4_compressBound(int(m_size))));
    const int packedSize = LZ4_compress_default(text.constData(), room.data(), int(m_size), int(room.size()));
    if (packedSize <= 0 || double(packedSize) > mostKeptShare * double(m_size))
        return;
    QByteArray packed(room.data(), packedSize);
    if (room.size() > std::size_t(largestKeptRoom))
        room = std::vector<char>();
    const QMutexLocker lock(&m_mutex);
    m_bytes = std::move(packed);
    m_packed = true;
}

void PackedUtf8::unpack(const QByteArray &packed, char *text) const
{
    const int unpacked = LZ4_decompress_safe(packed.constData(), text, int(packed.size()), int(m_size));
    Q_ASSERT(unpacked == m_size); // packed here, from a text of that size
    Q_UNUSED(unpacked);
}

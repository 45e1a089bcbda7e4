#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>

#include <functional>

/// A UTF-8 text, held as it is until it is packed into LZ4's block form: English prose of a few KiB packs to
/// about two thirds of its size and unpacks at gigabytes a second (about two microseconds for 4 KiB). Short texts
/// and texts that do not pack stay as they are. Packing never changes the text, so any thread may read it while
/// another packs it.
class PackedUtf8
{
public:
    explicit PackedUtf8(QByteArray utf8);

    /// The text.
    QByteArray utf8() const;
    /// Calls read with the text, unpacked where it is packed into a room of the calling thread's own, which serves
    /// its next texts (one a long text made large is given back). The view lasts for the call only, in which no
    /// other text is read on the thread.
    void read(const std::function<void(QByteArrayView)> &read) const;
    /// The text's size in bytes.
    qsizetype size() const { return m_size; }
    /// Whether the text is held packed.
    bool isPacked() const;
    /// Packs the text where that saves room; the text stays the same. Any thread; it may take a few microseconds
    /// a KiB.
    void pack() const;

    /// Whether the text is utf8; unpacks into a room of the calling thread's own.
    bool operator==(QByteArrayView utf8) const;

private:
    /// The text in room, which grows as needed.
    QByteArrayView view(QByteArray &room) const;
    /// The bytes as they are held, and whether they are packed.
    std::pair<QByteArray, bool> held() const;
    /// Unpacks packed bytes into m_size bytes at text.
    void unpack(const QByteArray &packed, char *text) const;

    const qsizetype m_size;
    mutable QMutex m_mutex;
    /// The packed form once packed, the text itself before and where packing saves nothing.
    mutable QByteArray m_bytes;
    mutable bool m_packed = false;
    /// Set once packing was tried, whatever it gave.
    mutable bool m_packingTried = false;
};

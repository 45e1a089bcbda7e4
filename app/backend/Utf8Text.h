#pragma once

#include "app/backend/SharedUtf8.h"

#include <QByteArray>
#include <QString>

/// A text kept as packed UTF-8 until it is read. The document list holds every body the backend has; packed they
/// take a third of the memory of the same texts as QString, and most of them are never read (a document that is
/// up to date keeps its own). The text is shared with any other holder of the same text (SharedUtf8: the
/// navigator's search keeps the library's bodies too). Converts to and from QString where a text is expected.
class Utf8Text
{
public:
    Utf8Text() = default;
    Utf8Text(const QString &text); // NOLINT: a text is expected where a QString is given

    QString toString() const { return QString::fromUtf8(utf8()); }
    operator QString() const { return toString(); } // NOLINT: read as a text where one is expected
    QByteArray utf8() const;
    bool isEmpty() const { return !m_utf8 || m_utf8->size() == 0; }

    /// A shared text is the same text without comparing them.
    friend bool operator==(const Utf8Text &text, const Utf8Text &other)
    {
        if (text.m_utf8 == other.m_utf8)
            return true;
        if (text.isEmpty() || other.isEmpty())
            return text.isEmpty() && other.isEmpty();
        return *text.m_utf8 == other.utf8();
    }
    friend bool operator==(const Utf8Text &text, const QString &other) { return text.toString() == other; }

private:
    /// None for the empty text.
    SharedUtf8::Bytes m_utf8;
};

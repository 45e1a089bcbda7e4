#pragma once

#include <QByteArray>
#include <QString>

/// A text kept as UTF-8 until it is read. The document list holds every body the backend has; as UTF-8 they
/// take half the memory of the same texts as QString, and most of them are never read (a document that is up
/// to date keeps its own). Converts to and from QString where a text is expected.
class Utf8Text
{
public:
    Utf8Text() = default;
    Utf8Text(const QString &text); // NOLINT: a text is expected where a QString is given

    QString toString() const { return QString::fromUtf8(m_utf8); }
    operator QString() const { return toString(); } // NOLINT: read as a text where one is expected
    const QByteArray &utf8() const { return m_utf8; }
    bool isEmpty() const { return m_utf8.isEmpty(); }

    friend bool operator==(const Utf8Text &, const Utf8Text &) = default;
    friend bool operator==(const Utf8Text &text, const QString &other) { return text.toString() == other; }

private:
    QByteArray m_utf8;
};

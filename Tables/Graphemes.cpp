/*
 * Cuts text into grapheme clusters and compares runs of them, so callers index by visible
 * character and not by UTF-16 unit.
 */
#include "Tables/Graphemes.h"

#include <QTextBoundaryFinder>

QStringList Graphemes::split(const QString &text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

bool Graphemes::holdsAt(const QStringList &characters, qsizetype at, const QStringList &marker)
{
    // The range is checked before any indexing, so a marker running past the end simply does not
    // hold.
    if (at < 0 || at + marker.size() > characters.size())
        return false;
    for (qsizetype i = 0; i < marker.size(); ++i) {
        if (characters[at + i] != marker[i])
            return false;
    }
    return true;
}

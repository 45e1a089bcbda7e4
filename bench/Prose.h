#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

/// Words of everyday notes, some with letters outside ASCII, from which the benchmarks make document bodies.
inline const QStringList vocabulary = QStringLiteral(
    "project plan budget review meeting notes quarterly report draft idea chapter story travel recipe garden "
    "research summary design team client launch market sales strategy goal task list week month year morning "
    "evening coffee book film music paper letter invoice contract holiday city river mountain café naïve "
    "Zürich İstanbul señor straße über fiancée résumé")
                                          .split(u' ');

/// Random words of the vocabulary, now and then a line break, cut to the size.
inline QString prose(QRandomGenerator &random, qsizetype size)
{
    QString text;
    text.reserve(size + 32);
    while (text.size() < size) {
        text += vocabulary[random.bounded(int(vocabulary.size()))];
        text += random.bounded(12) == 0 ? u'\n' : u' ';
    }
    text.truncate(size);
    return text;
}

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

/// The parts of WordNet that tag words as nouns and names: the tagged-sense counts of every lemma per part
/// of speech, the irregular noun plurals and the capitalised lemmas of people, places and groups. Loaded
/// once from the dictionary folder; an absent folder gives an empty lexicon that tags nothing. The lemmas
/// are kept as one block of UTF-8 and a table sorted by it: 4 MB for WordNet's 148,000, a third of what a
/// hash of strings takes, held for the whole session.
class WordNetLexicon
{
public:
    /// Debian's wordnet-base folder.
    static QString defaultFolder();
    /// The lexicon of the default folder, loaded on first use.
    static const WordNetLexicon &shared();
    static WordNetLexicon load(const QString &folder);

    bool isEmpty() const { return m_lemmas.empty(); }
    /// Whether the word, or its base form, is a noun whose tagged senses are at least those of its other
    /// parts of speech; function words never are.
    bool isNoun(const QString &lowerWord) const;
    /// Whether WordNet knows the lower-cased word (or its noun base form) at all.
    bool knows(const QString &lowerWord) const;
    /// Whether the word is listed capitalised as a person, place or group.
    bool isListedName(const QString &lowerWord) const;

private:
    /// A lemma's bytes in m_lemmaBytes and what WordNet says of it; -1 where a part of speech lacks it.
    struct Lemma
    {
        quint32 offset = 0;
        quint16 size = 0;
        bool listedName = false;
        qint32 noun = -1;
        qint32 other = -1;
    };
    QByteArrayView lemmaBytes(const Lemma &lemma) const;
    /// The lemma's place in m_lemmas; -1 when WordNet lacks it.
    qsizetype indexOf(const QString &lowerWord) const;
    const Lemma *find(const QString &lowerWord) const;
    bool hasNounSense(const QString &lowerWord) const;
    QString baseNoun(const QString &lowerWord) const;

    QByteArray m_lemmaBytes;
    std::vector<Lemma> m_lemmas;
    QHash<QString, QString> m_nounExceptions;
};

#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

/// The parts of WordNet that tag words as nouns and names: the tagged-sense counts of every lemma per part
/// of speech, the irregular noun plurals and the capitalised lemmas of people, places and groups. Loaded
/// once from the dictionary folder; an absent folder gives an empty lexicon that tags nothing.
class WordNetLexicon
{
public:
    /// Debian's wordnet-base folder.
    static QString defaultFolder();
    /// The lexicon of the default folder, loaded on first use.
    static const WordNetLexicon &shared();
    static WordNetLexicon load(const QString &folder);

    bool isEmpty() const { return m_senses.isEmpty(); }
    /// Whether the word, or its base form, is a noun whose tagged senses are at least those of its other
    /// parts of speech; function words never are.
    bool isNoun(const QString &lowerWord) const;
    /// Whether WordNet knows the lower-cased word (or its noun base form) at all.
    bool knows(const QString &lowerWord) const;
    /// Whether the word is listed capitalised as a person, place or group.
    bool isListedName(const QString &lowerWord) const;

private:
    struct Senses
    {
        int noun = -1;
        int other = -1;
    };
    QString baseNoun(const QString &lowerWord) const;

    QHash<QString, Senses> m_senses;
    QHash<QString, QString> m_nounExceptions;
    QSet<QString> m_names;
};

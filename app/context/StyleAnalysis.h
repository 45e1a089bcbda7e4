#pragma once

#include <QString>
#include <QStringList>

class WordNetLexicon;

/// The local measurements of one text.
struct StyleAnalysis
{
    double averageSentenceLength = 0;
    /// Distinct lower-cased words over the word count capped at 1000.
    double vocabularyRichness = 0;
    /// 0 informal to 1 formal; 0.5 without a sign either way.
    double formalityScore = 0.5;
    /// The most frequent nouns and names, most frequent first, at most five.
    QStringList topics;
    /// "academic", "formal", "creative" or "casual".
    QString tone;
};

namespace StyleMeasurements {
StyleAnalysis analyzeStyleHeuristically(const QString &text, const WordNetLexicon &lexicon);
double calculateFormalityScore(const QString &text);
QStringList extractTopics(const QString &text, const WordNetLexicon &lexicon);
QString toneFor(double formality, double averageSentenceLength, double vocabularyRichness);
/// The ICU word tokens of the text (rule status other than "none").
QStringList words(const QString &text);
/// The number of ICU sentence tokens of the text.
qsizetype sentenceCount(const QString &text);
} // namespace StyleMeasurements

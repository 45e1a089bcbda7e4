#include "app/context/StyleAnalysis.h"

#include "app/context/WordNetLexicon.h"
#include "platform/Graphemes.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <unicode/ubrk.h>

#include <algorithm>
#include <array>
#include <memory>

namespace StyleMeasurements {

namespace {

struct BreakIteratorCloser
{
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

BreakIterator openIterator(UBreakIteratorType type, const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator iterator(ubrk_open(type, "en", reinterpret_cast<const UChar *>(text.utf16()),
                                     static_cast<int32_t>(text.size()), &status));
    return U_SUCCESS(status) ? std::move(iterator) : BreakIterator();
}

struct Token
{
    qsizetype begin;
    qsizetype end;
    bool startsSentence;
};

/// The word tokens of the text with whether each is the first word of its sentence.
QList<Token> wordTokens(const QString &text)
{
    QList<Token> tokens;
    const BreakIterator wordsOf = openIterator(UBRK_WORD, text);
    const BreakIterator sentencesOf = openIterator(UBRK_SENTENCE, text);
    if (!wordsOf || !sentencesOf)
        return tokens;
    int32_t sentenceEnd = 0;
    bool firstInSentence = true;
    int32_t begin = ubrk_first(wordsOf.get());
    for (int32_t end = ubrk_next(wordsOf.get()); end != UBRK_DONE; begin = end, end = ubrk_next(wordsOf.get())) {
        if (begin >= sentenceEnd) {
            sentenceEnd = ubrk_following(sentencesOf.get(), begin);
            firstInSentence = true;
        }
        if (ubrk_getRuleStatus(wordsOf.get()) == UBRK_WORD_NONE)
            continue;
        tokens.append(Token{begin, end, firstInSentence});
        firstInSentence = false;
    }
    return tokens;
}

qsizetype markersIn(const QString &lowerText, const auto &markers)
{
    return std::count_if(markers.begin(), markers.end(),
                         [&](const char16_t *marker) { return lowerText.contains(QStringView(marker)); });
}

} // namespace

QStringList words(const QString &text)
{
    QStringList result;
    for (const Token &token : wordTokens(text))
        result.append(text.mid(token.begin, token.end - token.begin));
    return result;
}

qsizetype sentenceCount(const QString &text)
{
    const BreakIterator iterator = openIterator(UBRK_SENTENCE, text);
    if (!iterator || text.isEmpty())
        return 0;
    qsizetype count = 0;
    ubrk_first(iterator.get());
    while (ubrk_next(iterator.get()) != UBRK_DONE)
        ++count;
    return count;
}

double calculateFormalityScore(const QString &text)
{
    static constexpr std::array formal{u"therefore",    u"however", u"furthermore", u"consequently", u"nevertheless",
                                       u"moreover",     u"whereas", u"thus",        u"hence",        u"accordingly"};
    static constexpr std::array informal{u"gonna", u"wanna",     u"kinda",     u"sorta",   u"yeah",
                                         u"nope",  u"stuff",     u"things",    u"like",    u"basically",
                                         u"literally", u"awesome", u"cool"};
    static const QRegularExpression contractions(QStringLiteral("'(ll|ve|re|m|t|s|d)\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QString lower = text.toLower();
    const qsizetype formalCount = markersIn(lower, formal);
    qsizetype informalCount = markersIn(lower, informal);
    if (contractions.isValid()) {
        qsizetype found = 0;
        for (auto match = contractions.globalMatch(text); match.hasNext() && found < 5; match.next())
            ++found;
        informalCount += found;
    }
    const qsizetype total = formalCount + informalCount;
    return total == 0 ? 0.5 : double(formalCount) / double(total);
}

QString toneFor(double formality, double averageSentenceLength, double vocabularyRichness)
{
    if (formality > 0.7 && averageSentenceLength > 20)
        return QStringLiteral("academic");
    if (formality > 0.5)
        return QStringLiteral("formal");
    if (averageSentenceLength > 15 && vocabularyRichness > 0.6)
        return QStringLiteral("creative");
    return QStringLiteral("casual");
}

QStringList extractTopics(const QString &text, const WordNetLexicon &lexicon)
{
    if (lexicon.isEmpty())
        return {};
    QHash<QString, int> counts;
    QStringList order;
    const auto add = [&](const QString &key) {
        if (counts[key]++ == 0)
            order.append(key);
    };
    const QList<Token> tokens = wordTokens(text);
    for (const Token &token : tokens) {
        const QString word = text.mid(token.begin, token.end - token.begin);
        const QString lower = word.toLower();
        const bool capitalised = word.front().isUpper();
        const bool name = capitalised && !token.startsSentence
                          && (lexicon.isListedName(lower) || !lexicon.knows(lower));
        if (name && Graphemes::count(word) >= 3)
            add(word);
    }
    for (const Token &token : tokens) {
        const QString lower = text.mid(token.begin, token.end - token.begin).toLower();
        if (Graphemes::count(lower) >= 4 && lexicon.isNoun(lower))
            add(lower);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString &a, const QString &b) { return counts.value(a) > counts.value(b); });
    return order.mid(0, 5);
}

StyleAnalysis analyzeStyleHeuristically(const QString &text, const WordNetLexicon &lexicon)
{
    StyleAnalysis analysis;
    const QStringList tokens = words(text);
    const qsizetype sentences = sentenceCount(text);
    analysis.averageSentenceLength = sentences == 0 ? 0.0 : double(tokens.size()) / double(sentences);
    QSet<QString> distinct;
    for (const QString &word : tokens)
        distinct.insert(word.toLower());
    const qsizetype divisor = std::min<qsizetype>(tokens.size(), 1000);
    analysis.vocabularyRichness = divisor == 0 ? 0.0 : double(distinct.size()) / double(divisor);
    analysis.formalityScore = calculateFormalityScore(text);
    analysis.tone = toneFor(analysis.formalityScore, analysis.averageSentenceLength, analysis.vocabularyRichness);
    analysis.topics = extractTopics(text, lexicon);
    return analysis;
}

} // namespace StyleMeasurements

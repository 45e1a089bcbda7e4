/*
 * Turns a text into numbers and labels: sentence length, vocabulary, formality, tone and topics.
 * ICU cuts the text into word tokens, and one token list feeds the sentence length, the vocabulary
 * and the topics, while formality rests on fixed marker words and contractions. The tone comes
 * from the three numbers, so it is chosen after them. Only the topics need the lexicon.
 */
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

// The iterator reads the string's own buffer, so `text` must outlive it and stay unchanged. A
// failed open gives an empty pointer, which callers must test.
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
        // A new sentence is looked up only once the words pass the end of the last one. In "Hi. Go
        // on." the sentences end at 4 and 10: "Hi" starts at 0 and "Go" at 4, so both are marked,
        // and "on" at 7 is not.
        if (begin >= sentenceEnd) {
            sentenceEnd = ubrk_following(sentencesOf.get(), begin);
            firstInSentence = true;
        }
        // Spaces and punctuation are dropped without clearing the flag, so the word after an
        // opening quotation mark still counts as the first.
        if (ubrk_getRuleStatus(wordsOf.get()) == UBRK_WORD_NONE)
            continue;
        tokens.append(Token{begin, end, firstInSentence});
        firstInSentence = false;
    }
    return tokens;
}

// Counts each marker once however often it occurs, also inside a longer word: "likely" holds
// "like".
qsizetype markersIn(const QString &lowerText, const auto &markers)
{
    return std::count_if(markers.begin(), markers.end(),
                         [&](const char16_t *marker) { return lowerText.contains(QStringView(marker)); });
}

/// The score from the markers found in `lowerText` and the contractions of `text` as written.
double formalityOf(const QString &lowerText, const QString &text)
{
    static constexpr std::array formal{u"therefore", u"however", u"furthermore", u"consequently", u"nevertheless",
                                       u"moreover",  u"whereas", u"thus",        u"hence",        u"accordingly"};
    static constexpr std::array informal{u"gonna",  u"wanna", u"kinda",     u"sorta",     u"yeah",    u"nope", u"stuff",
                                         u"things", u"like",  u"basically", u"literally", u"awesome", u"cool"};
    static const QRegularExpression contractions(QStringLiteral("'(ll|ve|re|m|t|s|d)\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const qsizetype formalCount = markersIn(lowerText, formal);
    qsizetype informalCount = markersIn(lowerText, informal);
    if (contractions.isValid()) {
        qsizetype found = 0;
        // Contractions add at most five, so a long chatty text cannot drown its formal markers.
        for (auto match = contractions.globalMatch(text); match.hasNext() && found < 5; match.next())
            ++found;
        informalCount += found;
    }
    const qsizetype total = formalCount + informalCount;
    // Two formal markers and one contraction give 2 / 3, about 0.67. Without markers 0.5 avoids a
    // division by zero and stays below what toneFor calls formal.
    return total == 0 ? 0.5 : double(formalCount) / double(total);
}

/// The characters of a word: its code units unless it holds a surrogate or a combining mark.
qsizetype characterCount(QStringView word)
{
    // Below U+0300 each code unit of a word is one character; a word with any higher unit, Greek
    // letters included, goes to Graphemes::count.
    const bool simple = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x300; });
    return simple ? word.size() : Graphemes::count(word);
}

/// The names (as written) and nouns (lower-cased) of the tokens, most frequent first, at most five.
QStringList topicsOf(const QString &text, const QList<Token> &tokens, const WordNetLexicon &lexicon)
{
    // An empty lexicon knows no word, so every capitalised word inside a sentence would pass for a
    // name below.
    if (lexicon.isEmpty())
        return {};
    QHash<QString, int> counts;
    QStringList order;
    const auto add = [&](const QString &key) {
        if (counts[key]++ == 0)
            order.append(key);
    };
    // A text repeats its words: each distinct word is looked up once.
    QHash<QString, bool> names;
    QHash<QString, bool> nouns;
    for (const Token &token : tokens) {
        const QString word = text.mid(token.begin, token.end - token.begin);
        // A sentence's first word is capitalised anyway, so its capital says nothing about a name.
        if (!word.front().isUpper() || token.startsSentence || characterCount(word) < 3)
            continue;
        auto name = names.constFind(word);
        if (name == names.constEnd()) {
            const QString lower = word.toLower();
            // A word the lexicon lacks altogether also counts as a name; a known word needs the
            // listing.
            name = names.insert(word, lexicon.isListedName(lower) || !lexicon.knows(lower));
        }
        if (*name)
            add(word);
    }
    for (const Token &token : tokens) {
        const QString lower = text.mid(token.begin, token.end - token.begin).toLower();
        auto noun = nouns.constFind(lower);
        if (noun == nouns.constEnd())
            noun = nouns.insert(lower, characterCount(lower) >= 4 && lexicon.isNoun(lower));
        if (*noun)
            add(lower);
    }
    // The sort must be stable: equal counts keep the order of first entry, names before nouns.
    // With Paris 2, city 2 and river 3 the result is river, Paris, city.
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString &a, const QString &b) { return counts.value(a) > counts.value(b); });
    return order.mid(0, 5);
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
    // Each boundary after the start closes one sentence: 0, 4 and 10 make two.
    while (ubrk_next(iterator.get()) != UBRK_DONE)
        ++count;
    return count;
}

double calculateFormalityScore(const QString &text)
{
    return formalityOf(text.toLower(), text);
}

QString toneFor(double formality, double averageSentenceLength, double vocabularyRichness)
{
    // The order of the tests matters and the limits are exclusive: formality 0.8 with 25 words a
    // sentence is academic, with 20 only formal.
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
    return topicsOf(text, wordTokens(text), lexicon);
}

StyleAnalysis analyzeStyleHeuristically(const QString &text, const WordNetLexicon &lexicon)
{
    StyleAnalysis analysis;
    const QList<Token> tokens = wordTokens(text);
    const qsizetype sentences = sentenceCount(text);
    analysis.averageSentenceLength = sentences == 0 ? 0.0 : double(tokens.size()) / double(sentences);
    QSet<QString> distinct;
    for (const Token &token : tokens)
        distinct.insert(text.mid(token.begin, token.end - token.begin).toLower());
    // The cap keeps long texts from scoring low: 700 distinct words in 2000 give 0.7, not 0.35.
    // Over 1000 distinct words the result exceeds 1.
    const qsizetype divisor = std::min<qsizetype>(tokens.size(), 1000);
    analysis.vocabularyRichness = divisor == 0 ? 0.0 : double(distinct.size()) / double(divisor);
    // The markers are letters only, and a run of letters never spans two word tokens: searching the distinct
    // words finds what a search of the whole text finds, in a fraction of the text.
    analysis.formalityScore = formalityOf(QStringList(distinct.begin(), distinct.end()).join(u' '), text);
    analysis.tone = toneFor(analysis.formalityScore, analysis.averageSentenceLength, analysis.vocabularyRichness);
    analysis.topics = topicsOf(text, tokens, lexicon);
    return analysis;
}

} // namespace StyleMeasurements

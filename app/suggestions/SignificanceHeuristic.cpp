/*
 * Scores one paragraph by fixed rules: text goes in, and a verdict with a claim count and content
 * type comes out. analyze() gathers evidence from three helpers (number patterns, capitalised
 * words, phrase lists) into two sums, the claims to report and the signals that decide. An opinion
 * or narrative finding then overrides those sums. Nothing is kept between calls except one
 * compiled expression.
 */
#include "app/suggestions/SignificanceHeuristic.h"

#include "platform/Graphemes.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace {
// Digits of every script count: "١٨٨٩" is a year as much as "1889".
constexpr std::array numberPatterns{
    u"\\d{4}", u"\\d+%", u"\\$[\\d,]+", u"\\d+\\.\\d+", u"\\d+ (million|billion|trillion|thousand|hundred)",
};

// These lists are searched for in lower-cased text, so an entry with a capital letter would never
// match.
constexpr std::array claimPhrases{
    u"according to",     u"studies show",   u"research indicates", u"was founded in", u"was built in",
    u"was established",  u"is the largest", u"is the smallest",    u"is the oldest",  u"was discovered",
    u"was invented",     u"was created",    u"is located in",      u"is known for",   u"is famous for",
    u"has a population", u"produced by",    u"directed by",        u"published in",   u"reported that",
    u"announced that",
};

constexpr std::array opinionMarkers{
    u"i think", u"i believe", u"i feel", u"in my opinion", u"personally", u"it seems", u"i prefer", u"my favorite",
};

constexpr std::array narrativeMarkers{
    u"once upon", u"she said", u"he said", u"they whispered", u"the sun set", u"in the distance", u"suddenly",
};

// Counts the phrases that occur, not their occurrences: a phrase used three times adds 1. The
// search is for plain substrings, without word boundaries.
template <size_t N>
int occurring(const QString &lowered, const std::array<const char16_t *, N> &phrases)
{
    return int(std::count_if(phrases.begin(), phrases.end(),
                             [&](const char16_t *phrase) { return lowered.contains(QStringView(phrase)); }));
}

// Returns how many patterns match at least once, from 0 to 5. One figure can satisfy several:
// "$1500.50" matches the four-digit, dollar and decimal patterns and gives 3.
int matchingNumberPatterns(const QString &text)
{
    int matching = 0;
    for (const char16_t *pattern : numberPatterns) {
        const QRegularExpression expression(QString::fromUtf16(pattern),
                                            QRegularExpression::UseUnicodePropertiesOption);
        if (expression.isValid() && expression.match(text).hasMatch())
            ++matching;
    }
    return matching;
}

// The piece must not be empty, because at(0) is read unchecked. A surrogate pair is joined first,
// so capitals beyond U+FFFF are recognised too.
bool beginsWithUppercaseLetter(const QString &piece)
{
    const char32_t first = piece.at(0).isHighSurrogate() && piece.size() > 1
                               ? QChar::surrogateToUcs4(piece.at(0), piece.at(1))
                               : piece.at(0).unicode();
    return QChar::isUpper(first);
}

/// Pieces between horizontal whitespace that start with a capital letter in mid-sentence.
int capitalisedWordsInMidSentence(const QString &text)
{
    static const QRegularExpression horizontalSpace(QStringLiteral("\\h"));
    const QStringList pieces = text.split(horizontalSpace);
    int count = 0;
    // Starts at 1 because the first piece has no predecessor. In "The Eiffel Tower is in Paris.
    // It" the count is 3: "It" follows a full stop.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        const QString &previous = pieces.at(i - 1);
        const bool sentenceEnd = previous.endsWith(u'.') || previous.endsWith(u'!') || previous.endsWith(u'?');
        // The length test must come before the letter test, since it keeps empty pieces away from
        // at(0).
        if (!sentenceEnd && Graphemes::count(piece) >= 2 && beginsWithUppercaseLetter(piece))
            ++count;
    }
    return count;
}
} // namespace

HeuristicAssessment SignificanceHeuristic::analyze(const QString &text)
{
    const QString lowered = text.toLower();
    const int numbers = matchingNumberPatterns(text);
    int claims = numbers;
    int signals = numbers;
    // Capitalised words add half their number to the claims but a single signal, so names alone
    // never reach the two signals needed. Five of them give 2 claims and 1 signal.
    if (const int capitalised = capitalisedWordsInMidSentence(text); capitalised >= 2) {
        claims += capitalised / 2;
        signals += 1;
    }
    const int phrases = occurring(lowered, claimPhrases);
    claims += phrases;
    signals += phrases;
    const bool opinion = occurring(lowered, opinionMarkers) > 0;
    // One narrative marker is not enough, whereas a single opinion marker is.
    const bool narrative = occurring(lowered, narrativeMarkers) >= 2;

    HeuristicAssessment assessment;
    assessment.claimCount = claims;
    assessment.isSignificant = !opinion && !narrative && signals >= 2;
    // Opinion wins over narrative, and both win over the signals; claimCount keeps its value in
    // every case. "The tower was built in 1889" has one number and one phrase, so 2 signals make
    // it a "factual_claim".
    if (opinion)
        assessment.contentType = QStringLiteral("opinion");
    else if (narrative)
        assessment.contentType = QStringLiteral("creative");
    else if (signals < 2)
        assessment.contentType = QStringLiteral("procedural");
    else
        assessment.contentType = QStringLiteral("factual_claim");
    return assessment;
}

/*
 * Finds documents by words in their titles and bodies, or ranks them by age when there is no
 * query. A search first filters on the documents' own fields, then reads each remaining body from
 * disk in lower case and scores it, on worker threads when there are many. After sorting and
 * cutting to the limit it reads the surviving bodies again, in their original case, to cut
 * excerpts around a hit. Queries and titles pass through the same tokenizer, which makes their
 * words comparable. Nothing read is cached between searches, and a body that cannot be read counts
 * as empty.
 */
#include "app/state/DocumentSearchService.h"

#include "Models/Document.h"
#include "platform/Graphemes.h"
#include "platform/Clock.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
// A double, so that ages keep their fraction of a day and documents changed on the same day still
// rank apart.
constexpr double msecsPerDay = 86'400'000.0;
constexpr double newestScore = 100;
constexpr qsizetype snippetLength = 200;
// The part of a snippet that goes before the hit; it is taken out of the snippet's length, leaving
// 150 of 200 from the hit onwards.
constexpr qsizetype snippetLead = 50;
const QString ellipsis = QStringLiteral("...");
/// Below this many bodies per thread a search reads them all on the calling thread.
constexpr qsizetype bodiesPerWorker = 64;

// Compares the texts as given: callers lower-case both sides first.
bool containsText(QStringView haystack, QStringView needle)
{
    return Graphemes::indexOf(haystack, needle) != -1;
}

/// Letters, marks and digits in the Unicode sense.
bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

/// The code units of the code point starting at the position (1, or 2 for a surrogate pair).
qsizetype codePointLength(QStringView text, qsizetype at)
{
    // A lone surrogate counts as one unit, so loops that step by this length always move on and
    // never read past the end.
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

// The length must come from codePointLength for the same position. A lone surrogate is returned as
// its own value, which isAlphanumeric rejects, so it separates words.
char32_t codePointAt(QStringView text, qsizetype at, qsizetype length)
{
    return length == 2 ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
}

/// A lower-cased copy that remembers, for each of its code units, where the code point it came from
/// begins in the original.
struct LoweredText
{
    QString text;
    // Has one entry for each code unit of text, so an index found there can be looked up here
    // directly.
    QList<qsizetype> origin;
};

// Lower-casing can lengthen a text, so a position in the copy may not fit the original. U+0130
// becomes two units: "A", U+0130, "b" gives four lowered units with the origins 0, 1, 1, 2.
LoweredText lowerKeepingPositions(QStringView original)
{
    LoweredText lowered;
    lowered.text.reserve(original.size());
    lowered.origin.reserve(original.size());
    for (qsizetype at = 0; at < original.size();) {
        const QChar unit = original[at];
        if (unit.unicode() < 0x80) {
            lowered.text += unit.toLower();
            lowered.origin.append(at++);
            continue;
        }
        const qsizetype length = codePointLength(original, at);
        // A surrogate pair is lowered as a whole, since its halves have no case of their own.
        const QString piece = original.sliced(at, length).toString().toLower();
        lowered.text += piece;
        lowered.origin.insert(lowered.origin.size(), piece.size(), at);
        at += length;
    }
    return lowered;
}

/// Where in the original text the first query token that occurs at all begins; none without a hit.
std::optional<qsizetype> firstHit(QStringView text, const QStringList &queryTokens)
{
    if (queryTokens.isEmpty())
        return std::nullopt;
    const LoweredText lowered = lowerKeepingPositions(text);
    // Query order decides, not position: for the query "beta alpha" and the text "alpha beta" the
    // hit is 6, where "beta" begins, although "alpha" comes earlier.
    for (const QString &token : queryTokens) {
        const qsizetype at = Graphemes::indexOf(lowered.text, token);
        if (at != -1)
            return lowered.origin[at];
    }
    return std::nullopt;
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

/// The code point of a multi-byte UTF-8 sequence at p (lead byte included); 0 with length 0 when the
/// bytes are not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
char32_t decodeSequence(const uchar *p, const uchar *end, int &length)
{
    // C0 and C1 could only begin overlong forms, and F5 upwards only values past the Unicode
    // range, so these leads fail at once, as does a stray continuation byte.
    const uchar lead = *p;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        length = 0;
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end when a text stops in the
    // middle of a sequence.
    if (end - p < length) {
        length = 0;
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            length = 0;
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3, and 3 * 64 + 0x29 gives 0xE9.
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone cannot rule out every bad value: E0 80 80 has the right shape but yields
    // 0, below the 0x800 that three bytes must reach. Only the length tells callers of the
    // failure; the value returned may then be anything.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        length = 0;
    return codePoint;
}

/// The bytes without an initial byte order mark.
QByteArrayView withoutByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

/// Whether the eight bytes at p are all ASCII.
bool eightAscii(const uchar *p)
{
    std::uint64_t eight = 0;
    // Copied rather than read through a cast pointer, because p may have any alignment.
    std::memcpy(&eight, p, 8);
    // The mask picks the top bit of each byte, which is clear in ASCII and set in every byte of a
    // longer sequence.
    return (eight & 0x8080808080808080) == 0;
}

/// Whether the bytes are UTF-8, checked without decoding them.
bool isUtf8(QByteArrayView bytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        if (end - p >= 8 && eightAscii(p)) {
            p += 8;
        } else if (*p < 0x80) {
            ++p;
        } else {
            int length = 0;
            decodeSequence(p, end, length);
            if (length == 0)
                return false;
            p += length;
        }
    }
    return true;
}

/// Decodes UTF-8 into out, lower-cased as QString::toLower does when asked; false for bytes that are not
/// UTF-8. Several times faster than decoding and lower-casing with QString, which matters when a search
/// reads every body.
bool decodeUtf8(QByteArrayView bytes, bool lowerCase, QString &out)
{
    // One to three bytes give one unit and four bytes give two. Lower-casing keeps within this
    // too: U+0130 takes two bytes and becomes two units. The writes below rely on this bound and
    // make no check of their own.
    out.resize(bytes.size()); // never more code units than bytes
    char16_t *written = reinterpret_cast<char16_t *>(out.data());
    const char16_t *const start = written;
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        // Prose is mostly ASCII: eight bytes at a time while none starts a longer sequence.
        if (!lowerCase && end - p >= 8 && eightAscii(p)) {
            for (int i = 0; i < 8; ++i)
                *written++ = p[i];
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            const char16_t c = *p++;
            *written++ = lowerCase && c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
            continue;
        }
        int length = 0;
        char32_t codePoint = decodeSequence(p, end, length);
        // The output then still has its full size with only its beginning written, so callers must
        // drop it when they get false.
        if (length == 0)
            return false;
        p += length;
        if (lowerCase && codePoint == 0x130) { // the one code point whose lower case is two: i and a dot above
            *written++ = u'i';
            *written++ = 0x307;
            continue;
        }
        if (lowerCase)
            codePoint = QChar::toLower(codePoint);
        if (QChar::requiresSurrogates(codePoint)) {
            *written++ = QChar::highSurrogate(codePoint);
            *written++ = QChar::lowSurrogate(codePoint);
        } else {
            *written++ = char16_t(codePoint);
        }
    }
    // Cuts the buffer to the units written; without this, non-ASCII text would end in leftover
    // units.
    out.resize(written - start);
    return true;
}

/// The file's bytes; none when it cannot be opened or read. Read with the fewest calls to the system (no status of
/// the file is asked for), which is most of the cost when a search reads every body.
std::optional<QByteArray> fileBytes(const QString &path)
{
    constexpr qsizetype firstRead = 16 * 1024;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    // Left unfilled because read() overwrites it; only the first size bytes have meaning until the
    // final truncate.
    QByteArray bytes(firstRead, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        // Keeps room for at least one byte, since a read of zero bytes would look like the end of
        // the file. A file of exactly 16384 bytes fills the first buffer, doubles it to 32768, and
        // the next read then finds the end.
        if (size == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(descriptor, bytes.data() + size, size_t(bytes.size() - size));
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0)
            break;
        size += count;
    }
    ::close(descriptor);
    bytes.truncate(size);
    return bytes;
}

/// Lower-cased body texts, read into buffers it reuses.
class BodyReader
{
public:
    /// The body file lower-cased; empty when it is missing, unreadable or not UTF-8.
    QStringView lowered(const QString &path)
    {
        // The view returned points into m_text and holds only until the next call, so it must be
        // used up before another body is read. An empty result still lets a document score by its
        // title.
        const std::optional<QByteArray> bytes = fileBytes(path);
        if (!bytes || !decodeUtf8(withoutByteOrderMark(*bytes), true, m_text))
            return {};
        return m_text;
    }

private:
    QString m_text;
};

// Each query token earns 5 for every equal title token, 2 for every title token that contains it
// or lies within it, and 2 once if the body has it. For the query "meeting notes", the title
// "Meeting notes" and a body with only "meeting" that is 5 + 2 + 5 = 12. Repeated tokens count
// again. All texts must be lower-cased already.
double scoreTokens(const QStringList &queryTokens, const QStringList &titleTokens, QStringView loweredBody)
{
    double score = 0;
    for (const QString &query : queryTokens) {
        for (const QString &title : titleTokens) {
            if (title == query)
                score += 5;
            else if (containsText(title, query) || containsText(query, title))
                score += 2;
        }
        if (containsText(loweredBody, query))
            score += 2;
    }
    return score;
}

// Loses one point a day: 70 after 30 days, and 0 from 100 days on, where documents tie and stay in
// list order. An update time ahead of now scores above 100.
double recencyScore(const Document &document, const QDateTime &now)
{
    const double ageInDays = double(document.updatedAt().msecsTo(now)) / msecsPerDay;
    return std::max(0.0, newestScore - ageInDays);
}

/// The filters of a search, lower-cased once.
struct Filters
{
    std::optional<QString> folder;
    std::optional<QString> titleContains;
    std::optional<QDateTime> modifiedAfter;
    std::optional<QDateTime> modifiedBefore;

    // Filters that are not set let everything through, and those set must all hold. Both date
    // limits include the exact moment given. The text filters must already be lower-cased, since
    // only the document's side is lowered here.
    bool admit(const Document &document) const
    {
        if (document.deletedAt().isValid())
            return false;
        if (folder && !containsText(document.folderPath().toLower(), *folder))
            return false;
        if (titleContains && !containsText(document.title().toLower(), *titleContains))
            return false;
        if (modifiedAfter && document.updatedAt() < *modifiedAfter)
            return false;
        return !(modifiedBefore && document.updatedAt() > *modifiedBefore);
    }
};

std::optional<QString> lowered(const std::optional<QString> &text)
{
    return text ? std::optional<QString>(text->toLower()) : std::nullopt;
}

struct Candidate
{
    Document *document;
    double score;
};

/// One document whose body a search scores, in plain values that worker threads may read.
struct BodyJob
{
    // Filled in on the calling thread, so that workers never touch a Document.
    QString path;
    QStringList titleTokens;
    double score = 0;
};

// Writes only the scores from begin up to but not including end, so threads with separate ranges
// need no lock. Each call has its own reader and thus its own buffer.
void scoreJobs(std::vector<BodyJob> &jobs, qsizetype begin, qsizetype end, const QStringList &queryTokens)
{
    BodyReader reader;
    for (qsizetype i = begin; i < end; ++i)
        jobs[i].score = scoreTokens(queryTokens, jobs[i].titleTokens, reader.lowered(jobs[i].path));
}

/// Reads and scores the bodies, spread over worker threads when there are many; returns when all are
/// done, so to the caller the search stays one synchronous call.
void scoreBodies(std::vector<BodyJob> &jobs, const QStringList &queryTokens)
{
    const qsizetype jobCount = qsizetype(jobs.size());
    // The division rounds down: 127 bodies give 1 and stay on the calling thread, 128 give 2 if
    // the machine offers as many threads.
    const qsizetype workers = std::min<qsizetype>(QThread::idealThreadCount(), jobCount / bodiesPerWorker);
    if (workers <= 1) {
        scoreJobs(jobs, 0, jobCount, queryTokens);
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(int(workers));
    // Rounded up so that no body is left over: 200 bodies for 3 workers make shares of 67, 67 and
    // 66.
    const qsizetype share = (jobCount + workers - 1) / workers;
    for (qsizetype begin = 0; begin < jobCount; begin += share) {
        const qsizetype end = std::min(jobCount, begin + share);
        pool.start([&jobs, &queryTokens, begin, end] { scoreJobs(jobs, begin, end, queryTokens); });
    }
    // The tasks hold references to jobs and queryTokens, so they must end before this returns.
    pool.waitForDone();
}

/// The documents that pass the filters with their scores, in list order; with a query, those it scores
/// above 0.
QList<Candidate> scoredCandidates(const QString &query, const Filters &filters, const QList<Document *> &documents)
{
    QList<Candidate> candidates;
    // Taken once, so that all ages are measured from the same moment.
    const QDateTime now = Clock::current().now();
    for (Document *document : documents) {
        if (filters.admit(*document))
            candidates.append({document, query.isEmpty() ? recencyScore(*document, now) : 0});
    }
    if (query.isEmpty())
        return candidates;

    // Jobs are added in candidate order and never rearranged; the loop at the end pairs the two
    // lists by index.
    std::vector<BodyJob> jobs;
    jobs.reserve(candidates.size());
    for (const Candidate &candidate : candidates) {
        const Document &document = *candidate.document;
        jobs.push_back({document.fileURL().toLocalFile(), DocumentSearchService::tokenize(document.title())});
    }
    scoreBodies(jobs, DocumentSearchService::tokenize(query));
    QList<Candidate> scored;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // A query made only of stop words or single characters has no tokens, so every score is 0
        // and nothing is found, unlike an empty query, which lists everything the filters admit.
        if (jobs[i].score > 0)
            scored.append({candidates[i].document, jobs[i].score});
    }
    return scored;
}
} // namespace

const QSet<QString> &DocumentSearchService::stopWords()
{
    // Entries must be lower case, because tokenize looks up words it has already lowered.
    static const QSet<QString> words{
        QStringLiteral("the"),   QStringLiteral("a"),     QStringLiteral("an"),     QStringLiteral("on"),
        QStringLiteral("about"), QStringLiteral("my"),    QStringLiteral("for"),    QStringLiteral("in"),
        QStringLiteral("of"),    QStringLiteral("to"),    QStringLiteral("and"),    QStringLiteral("or"),
        QStringLiteral("with"),  QStringLiteral("what"),  QStringLiteral("were"),   QStringLiteral("is"),
        QStringLiteral("are"),   QStringLiteral("was"),   QStringLiteral("be"),     QStringLiteral("been"),
        QStringLiteral("being"), QStringLiteral("have"),  QStringLiteral("has"),    QStringLiteral("had"),
        QStringLiteral("do"),    QStringLiteral("does"),  QStringLiteral("did"),    QStringLiteral("will"),
        QStringLiteral("would"), QStringLiteral("could"), QStringLiteral("should"), QStringLiteral("may"),
        QStringLiteral("might"), QStringLiteral("must"),  QStringLiteral("can"),    QStringLiteral("this"),
        QStringLiteral("that")};
    return words;
}

// Cuts the lowered text at everything that is not a letter, mark or digit, and drops stop words
// and pieces of a single grapheme: "The Q3 plan, part B" gives "q3", "plan" and "part". Order and
// duplicates are kept, which matters to scoring and to the choice of a snippet's hit.
QStringList DocumentSearchService::tokenize(const QString &text)
{
    const QString lowered = text.toLower();
    QStringList tokens;
    const auto keep = [&](QStringView piece) {
        if (!piece.isEmpty() && Graphemes::count(piece) > 1 && !stopWords().contains(piece.toString()))
            tokens.append(piece.toString());
    };
    qsizetype pieceStart = 0;
    for (qsizetype at = 0; at < lowered.size();) {
        const qsizetype length = codePointLength(lowered, at);
        if (!isAlphanumeric(codePointAt(lowered, at, length))) {
            keep(QStringView(lowered).sliced(pieceStart, at - pieceStart));
            pieceStart = at + length;
        }
        at += length;
    }
    // The loop only closes a piece at a separator, so a word that ends the text is added here.
    keep(QStringView(lowered).sliced(pieceStart));
    return tokens;
}

// Scores a text already in memory by the same rules as a search.
double DocumentSearchService::relevanceScore(const QString &query, const QString &title, const QString &body)
{
    return scoreTokens(tokenize(query), tokenize(title), body.toLower());
}

// With a hit the excerpt starts up to 50 graphemes before it, otherwise at the beginning of the
// text. The ellipses come on top of the maximum length, and a negative maximum counts as 0.
QString DocumentSearchService::snippet(const QString &text, const QString &query, qsizetype maximumLength)
{
    if (text.isEmpty())
        return {};
    const qsizetype length = std::max<qsizetype>(0, maximumLength);
    qsizetype start = 0;
    qsizetype end = 0;
    // The hit is a position in the original text, not in its lowered copy, so it can be used to
    // slice text directly.
    if (const std::optional<qsizetype> hit = firstHit(text, tokenize(query))) {
        start = Graphemes::retreat(text, *hit, snippetLead);
        end = Graphemes::advance(text, *hit, std::max<qsizetype>(0, length - snippetLead));
    } else {
        end = Graphemes::advance(text, 0, length);
    }
    QString excerpt = QStringView(text).sliced(start, std::max<qsizetype>(0, end - start)).toString();
    excerpt.replace(u'\n', u' ');
    excerpt = trimmedSpacesAndTabs(excerpt).toString();
    // Whether text was left out is judged by the cut positions, so blanks trimmed from the ends do
    // not bring an ellipsis by themselves.
    if (start > 0)
        excerpt.prepend(ellipsis);
    if (end < text.size())
        excerpt.append(ellipsis);
    return excerpt;
}

QList<DocumentSearchService::SearchResult>
DocumentSearchService::search(const std::optional<QString> &query, const std::optional<QString> &folder,
                              const std::optional<QString> &titleContains,
                              const std::optional<QDateTime> &modifiedAfter,
                              const std::optional<QDateTime> &modifiedBefore, qsizetype limit,
                              const QList<Document *> &documents)
{
    // Lowered here once, as Filters::admit expects.
    const Filters filters{lowered(folder), lowered(titleContains), modifiedAfter, modifiedBefore};
    // A missing query is treated like an empty one: ranking by age, and snippets from the start of
    // each body.
    const QString queryText = query.value_or(QString());
    QList<Candidate> candidates = scoredCandidates(queryText, filters, documents);
    // Stable, so documents with equal scores keep the order of the list passed in.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    // Done before any snippet is made, so only the documents returned are read a second time. A
    // negative limit gives no results, and one beyond the count gives all.
    candidates.resize(std::clamp<qsizetype>(limit, 0, candidates.size()));

    QList<SearchResult> results;
    results.reserve(candidates.size());
    for (const Candidate &candidate : candidates) {
        const Document &document = *candidate.document;
        results.append({document.id(), document.title(), document.folderPath(),
                        snippet(bodyText(document), queryText, snippetLength), candidate.score,
                        document.updatedAt()});
    }
    return results;
}

// Looks at titles only and reads no file. An equal pair of tokens earns 3 and a partial one 1, so
// with a minimum of 2 a single partial match is not enough: "budget" finds "Budget" with 3 but not
// "Budgets" with 1.
Document *DocumentSearchService::findDocument(const QString &text, const QList<Document *> &documents)
{
    constexpr int minimumScore = 2;
    const QStringList queryTokens = tokenize(text);
    if (queryTokens.isEmpty())
        return nullptr;
    Document *best = nullptr;
    int bestScore = 0;
    for (Document *document : documents) {
        if (document->deletedAt().isValid())
            continue;
        int score = 0;
        for (const QString &title : tokenize(document->title())) {
            for (const QString &query : queryTokens) {
                if (title == query)
                    score += 3;
                else if (containsText(title, query) || containsText(query, title))
                    score += 1;
            }
        }
        // Strictly greater, so the first of several equally good documents wins.
        if (score > bestScore) {
            best = document;
            bestScore = score;
        }
    }
    return bestScore >= minimumScore ? best : nullptr;
}

QString DocumentSearchService::bodyText(const Document &document)
{
    return decodedBody(bodyUtf8(document));
}

QByteArray DocumentSearchService::bodyUtf8(const Document &document)
{
    return bodyUtf8(document.fileURL().toLocalFile());
}

// Gives the body's bytes without a byte order mark. The result is empty alike for an empty file,
// one that cannot be read and one that is not UTF-8, so callers cannot tell these apart.
QByteArray DocumentSearchService::bodyUtf8(const QString &path)
{
    const std::optional<QByteArray> bytes = fileBytes(path);
    if (!bytes)
        return {};
    const QByteArrayView utf8 = withoutByteOrderMark(*bytes);
    if (!isUtf8(utf8))
        return {};
    // The difference in size is the length of the mark, 3 or 0, so this skips just the mark.
    return bytes->sliced(bytes->size() - utf8.size());
}

// Checks the bytes itself and gives an empty text if they are not UTF-8. It does not remove a byte
// order mark, which would stay as the first character; bodyUtf8 has already dropped it.
QString DocumentSearchService::decodedBody(QByteArrayView utf8)
{
    QString text;
    if (!decodeUtf8(utf8, false, text))
        return {};
    return text;
}

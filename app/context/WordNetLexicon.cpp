/*
 * Reads WordNet's dictionary files into one sorted table of lemmas and answers questions about
 * single words from it. Loading merges the four index files into the table first, then adds the
 * irregular plurals, then marks the names, which are found by searching the finished table. The
 * queries all end in the same binary search over UTF-8 bytes, some after reducing a plural to its
 * singular. They expect lower-cased words and change nothing.
 */
#include "app/context/WordNetLexicon.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

namespace {

/// Words WordNet lists as nouns in some rare sense ("will", "might") that never name a topic.
const QSet<QString> &functionWords()
{
    // The list holds no word under four letters; topicsOf asks isNoun only about words of at least
    // four characters.
    static const QSet<QString> words{
        QStringLiteral("about"), QStringLiteral("above"),   QStringLiteral("after"),   QStringLiteral("again"),
        QStringLiteral("also"),  QStringLiteral("because"), QStringLiteral("been"),    QStringLiteral("before"),
        QStringLiteral("being"), QStringLiteral("between"), QStringLiteral("both"),    QStringLiteral("could"),
        QStringLiteral("does"),  QStringLiteral("doing"),   QStringLiteral("down"),    QStringLiteral("during"),
        QStringLiteral("each"),  QStringLiteral("even"),    QStringLiteral("every"),   QStringLiteral("from"),
        QStringLiteral("have"),  QStringLiteral("having"),  QStringLiteral("here"),    QStringLiteral("into"),
        QStringLiteral("just"),  QStringLiteral("like"),    QStringLiteral("many"),    QStringLiteral("might"),
        QStringLiteral("more"),  QStringLiteral("most"),    QStringLiteral("much"),    QStringLiteral("must"),
        QStringLiteral("only"),  QStringLiteral("other"),   QStringLiteral("over"),    QStringLiteral("same"),
        QStringLiteral("shall"), QStringLiteral("should"),  QStringLiteral("some"),    QStringLiteral("such"),
        QStringLiteral("than"),  QStringLiteral("that"),    QStringLiteral("their"),   QStringLiteral("them"),
        QStringLiteral("then"),  QStringLiteral("there"),   QStringLiteral("these"),   QStringLiteral("they"),
        QStringLiteral("this"),  QStringLiteral("those"),   QStringLiteral("through"), QStringLiteral("under"),
        QStringLiteral("until"), QStringLiteral("very"),    QStringLiteral("were"),    QStringLiteral("what"),
        QStringLiteral("when"),  QStringLiteral("where"),   QStringLiteral("which"),   QStringLiteral("while"),
        QStringLiteral("will"),  QStringLiteral("with"),    QStringLiteral("would"),   QStringLiteral("your"),
    };
    return words;
}

/// Person, place and group: the lexicographer files whose capitalised lemmas are names.
bool isNameFile(QByteArrayView number)
{
    return number == "14" || number == "15" || number == "18";
}

// A file that cannot be opened reads as empty, so its entries are simply absent and loading goes
// on.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

/// The line without its line break.
QByteArrayView withoutBreak(QByteArrayView line)
{
    return line.endsWith('\n') ? line.chopped(1) : line;
}

/// Whether the line is an entry: not part of the licence header, not empty.
bool isEntry(QByteArrayView line)
{
    return !line.startsWith(' ') && !line.isEmpty();
}

/// Calls `take` with each entry line of the text.
template <typename Take>
void forEachEntry(const QByteArray &data, Take take)
{
    // The last line may lack a line break and then ends with the data. The views passed on point
    // into `data`, so `take` must copy what it keeps.
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        const QByteArrayView line(data.constData() + start, end - start);
        if (isEntry(line))
            take(line);
        start = end + 1;
    }
}

/// The same for the file's lines, read one at a time: the data files are large, and only a few of their lines
/// are wanted.
template <typename Take>
void forEachEntryOfFile(const QString &path, Take take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        // The entry is a view into this buffer, which is gone after the round.
        const QByteArray line = file.readLine();
        if (const QByteArrayView entry = withoutBreak(line); isEntry(entry))
            take(entry);
    }
}

// Fields are separated by single spaces and counted from 0: field 1 of "dog n 7" starts after the
// space at 3 and is "n". A line with too few fields gives an empty view, which toInt turns into 0.
QByteArrayView field(QByteArrayView line, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.indexOf(' ', start);
        if (start < 0)
            return {};
        ++start;
    }
    if (start > line.size())
        return {};
    const qsizetype end = line.indexOf(' ', start);
    return line.sliced(start, end < 0 ? line.size() - start : end - start);
}

/// The tagged-sense count of an index line: after lemma, pos, synset count, pointer count, the pointers
/// and the sense count.
int taggedSenses(QByteArrayView line)
{
    // The pointer count shifts what follows: in "oak n 2 2 @ ~ 2 1" it is 2, so the tagged count
    // is field 7, here 1.
    const int pointers = field(line, 3).toInt();
    return field(line, 5 + pointers).toInt();
}

} // namespace

QString WordNetLexicon::defaultFolder()
{
    return QStringLiteral("/usr/share/wordnet");
}

// The first call reads the files and any concurrent caller waits for it; later changes to the
// folder go unnoticed.
const WordNetLexicon &WordNetLexicon::shared()
{
    static const WordNetLexicon lexicon = load(defaultFolder());
    return lexicon;
}

WordNetLexicon WordNetLexicon::load(const QString &folder)
{
    // Every entry of the four indexes, its lemma copied into one block as each index is read (only one index is
    // held at a time), then sorted and merged by lemma.
    struct Entry
    {
        // An offset rather than a pointer, since the block may move while lemmas are still being
        // appended.
        quint32 offset = 0;
        quint32 size = 0;
        qint32 noun = -1;
        qint32 other = -1;
    };
    QByteArray entryLemmas;
    std::vector<Entry> entries;
    const std::array<QString, 4> indexes{QStringLiteral("/index.noun"), QStringLiteral("/index.verb"),
                                         QStringLiteral("/index.adj"), QStringLiteral("/index.adv")};
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const QByteArray index = readAll(folder + indexes[i]);
        entries.reserve(entries.size() + std::size_t(index.count('\n')) + 1);
        forEachEntry(index, [&](QByteArrayView line) {
            const int senses = taggedSenses(line);
            const QByteArrayView lemma = field(line, 0);
            // Lemma keeps its size in 16 bits, so a longer lemma is left out rather than cut.
            if (lemma.isEmpty() || lemma.size() > std::numeric_limits<quint16>::max())
                return;
            // Only the first index holds nouns; verbs, adjectives and adverbs share `other`. The
            // offset is the block's size before the append below, so the two must stay in this
            // order.
            entries.push_back(
                {quint32(entryLemmas.size()), quint32(lemma.size()), i == 0 ? senses : -1, i == 0 ? -1 : senses});
            entryLemmas.append(lemma);
        });
    }
    const auto lemmaOf = [&entryLemmas](const Entry &entry) {
        return QByteArrayView(entryLemmas.constData() + entry.offset, entry.size);
    };
    // Brings equal lemmas together for the merge and sets the byte order that indexOf's binary
    // search relies on.
    std::sort(entries.begin(), entries.end(),
              [&lemmaOf](const Entry &a, const Entry &b) { return lemmaOf(a) < lemmaOf(b); });
    WordNetLexicon lexicon;
    for (const Entry &entry : entries) {
        const QByteArrayView entryLemma = lemmaOf(entry);
        // A lemma found in several indexes becomes one row.
        if (lexicon.m_lemmas.empty() || lexicon.lemmaBytes(lexicon.m_lemmas.back()) != entryLemma) {
            lexicon.m_lemmas.push_back({quint32(lexicon.m_lemmaBytes.size()), quint16(entryLemma.size())});
            lexicon.m_lemmaBytes.append(entryLemma);
        }
        Lemma &lemma = lexicon.m_lemmas.back();
        // The largest count wins, not the sum: noun 3, verb 5 and adjective 2 give noun 3 and
        // other 5. A part of speech without the lemma stays at -1.
        lemma.noun = std::max(lemma.noun, entry.noun);
        lemma.other = std::max(lemma.other, entry.other);
    }
    entries = {};
    entryLemmas = {};
    lexicon.m_lemmaBytes.squeeze();
    lexicon.m_lemmas.shrink_to_fit();
    // A line such as "geese goose" maps the plural to its singular; further singulars on the line
    // are ignored.
    forEachEntry(readAll(folder + QStringLiteral("/noun.exc")), [&](QByteArrayView line) {
        lexicon.m_nounExceptions.insert(QString::fromUtf8(field(line, 0)), QString::fromUtf8(field(line, 1)));
    });
    // Names are lemmas of the index too; one the index lacks is not a word this lexicon knows.
    forEachEntryOfFile(folder + QStringLiteral("/data.noun"), [&](QByteArrayView line) {
        if (!isNameFile(field(line, 1)))
            return;
        // The word count is hexadecimal: "0a" means ten words.
        const int count = field(line, 3).toInt(nullptr, 16);
        for (int i = 0; i < count; ++i) {
            // Each word is followed by a number of its own, hence the step of two.
            const QByteArrayView word = field(line, 4 + 2 * i);
            // Underscores join the parts of multi-word lemmas, which no single word would match.
            if (word.isEmpty() || word.front() < 'A' || word.front() > 'Z' || word.contains('_'))
                continue;
            // The table is keyed by lower-cased lemmas. Setting the flag leaves their order
            // intact, so searching it while marking works.
            if (const qsizetype at = lexicon.indexOf(QString::fromUtf8(word).toLower()); at >= 0)
                lexicon.m_lemmas[std::size_t(at)].listedName = true;
        }
    });
    return lexicon;
}

QByteArrayView WordNetLexicon::lemmaBytes(const Lemma &lemma) const
{
    return QByteArrayView(m_lemmaBytes.constData() + lemma.offset, lemma.size);
}

qsizetype WordNetLexicon::indexOf(const QString &lowerWord) const
{
    const QByteArray wanted = lowerWord.toUtf8();
    // The search stops at the first lemma not below the word, which may be another one: among cat,
    // cow and dog, "cot" lands on cow. Hence the comparison that follows.
    const auto found = std::lower_bound(m_lemmas.begin(), m_lemmas.end(), QByteArrayView(wanted),
                                        [this](const Lemma &lemma, QByteArrayView word) {
                                            return lemmaBytes(lemma) < word;
                                        });
    if (found == m_lemmas.end() || lemmaBytes(*found) != QByteArrayView(wanted))
        return -1;
    return found - m_lemmas.begin();
}

const WordNetLexicon::Lemma *WordNetLexicon::find(const QString &lowerWord) const
{
    const qsizetype at = indexOf(lowerWord);
    return at < 0 ? nullptr : &m_lemmas[std::size_t(at)];
}

bool WordNetLexicon::hasNounSense(const QString &lowerWord) const
{
    // 0 still means a noun, one without tagged senses; only -1 means that the noun index lacks it.
    const Lemma *lemma = find(lowerWord);
    return lemma && lemma->noun >= 0;
}

// Tries the word itself, then the irregular plurals, then the endings, and returns the word
// unchanged when nothing fits. Testing the word first keeps a listed noun that ends in "s" whole.
QString WordNetLexicon::baseNoun(const QString &lowerWord) const
{
    if (hasNounSense(lowerWord))
        return lowerWord;
    if (const auto exception = m_nounExceptions.constFind(lowerWord); exception != m_nounExceptions.constEnd())
        return *exception;
    static const std::array<std::pair<QStringView, QStringView>, 8> rules{{
        {u"ses", u"s"},
        {u"xes", u"x"},
        {u"zes", u"z"},
        {u"ches", u"ch"},
        {u"shes", u"sh"},
        {u"men", u"man"},
        {u"ies", u"y"},
        {u"s", u""},
    }};
    for (const auto &[suffix, ending] : rules) {
        if (!lowerWord.endsWith(suffix))
            continue;
        const QString base = lowerWord.chopped(suffix.size()) + ending.toString();
        // A base counts only if it is a noun, otherwise the next ending is tried: "houses" first
        // gives "hous", and when that is not listed, the final "s" rule gives "house".
        if (hasNounSense(base))
            return base;
    }
    return lowerWord;
}

bool WordNetLexicon::isNoun(const QString &lowerWord) const
{
    if (functionWords().contains(lowerWord))
        return false;
    const Lemma *lemma = find(baseNoun(lowerWord));
    // A tie goes to the noun: counts of 4 and 2 or 0 and 0 pass, 1 and 5 do not.
    return lemma && lemma->noun >= 0 && lemma->noun >= lemma->other;
}

// The first search accepts any part of speech, the second adds plurals of nouns. Verb endings are
// not reduced, so a form like "walked" has to be listed itself.
bool WordNetLexicon::knows(const QString &lowerWord) const
{
    return find(lowerWord) || find(baseNoun(lowerWord));
}

bool WordNetLexicon::isListedName(const QString &lowerWord) const
{
    // The word is searched as given, without reducing plurals. The mark belongs to the lower-cased
    // lemma, so an ordinary word that is also a name has it too.
    const Lemma *lemma = find(lowerWord);
    return lemma && lemma->listedName;
}

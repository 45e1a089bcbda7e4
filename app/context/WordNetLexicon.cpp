#include "app/context/WordNetLexicon.h"

#include <QFile>

#include <array>

namespace {

/// Words WordNet lists as nouns in some rare sense ("will", "might") that never name a topic.
const QSet<QString> &functionWords()
{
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

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

/// Calls `take` with the space-separated fields of each line that is not part of the licence header.
template <typename Take>
void forEachEntry(const QByteArray &data, Take take)
{
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        const QByteArrayView line(data.constData() + start, end - start);
        if (!line.startsWith(' ') && !line.isEmpty())
            take(line);
        start = end + 1;
    }
}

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
    const int pointers = field(line, 3).toInt();
    return field(line, 5 + pointers).toInt();
}

} // namespace

QString WordNetLexicon::defaultFolder()
{
    return QStringLiteral("/usr/share/wordnet");
}

const WordNetLexicon &WordNetLexicon::shared()
{
    static const WordNetLexicon lexicon = load(defaultFolder());
    return lexicon;
}

WordNetLexicon WordNetLexicon::load(const QString &folder)
{
    WordNetLexicon lexicon;
    forEachEntry(readAll(folder + QStringLiteral("/index.noun")), [&](QByteArrayView line) {
        lexicon.m_senses[QString::fromUtf8(field(line, 0))].noun = taggedSenses(line);
    });
    for (const char *other : {"/index.verb", "/index.adj", "/index.adv"}) {
        forEachEntry(readAll(folder + QLatin1String(other)), [&](QByteArrayView line) {
            Senses &senses = lexicon.m_senses[QString::fromUtf8(field(line, 0))];
            senses.other = std::max(senses.other, taggedSenses(line));
        });
    }
    forEachEntry(readAll(folder + QStringLiteral("/noun.exc")), [&](QByteArrayView line) {
        lexicon.m_nounExceptions.insert(QString::fromUtf8(field(line, 0)), QString::fromUtf8(field(line, 1)));
    });
    forEachEntry(readAll(folder + QStringLiteral("/data.noun")), [&](QByteArrayView line) {
        if (!isNameFile(field(line, 1)))
            return;
        const int count = field(line, 3).toInt(nullptr, 16);
        for (int i = 0; i < count; ++i) {
            const QByteArrayView word = field(line, 4 + 2 * i);
            if (!word.isEmpty() && word.front() >= 'A' && word.front() <= 'Z' && !word.contains('_'))
                lexicon.m_names.insert(QString::fromUtf8(word).toLower());
        }
    });
    return lexicon;
}

QString WordNetLexicon::baseNoun(const QString &lowerWord) const
{
    if (m_senses.value(lowerWord).noun >= 0)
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
        if (m_senses.value(base).noun >= 0)
            return base;
    }
    return lowerWord;
}

bool WordNetLexicon::isNoun(const QString &lowerWord) const
{
    if (functionWords().contains(lowerWord))
        return false;
    const auto found = m_senses.constFind(baseNoun(lowerWord));
    return found != m_senses.constEnd() && found->noun >= 0 && found->noun >= found->other;
}

bool WordNetLexicon::knows(const QString &lowerWord) const
{
    return m_senses.contains(lowerWord) || m_senses.contains(baseNoun(lowerWord));
}

bool WordNetLexicon::isListedName(const QString &lowerWord) const
{
    return m_names.contains(lowerWord);
}

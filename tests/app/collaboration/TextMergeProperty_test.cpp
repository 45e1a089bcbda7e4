// Randomized merges whose right outcome is known from how the two texts were made: each side's edit is drawn at
// random, the words it inserted and deleted are recorded, and the merge must keep every inserted word exactly once,
// drop every deleted one and glue no two together. Where all words of a trial differ, the order is known too: where
// both sides changed the same words, theirs come first, then mine. The seeds are fixed, so a failure repeats; its
// message holds the texts.
#include "app/collaboration/TextMerge.h"
#include "platform/Graphemes.h"

#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {
// Two paragraphs of ordinary prose, with the punctuation and repeated small words of real writing.
const QString prose = QStringLiteral(
    "The library opens at nine, but the reading room stays quiet until the first students arrive with their "
    "coffee and their notes. Most of them sit by the tall windows, where the light is good and the radiators "
    "hum. A few prefer the long table in the middle of the room, because they like to spread out their books "
    "and papers, and because nobody there minds the sound of a pencil on paper.\n\n"
    "By noon the room is full. The librarian walks between the tables, puts back the books that were left on "
    "the chairs and answers questions in a low voice. When the afternoon comes, the light moves across the floor, "
    "and the people by the windows pull their chairs a little closer to the wall. It is the same every day, and "
    "that is what the regulars like about it: the room asks nothing of them but a little patience.");

// Words in other scripts, with combining marks, and emoji of several code points, which no merge may split.
const QStringList otherScripts = {QStringLiteral("café"),
                                  QStringLiteral("e\u0301te\u0301"),
                                  QStringLiteral("Zürich"),
                                  QStringLiteral("straße"),
                                  QStringLiteral("東京"),
                                  QStringLiteral("Привет"),
                                  QStringLiteral("مرحبا"),
                                  QStringLiteral("Ελλάδα"),
                                  QStringLiteral("\U0001F44B"),
                                  QStringLiteral("\U0001F469\u200D\U0001F4BB"),
                                  QStringLiteral("\U0001F1EB\U0001F1F7"),
                                  QStringLiteral("\U0001F600\U0001F600")};

/// One word of a text and the separator that follows it (the last word's is not written).
struct Word
{
    QString text;
    QString separator = QStringLiteral(" ");
};
using Words = QList<Word>;

QString written(const Words &words)
{
    QString text;
    for (qsizetype i = 0; i < words.size(); ++i)
        text += words[i].text + (i + 1 < words.size() ? words[i].separator : QString());
    return text;
}

QStringList wordsInOrder(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

QStringList wordsOf(const QString &text)
{
    QStringList words = wordsInOrder(text);
    words.sort();
    return words;
}

const Words &proseWords()
{
    static const Words words = [] {
        Words parsed;
        static const QRegularExpression word(QStringLiteral("(\\S+)(\\s*)"));
        for (auto match = word.globalMatch(prose); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            parsed.append({next.captured(1), next.capturedLength(2) > 0 ? next.captured(2) : QStringLiteral(" ")});
        }
        return parsed;
    }();
    return words;
}

qsizetype between(QRandomGenerator &random, qsizetype low, qsizetype high) // both included
{
    return low + qsizetype(random.bounded(quint32(high - low + 1)));
}

/// A run of the prose, 4 to 40 words.
Words proseRun(QRandomGenerator &random)
{
    const Words &all = proseWords();
    const qsizetype size = between(random, 4, 40);
    return all.mid(between(random, 0, all.size() - size), size);
}

/// A word for an edit to insert: mostly one of the prose's own, now and then one in another script or an emoji.
QString proseInsertion(QRandomGenerator &random)
{
    if (random.bounded(4) == 0)
        return otherScripts[random.bounded(int(otherScripts.size()))];
    return proseWords()[between(random, 0, proseWords().size() - 1)].text;
}

/// The few words a small-vocabulary text is made of, sharing letters so that a character comparison finds
/// many ways to match them.
QStringList smallVocabulary(QRandomGenerator &random)
{
    static const QStringList pool = {QStringLiteral("a"),       QStringLiteral("at"),        QStringLiteral("ta"),
                                     QStringLiteral("tat"),     QStringLiteral("tea"),       QStringLiteral("eat"),
                                     QStringLiteral("e\u0301"), QStringLiteral("\U0001F600")};
    QStringList chosen = pool;
    for (qsizetype i = chosen.size() - 1; i > 0; --i)
        chosen.swapItemsAt(i, between(random, 0, i));
    return chosen.mid(0, between(random, 3, 5));
}

/// One side's change of a run of words: the words [begin, end) replaced by the inserted ones.
struct Edit
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QStringList inserted;
};

Words applied(Words words, const Edit &edit)
{
    words.remove(edit.begin, edit.end - edit.begin);
    for (qsizetype i = 0; i < edit.inserted.size(); ++i)
        words.insert(edit.begin + i, Word{edit.inserted[i]});
    return words;
}

/// A merge to make, and what it must give: the text itself where that is known, else its words.
struct Trial
{
    QString base;
    QString mine;
    QString theirs;
    QStringList expectedWords;
    std::optional<QString> expectedText;
    /// The words expected in their order (the texts' own words are all different, so the order is known).
    std::optional<QStringList> expectedOrder;
    /// The outcome is open to two readings (see readsAsEarlierState): the trial is left out.
    bool ambiguous = false;
};

/// Both sides' edits applied to the base, each to its own side; the words expected are the base's without the
/// deleted ones and with the inserted ones.
Trial bothEdits(const Words &base, Edit mine, Edit theirs, QRandomGenerator &random)
{
    if (random.bounded(2) == 0)
        std::swap(mine, theirs);
    QStringList expected;
    for (qsizetype i = 0; i < base.size(); ++i) {
        const bool deleted = (i >= mine.begin && i < mine.end) || (i >= theirs.begin && i < theirs.end);
        if (!deleted)
            expected.append(base[i].text);
    }
    expected += mine.inserted + theirs.inserted;
    expected.sort();
    Trial trial;
    trial.base = written(base);
    trial.mine = written(applied(base, mine));
    trial.theirs = written(applied(base, theirs));
    trial.expectedWords = expected;
    return trial;
}

/// An insertion, a deletion or a replacement of one to three words within [low, high] (word positions).
Edit randomEdit(QRandomGenerator &random, qsizetype low, qsizetype high, const std::function<QString()> &newWord)
{
    Edit edit;
    edit.begin = edit.end = between(random, low, high);
    const int kind = random.bounded(3); // insert, delete, replace
    if (kind != 0 && edit.begin < high)
        edit.end = between(random, edit.begin + 1, std::min(high, edit.begin + 3));
    if (kind != 1 || edit.end == edit.begin)
        for (qsizetype n = between(random, 1, 3); n > 0; --n)
            edit.inserted.append(newWord());
    return edit;
}

/// Whether the longer text is the shorter one with one run of characters put in.
bool holdsWithOneRunMore(const QString &longer, const QString &shorter)
{
    if (longer.size() <= shorter.size())
        return false;
    qsizetype prefix = 0;
    while (prefix < shorter.size() && longer[prefix] == shorter[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter.size() - prefix
           && longer[longer.size() - 1 - suffix] == shorter[shorter.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix == shorter.size();
}

/// Whether one side's inserted words hold the other's, or some of them, as an earlier state would.
bool holdsSomeOf(const QStringList &words, const QStringList &others)
{
    const QString text = words.join(u' ');
    return holdsWithOneRunMore(text, others.join(u' '))
           || std::any_of(others.begin(), others.end(), [&](const QString &word) { return text.contains(word); });
}

/// Two separate edits that the merge cannot tell from one side's earlier state of the other's words (sent before
/// more was typed), which it keeps once: both insert, one some of the other's words, and only words that the edits
/// insert or delete lie between them, which, repeated, let the two meet.
bool readsAsEarlierState(const Words &base, const Edit &first, const Edit &second)
{
    if (first.inserted.isEmpty() || second.inserted.isEmpty()
        || !(holdsSomeOf(first.inserted, second.inserted) || holdsSomeOf(second.inserted, first.inserted)))
        return false;
    QStringList moved = first.inserted + second.inserted;
    for (qsizetype i = first.begin; i < second.end; ++i) {
        if (i < first.end || i >= second.begin)
            moved.append(base[i].text);
    }
    for (qsizetype i = first.end; i < second.begin; ++i) {
        if (!moved.contains(base[i].text))
            return false;
    }
    return true;
}

/// Edits of two separate places: at least one word that neither touches lies between them.
Trial separateEdits(const Words &base, QRandomGenerator &random, const std::function<QString()> &newWord)
{
    const qsizetype split = between(random, 1, base.size() - 1); // the untouched word
    const Edit before = randomEdit(random, 0, split, newWord);
    const Edit after = randomEdit(random, split + 1, base.size(), newWord);
    Trial trial = bothEdits(base, before, after, random);
    trial.ambiguous = readsAsEarlierState(base, before, after);
    return trial;
}

Trial separateProseEdits(QRandomGenerator &random)
{
    return separateEdits(proseRun(random), random, [&random] { return proseInsertion(random); });
}

Trial separateSmallVocabularyEdits(QRandomGenerator &random)
{
    const QStringList vocabulary = smallVocabulary(random);
    Words base;
    for (qsizetype n = between(random, 4, 30); n > 0; --n)
        base.append({vocabulary[random.bounded(int(vocabulary.size()))]});
    return separateEdits(base, random,
                         [&random, &vocabulary] { return vocabulary[random.bounded(int(vocabulary.size()))]; });
}

/// One side deletes one to three words, the other inserts words just before or just after them.
Trial deletionBesideInsertion(QRandomGenerator &random)
{
    const Words base = proseRun(random);
    Edit deletion;
    deletion.begin = between(random, 0, base.size() - 1);
    deletion.end = between(random, deletion.begin + 1, std::min(base.size(), deletion.begin + 3));
    Edit insertion;
    insertion.begin = insertion.end = random.bounded(2) == 0 ? deletion.begin : deletion.end;
    for (qsizetype n = between(random, 1, 3); n > 0; --n)
        insertion.inserted.append(proseInsertion(random));
    return bothEdits(base, deletion, insertion, random);
}

/// One side inserts words at a random point (before a word, at the end, or inside a word); the other has an earlier
/// state of that insertion: cut anywhere, with the rest typed after it or before it, or without some whole words
/// typed within it later. The merge must be the longer text: the insertion once.
Trial earlierStateOfAnInsertion(QRandomGenerator &random)
{
    const QString base = written(proseRun(random));
    QStringList words;
    for (qsizetype n = between(random, 1, 4); n > 0 || Graphemes::count(words.join(u' ')) < 3; --n)
        words.append(proseInsertion(random));
    const QStringList baseCharacters = Graphemes::split(base);
    const qsizetype at = between(random, 0, baseCharacters.size());
    const QString before = baseCharacters.mid(0, at).join(QString());
    const QString after = baseCharacters.mid(at).join(QString());
    QString lead;
    QString trail;
    if (at == 0 || before.back().isSpace())
        trail = QStringLiteral(" ");
    else if (at == baseCharacters.size() || after.front().isSpace())
        lead = QStringLiteral(" ");
    // else inside a word: the words go in as they are
    const QString inserted = lead + words.join(u' ') + trail;

    const QStringList characters = Graphemes::split(inserted);
    const qsizetype size = characters.size();
    QString earlier;
    switch (words.size() < 3 ? random.bounded(2) : random.bounded(3)) {
    case 0: // typed on after the earlier state
        earlier = characters.mid(0, between(random, 1, size - 1)).join(QString());
        break;
    case 1: // typed before it
        earlier = characters.mid(between(random, 1, size - 1)).join(QString());
        break;
    default: { // words typed within it
        const qsizetype from = between(random, 1, words.size() - 2);
        const qsizetype to = between(random, from + 1, words.size() - 1);
        earlier = lead + (words.mid(0, from) + words.mid(to)).join(u' ') + trail;
        break;
    }
    }
    const QString longer = before + inserted + after;
    Trial trial;
    trial.base = base;
    trial.mine = before + earlier + after;
    trial.theirs = longer;
    trial.expectedText = longer;
    if (random.bounded(2) == 0)
        std::swap(trial.mine, trial.theirs);
    return trial;
}

/// Words of two to five letters that share their letters, none the start or end of another, so that every word of
/// a merge tells where it came from, a word built from pieces of two is caught, and no side's words read as an
/// earlier state of the other's.
class UniqueWords
{
public:
    explicit UniqueWords(QRandomGenerator &random) : m_random(random) {}

    QString next()
    {
        static const QStringList letters = {QStringLiteral("a"), QStringLiteral("e"),     QStringLiteral("i"),
                                            QStringLiteral("n"), QStringLiteral("r"),     QStringLiteral("s"),
                                            QStringLiteral("t"), QStringLiteral("\u00E9")};
        for (;;) {
            QString word;
            for (qsizetype size = between(m_random, 2, 5); size > 0; --size)
                word += letters[m_random.bounded(int(letters.size()))];
            const auto overlaps = [&](const QString &used) {
                return used.startsWith(word) || used.endsWith(word) || word.startsWith(used) || word.endsWith(used);
            };
            if (std::none_of(m_used.begin(), m_used.end(), overlaps)) {
                m_used.append(word);
                return word;
            }
        }
    }

    /// That many new words, separated by spaces.
    Words run(qsizetype count)
    {
        Words words;
        for (; count > 0; --count)
            words.append({next()});
        return words;
    }

    /// Lines of one to five new words; each line's last word is followed by a line feed.
    Words lines(qsizetype count)
    {
        Words words;
        for (; count > 0; --count) {
            words += run(between(m_random, 1, 5));
            words.back().separator = QStringLiteral("\n");
        }
        return words;
    }

private:
    QRandomGenerator &m_random;
    QStringList m_used;
};

/// One side's change of the base's words [begin, end): the words it puts there instead.
struct Change
{
    qsizetype begin = 0;
    qsizetype end = 0;
    Words put;
};
/// One side's changes, in the order of the base, each with a word neither touches between it and the next.
using Changes = std::vector<Change>;

/// The words with the changes made; a change of words takes the separators between them too and keeps the one after
/// them (a line's end stays one).
Words appliedAll(Words words, const Changes &changes)
{
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        const bool removes = change->end > change->begin;
        const QString after = removes ? words[change->end - 1].separator : QString();
        words.remove(change->begin, change->end - change->begin);
        for (qsizetype i = 0; i < change->put.size(); ++i)
            words.insert(change->begin + i, change->put[i]);
        const qsizetype last = change->begin + change->put.size() - 1;
        if (removes && last >= 0)
            words[last].separator = after;
    }
    return words;
}

QStringList textsOf(const Words &words)
{
    QStringList texts;
    for (const Word &word : words)
        texts.append(word.text);
    return texts;
}

/// Changes of the two sides meet when their ranges of base words overlap (an insertion within the other's range
/// included) or both insert at one point; changes that only meet at an edge do not.
bool meet(const Change &a, const Change &b)
{
    const bool overlap = a.begin < b.end && b.begin < a.end;
    return overlap || (a.begin == a.end && b.begin == b.end && a.begin == b.begin);
}

/// The merge's words as the rule gives them: changes of separate places stay in their places; changes that meet
/// (directly or through others) make one place where every base word either deleted is gone and their new words
/// come first, then mine.
QStringList expectedOrder(const Words &base, const Changes &mine, const Changes &theirs)
{
    struct Place
    {
        qsizetype begin;
        qsizetype end;
        QStringList theirs;
        QStringList mine;
    };
    // Each change is a place of its own, then places whose changes meet are joined until none do.
    std::vector<std::pair<std::vector<const Change *>, std::vector<const Change *>>> groups;
    for (const Change &change : theirs)
        groups.push_back({{&change}, {}});
    for (const Change &change : mine)
        groups.push_back({{}, {&change}});
    const auto groupsMeet = [](const auto &a, const auto &b) {
        for (const Change *their : a.first)
            for (const Change *my : b.second)
                if (meet(*their, *my))
                    return true;
        for (const Change *their : b.first)
            for (const Change *my : a.second)
                if (meet(*their, *my))
                    return true;
        return false;
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < groups.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < groups.size() && !joined; ++j) {
                if (!groupsMeet(groups[i], groups[j]))
                    continue;
                groups[i].first.insert(groups[i].first.end(), groups[j].first.begin(), groups[j].first.end());
                groups[i].second.insert(groups[i].second.end(), groups[j].second.begin(), groups[j].second.end());
                groups.erase(groups.begin() + std::ptrdiff_t(j));
                joined = true;
            }
        }
    }
    std::vector<Place> places;
    for (auto &[their, my] : groups) {
        const auto byBegin = [](const Change *a, const Change *b) { return a->begin < b->begin; };
        std::sort(their.begin(), their.end(), byBegin);
        std::sort(my.begin(), my.end(), byBegin);
        Place place{base.size(), 0, {}, {}};
        for (const std::vector<const Change *> *side : {&their, &my}) {
            for (const Change *change : *side) {
                place.begin = std::min(place.begin, change->begin);
                place.end = std::max(place.end, change->end);
                (side == &their ? place.theirs : place.mine) += textsOf(change->put);
            }
        }
        places.push_back(place);
    }
    // Of two places starting at one word, an insertion comes first: it lies before the other's words.
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return std::pair{a.begin, a.end} < std::pair{b.begin, b.end};
    });
    QStringList expected;
    qsizetype at = 0;
    for (const Place &place : places) {
        for (; at < place.begin; ++at)
            expected.append(base[at].text);
        expected += place.theirs + place.mine;
        at = std::max(at, place.end);
    }
    for (; at < base.size(); ++at)
        expected.append(base[at].text);
    return expected;
}

/// Whether words one side put in are those the other put in with one run more typed among them ("ni" and "néi"):
/// the merge may take the shorter for an earlier state of the longer and keep the longer once.
bool readsAsEarlierState(const Changes &mine, const Changes &theirs)
{
    for (const Change &my : mine) {
        for (const Change &their : theirs) {
            const QString a = textsOf(my.put).join(u' ');
            const QString b = textsOf(their.put).join(u' ');
            if (!a.isEmpty() && !b.isEmpty() && (holdsWithOneRunMore(a, b) || holdsWithOneRunMore(b, a)))
                return true;
        }
    }
    return false;
}

Trial bothChanged(const Words &base, const Changes &mine, const Changes &theirs)
{
    Trial trial;
    trial.base = written(base);
    trial.mine = written(appliedAll(base, mine));
    trial.theirs = written(appliedAll(base, theirs));
    trial.expectedOrder = expectedOrder(base, mine, theirs);
    trial.ambiguous = readsAsEarlierState(mine, theirs);
    return trial;
}

/// New words, mostly separated by spaces, now and then by a line feed.
Words uniqueText(QRandomGenerator &random, UniqueWords &words, qsizetype count)
{
    Words text = words.run(count);
    for (Word &word : text) {
        if (random.bounded(6) == 0)
            word.separator = QStringLiteral("\n");
    }
    return text;
}

/// Both sides replace a run of one to four words, the runs overlapping; now and then one side only deletes.
Trial overlappingReplacements(QRandomGenerator &random)
{
    UniqueWords words(random);
    const Words base = uniqueText(random, words, between(random, 5, 25));
    Change their;
    their.begin = between(random, 0, base.size() - 1);
    their.end = between(random, their.begin + 1, std::min(base.size(), their.begin + 4));
    Change my;
    my.begin = between(random, std::max<qsizetype>(0, their.begin - 3), their.end - 1);
    my.end = between(random, std::max(my.begin, their.begin) + 1, std::min(base.size(), my.begin + 4));
    const int deleting = random.bounded(6); // 0: mine only deletes, 1: theirs only deletes
    if (deleting != 1)
        their.put = words.run(between(random, 1, 3));
    if (deleting != 0)
        my.put = words.run(between(random, 1, 3));
    return random.bounded(2) == 0 ? bothChanged(base, {my}, {their}) : bothChanged(base, {their}, {my});
}

/// One side deletes two to five words, the other puts words in between two of them or replaces some of them.
Trial deletionAroundInsertion(QRandomGenerator &random)
{
    UniqueWords words(random);
    const Words base = uniqueText(random, words, between(random, 3, 25));
    Change deletion;
    deletion.begin = between(random, 0, base.size() - 2);
    deletion.end = between(random, deletion.begin + 2, std::min(base.size(), deletion.begin + 5));
    Change within;
    if (random.bounded(2) == 0) {
        within.begin = within.end = between(random, deletion.begin + 1, deletion.end - 1);
    } else {
        within.begin = between(random, deletion.begin, deletion.end - 1);
        within.end = between(random, within.begin + 1, deletion.end);
    }
    within.put = words.run(between(random, 1, 3));
    return random.bounded(2) == 0 ? bothChanged(base, {deletion}, {within}) : bothChanged(base, {within}, {deletion});
}

/// A text of lines: one side replaces (or deletes) one or two lines, the other replaces lines overlapping those or
/// changes words within one of them.
Trial overlappingLines(QRandomGenerator &random)
{
    UniqueWords words(random);
    const Words base = words.lines(between(random, 3, 7));
    std::vector<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i + 1 < base.size(); ++i) {
        if (base[i].separator == QStringLiteral("\n"))
            lineStarts.push_back(i + 1);
    }
    const qsizetype lines = qsizetype(lineStarts.size());
    const auto lineStart = [&](qsizetype line) { return line < lines ? lineStarts[line] : base.size(); };
    const qsizetype first = between(random, 0, lines - 1);
    const qsizetype last = between(random, first + 1, std::min(lines, first + 2));
    Change their{lineStart(first), lineStart(last), {}};
    if (random.bounded(5) != 0)
        their.put = words.lines(between(random, 1, 3));
    Change my;
    if (random.bounded(2) == 0) {
        const qsizetype myFirst = between(random, std::max<qsizetype>(0, first - 1), last - 1);
        const qsizetype myLast = between(random, myFirst + 1, std::min(lines, myFirst + 2));
        my = {lineStart(myFirst), lineStart(myLast), words.lines(between(random, 1, 3))};
    } else { // words within one of their lines
        const qsizetype line = between(random, first, last - 1);
        const qsizetype lineEnd = lineStart(line + 1);
        my.begin = between(random, lineStart(line), lineEnd - 1);
        my.end = between(random, my.begin, std::min(lineEnd, my.begin + 2));
        if (my.end == my.begin || random.bounded(4) != 0)
            my.put = words.run(between(random, 1, 3));
    }
    return random.bounded(2) == 0 ? bothChanged(base, {my}, {their}) : bothChanged(base, {their}, {my});
}

/// Three changes a side anywhere in the text (each an insertion, a deletion or a replacement of up to three words),
/// a side's own changes apart from each other.
Trial severalChangesASide(QRandomGenerator &random)
{
    UniqueWords words(random);
    const Words base = uniqueText(random, words, between(random, 12, 50));
    const auto side = [&] {
        Changes changes;
        while (changes.size() < 3) {
            Change change;
            change.begin = change.end = between(random, 0, base.size());
            const int kind = random.bounded(3); // insert, delete, replace
            if (kind != 0 && change.begin < base.size())
                change.end = between(random, change.begin + 1, std::min(base.size(), change.begin + 3));
            if (kind != 1 || change.end == change.begin)
                change.put = uniqueText(random, words, between(random, 1, 3));
            const bool apart = std::all_of(changes.begin(), changes.end(), [&](const Change &other) {
                return change.end < other.begin || other.end < change.begin;
            });
            if (apart)
                changes.push_back(change);
        }
        std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.begin < b.begin; });
        return changes;
    };
    const Changes mine = side();
    const Changes theirs = side();
    return bothChanged(base, mine, theirs);
}

struct Family
{
    const char *name;
    Trial (*make)(QRandomGenerator &);
};

class TextMergePropertyTest : public ::testing::TestWithParam<Family>
{
};

QString described(quint32 seed, const Trial &trial, const std::optional<QString> &merged)
{
    const QString expected = trial.expectedText    ? *trial.expectedText
                             : trial.expectedOrder ? trial.expectedOrder->join(u' ')
                                                   : trial.expectedWords.join(u' ');
    return QStringLiteral("seed %1\nbase:   \"%2\"\nmine:   \"%3\"\ntheirs: \"%4\"\nmerged: %5\nexpected: %6")
        .arg(seed)
        .arg(trial.base, trial.mine, trial.theirs,
             merged ? QLatin1Char('"') + *merged + QLatin1Char('"') : QStringLiteral("none"), expected);
}

TEST_P(TextMergePropertyTest, KeepsEveryAddedWordOnceAndDropsEveryDeletedOne)
{
    constexpr quint32 trials = 3000;
    quint32 wrong = 0;
    quint32 skipped = 0;
    QString firstWrong;
    for (quint32 seed = 1; seed <= trials; ++seed) {
        QRandomGenerator random(seed);
        const Trial trial = GetParam().make(random);
        // Left out: two edits that made one text (nothing tells the merge that both happened), and those open to
        // two readings.
        if (trial.mine == trial.theirs || trial.ambiguous) {
            ++skipped;
            continue;
        }
        const std::optional<QString> merged = mergeThreeWay(trial.base, trial.mine, trial.theirs);
        const bool right = merged
                           && (trial.expectedText    ? *merged == *trial.expectedText
                               : trial.expectedOrder ? wordsInOrder(*merged) == *trial.expectedOrder
                                                     : wordsOf(*merged) == trial.expectedWords);
        // One side unchanged, or both alike: the merge is the other side's text.
        const bool identity = mergeThreeWay(trial.base, trial.base, trial.theirs) == trial.theirs
                              && mergeThreeWay(trial.base, trial.mine, trial.base) == trial.mine
                              && mergeThreeWay(trial.base, trial.mine, trial.mine) == trial.mine;
        if (right && identity)
            continue;
        if (wrong++ == 0)
            firstWrong = described(seed, trial, merged);
    }
    EXPECT_EQ(wrong, 0u) << wrong << " of " << trials - skipped << " merges wrong (" << skipped
                         << " ambiguous ones left out); the first:\n"
                         << firstWrong.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, TextMergePropertyTest,
                         ::testing::Values(Family{"separate_edits_of_prose", separateProseEdits},
                                           Family{"earlier_state_of_an_insertion", earlierStateOfAnInsertion},
                                           Family{"separate_edits_of_a_small_vocabulary", separateSmallVocabularyEdits},
                                           Family{"deletion_beside_insertion", deletionBesideInsertion},
                                           Family{"overlapping_replacements", overlappingReplacements},
                                           Family{"deletion_around_insertion", deletionAroundInsertion},
                                           Family{"overlapping_lines", overlappingLines},
                                           Family{"several_changes_a_side", severalChangesASide}),
                         [](const ::testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });
} // namespace

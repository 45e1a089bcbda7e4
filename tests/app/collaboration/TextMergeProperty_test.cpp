// Randomized merges whose right outcome is known from how the two texts were made: each side's edit is drawn at
// random, the words it inserted and deleted are recorded, and the merge must keep every inserted word exactly once,
// drop every deleted one and glue no two together. The seeds are fixed, so a failure repeats; its message holds the
// texts.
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

QStringList wordsOf(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words = text.split(space, Qt::SkipEmptyParts);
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
    return QStringLiteral("seed %1\nbase:   \"%2\"\nmine:   \"%3\"\ntheirs: \"%4\"\nmerged: %5")
        .arg(seed)
        .arg(trial.base, trial.mine, trial.theirs,
             merged ? QLatin1Char('"') + *merged + QLatin1Char('"') : QStringLiteral("none"));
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
        const bool right =
            merged && (trial.expectedText ? *merged == *trial.expectedText : wordsOf(*merged) == trial.expectedWords);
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
                                           Family{"deletion_beside_insertion", deletionBesideInsertion}),
                         [](const ::testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });
} // namespace

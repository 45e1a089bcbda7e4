/*
 * Checks the prompt that asks a language model to analyse a document. The parameterised cases
 * compare whole system prompts with stored files, while the plain tests pin the order of the
 * suggestion types and the layout of the two messages. A `GoldenCase` pairs an input with a file
 * name; `golden` reads that file and the test compares its text with what
 * `AnalysisPrompt::systemPrompt` builds. A change to the prompt's wording therefore needs the same
 * change in the stored files.
 */
#include "app/suggestions/AnalysisPrompt.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonObject>

namespace {
QString golden(const QString &name)
{
    // The file is opened without text mode, so its line ends reach the comparison as they are
    // stored.
    QFile file(QStringLiteral(FOLIVO_PROMPT_GOLDEN_DIR "/") + name);
    // An unreadable file yields a text that holds its name, so the comparison fails and its
    // message tells which file is missing.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden file ") + name + u'>';
    return QString::fromUtf8(file.readAll());
}

const SuggestionTypeSet allTypes{SuggestionType::grammar, SuggestionType::factCheck, SuggestionType::reference,
                                 SuggestionType::style,   SuggestionType::clarity,   SuggestionType::general};
// Leaves out factCheck and reference, which lets a test check that a type outside the set gets no
// category line.
const SuggestionTypeSet journalTypes{SuggestionType::grammar, SuggestionType::style, SuggestionType::clarity,
                                     SuggestionType::general};

DeclinedSuggestion declined(SuggestionType type, const QString &content, std::optional<QString> originalText)
{
    // The fixed time keeps the input the same on each run. `originalText` can be absent, empty or
    // filled, and the case with every section uses all three.
    return {type, content, std::move(originalText), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)};
}

struct GoldenCase
{
    const char *name;
    AnalysisPromptInput input;
    QString file;
    // GoogleTest finds this overload and prints the case's name in its messages, not the raw bytes
    // of the struct.
    friend void PrintTo(const GoldenCase &c, std::ostream *out) { *out << c.name; }
};

class AnalysisSystemPrompt : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(AnalysisSystemPrompt, MatchesTheGoldenFileByteForByte)
{
    EXPECT_EQ(AnalysisPrompt::systemPrompt(GetParam().input), golden(GetParam().file));
}

// The first two cases differ only in the profile, absent in one and an empty string in the other,
// and share a file: an empty profile must add no section. The names become part of the test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , AnalysisSystemPrompt,
    ::testing::Values(GoldenCase{"allTypesFactualBare",
                                 {std::nullopt, {}, {}, allTypes, DocumentType::factual},
                                 QStringLiteral("analysis-factual-all-types.txt")},
                      GoldenCase{"emptyProfileAndPatternsAddNoSection",
                                 {QString(), {}, {}, allTypes, DocumentType::factual},
                                 QStringLiteral("analysis-factual-all-types.txt")},
                      GoldenCase{
                          "unknownDocumentWithEverySection",
                          {QStringLiteral("Writes short essays.\nPrefers British spelling."),
                           {QStringLiteral("Accepted grammar suggestion"), QStringLiteral("Declined style suggestion")},
                           {declined(SuggestionType::style, QStringLiteral("Vary the sentence length."), std::nullopt),
                            declined(SuggestionType::grammar, QStringLiteral("Use \"its\" here."),
                                     QStringLiteral("it's colour")),
                            declined(SuggestionType::clarity, QStringLiteral("Say who acts."), QString())},
                           journalTypes,
                           DocumentType::unknown},
                          QStringLiteral("analysis-general-every-section.txt")},
                      GoldenCase{"singleTypeJournal",
                                 {std::nullopt, {}, {}, {SuggestionType::grammar}, DocumentType::journal},
                                 QStringLiteral("analysis-journal-grammar.txt")}),
    [](const auto &info) { return std::string(info.param.name); });

// Two orders are in play: the list of allowed names keeps grammar first, while the category lines
// run alphabetically, from clarity to style.
TEST(AnalysisPromptTypes, NamesFollowDeclarationOrderAndCategoriesFollowRawValues)
{
    EXPECT_EQ(AnalysisPrompt::allowedTypeNames(allTypes),
              (QStringList{QStringLiteral("grammar"), QStringLiteral("factCheck"), QStringLiteral("reference"),
                           QStringLiteral("style"), QStringLiteral("clarity"), QStringLiteral("general")}));
    const QString prompt = AnalysisPrompt::systemPrompt({std::nullopt, {}, {}, journalTypes, DocumentType::creative});
    const qsizetype clarity = prompt.indexOf(QStringLiteral("\n- clarity: "));
    const qsizetype general = prompt.indexOf(QStringLiteral("\n- general: "));
    const qsizetype grammar = prompt.indexOf(QStringLiteral("\n- grammar: "));
    const qsizetype style = prompt.indexOf(QStringLiteral("\n- style: "));
    // `indexOf` gives -1 for a missing line. The test against 0 catches that for clarity, and for
    // the others the chain of comparisons breaks.
    EXPECT_TRUE(clarity > 0 && clarity < general && general < grammar && grammar < style);
    EXPECT_FALSE(prompt.contains(QStringLiteral("- factCheck: ")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("This document appears to be creative writing.\n")));
}

TEST(AnalysisPromptMessages, SystemThenUserWithTheContentUnchanged)
{
    // The outer spaces, blank line, quotes, emoji and final line feed would each show trimming or
    // escaping of the content.
    const QString content = QStringLiteral("  Line one\n\nLine two with \"quotes\" and \U0001F600\n");
    const QJsonArray messages =
        AnalysisPrompt::messages({std::nullopt, {}, {}, allTypes, DocumentType::unknown}, content);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value(u"role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages.at(1).toObject().value(u"role").toString(), QStringLiteral("user"));
    // `QJsonObject` returns its keys sorted, so this also proves that the message has no third
    // key.
    EXPECT_EQ(messages.at(0).toObject().keys(), (QStringList{QStringLiteral("content"), QStringLiteral("role")}));
    EXPECT_EQ(messages.at(1).toObject().value(u"content").toString(),
              QStringLiteral("Analyze this document and provide improvement suggestions:\n\n---\n") + content
                  + QStringLiteral("\n---"));
}
} // namespace

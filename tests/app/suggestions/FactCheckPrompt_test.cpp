/*
 * Checks the fact-checking prompt by the position of its lines, the JSON example inside it and the
 * exact text of the user message. The system prompt is split at its line feeds and lines are
 * picked by index from 0, so adding or removing a line shifts the indexes used in both system
 * prompt tests.
 */
#include "app/suggestions/services/FactCheckPrompt.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QStringList typeNames{QStringLiteral("grammar"), QStringLiteral("factCheck"), QStringLiteral("clarity")};

TEST(FactCheckPrompt, SystemPromptHasItsTwentyFiveLinesAndNoFinalLineFeed)
{
    const QString prompt = FactCheckPrompt::systemPrompt(typeNames);
    const QStringList lines = prompt.split(u'\n');

    // Stops the test on a wrong count, since the indexes below reach up to 24. A final line feed
    // would add an empty 26th part.
    ASSERT_EQ(lines.size(), 25);
    EXPECT_FALSE(prompt.endsWith(u'\n'));
    EXPECT_EQ(lines.at(0), QStringLiteral("You are a fact-checking assistant for a document editor called Folivo."));
    EXPECT_EQ(lines.at(12), QStringLiteral("- type: one of \"grammar, factCheck, clarity\""));
    EXPECT_EQ(lines.at(24), QStringLiteral("Return ONLY the JSON array, no additional text or markdown."));
    for (const int blank : {1, 7, 9, 18, 23})
        EXPECT_TRUE(lines.at(blank).isEmpty()) << blank;
}

TEST(FactCheckPrompt, TheExampleIsOneIndentedObjectWithItsKeysInOrder)
{
    const QString example = FactCheckPrompt::systemPrompt(typeNames).split(u'\n').at(21);
    ASSERT_TRUE(example.startsWith(QStringLiteral("    {\"type\": \"factCheck\", ")));
    QJsonParseError error;
    // Parsing proves that the example shown to the model is itself valid JSON.
    const QJsonObject object = QJsonDocument::fromJson(example.trimmed().toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object.value(QLatin1String("confidence")).toDouble(), 0.95);
    // `QJsonObject` sorts its keys, so their order can be read only from the raw text. The quotes
    // in the search strings keep plain words inside the values from matching.
    const qsizetype type = example.indexOf(QLatin1String("\"type\""));
    const qsizetype content = example.indexOf(QLatin1String("\"content\""));
    const qsizetype original = example.indexOf(QLatin1String("\"originalText\""));
    const qsizetype replacement = example.indexOf(QLatin1String("\"replacementText\""));
    const qsizetype confidence = example.indexOf(QLatin1String("\"confidence\""));
    const qsizetype sources = example.indexOf(QLatin1String("\"sources\""));
    EXPECT_TRUE(type < content && content < original && original < replacement && replacement < confidence
                && confidence < sources);
}

// Paragraphs are joined by a blank line and the context gets a fenced block of its own, after the
// text to check.
TEST(FactCheckPrompt, UserMessageSeparatesTheParagraphsAndTheContext)
{
    EXPECT_EQ(FactCheckPrompt::userMessage({QStringLiteral("One."), QStringLiteral("Two.")}, QStringLiteral("Context")),
              QStringLiteral("Fact-check the following text. Focus on verifying claims:\n\n---\nOne.\n\nTwo.\n---\n\n"
                             "Document context for reference:\n---\nContext\n---"));
}
} // namespace

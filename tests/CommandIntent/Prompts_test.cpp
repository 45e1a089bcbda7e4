/*
 * Pins the wording and spacing of the prompts that SystemPromptBuilder writes. A table of contexts
 * checks the context block in full, because other prompts build it in. The remaining tests look at
 * chosen places in the longer prompts, where a lost line break, sign or escape would change what
 * the model reads.
 */
#include "CommandIntent/SystemPromptBuilder.h"

#include <gtest/gtest.h>

namespace {
KorvexCommandContext withSelection(const QString &text)
{
    KorvexCommandContext context;
    context.selectedText = text;
    return context;
}

struct ContextCase
{
    const char *name;
    KorvexCommandContext context;
    QString expected;
};

class ContextBlock : public ::testing::TestWithParam<ContextCase>
{
};

TEST_P(ContextBlock, WritesTheLines)
{
    EXPECT_EQ(SystemPromptBuilder::contextBlock(GetParam().context), GetParam().expected);
}

// Has no app name, so the bundle id has to stand in for it on the app line.
KorvexCommandContext bundleOnly()
{
    KorvexCommandContext context;
    context.activeAppBundleId = QStringLiteral("org.example.editor");
    return context;
}

KorvexCommandContext nameAndBundle()
{
    KorvexCommandContext context = bundleOnly();
    context.activeAppName = QStringLiteral("Editor");
    // Set but empty is not the same as unset: the URL line is still written, with nothing after
    // the colon, while an empty clipboard reads like a missing one.
    context.browserUrl = QString();
    context.clipboardText = QString();
    return context;
}

KorvexCommandContext longClipboard()
{
    KorvexCommandContext context;
    // One character more than fits: the row expects 97 characters and three dots, 100 in all.
    context.clipboardText = QString(101, QLatin1Char('c'));
    return context;
}

// Each expected block starts with this heading. The clipboard line is written even when the
// context has no clipboard text, so the rows without any end with the constant below.
const QString head = QStringLiteral("CURRENT CONTEXT:\n");
const QString noClipboard = QStringLiteral("- Clipboard: [empty]");

// A selection of 200 characters stays whole, while 201 are cut to 197 and three dots, again 200.
// Carriage return and line feed become a space each, hence two spaces for one Windows line break.
// Emptiness is judged before trimming: a selection of blanks is written as empty quotes, an empty
// one gets no line. In the row with accents each letter takes two QChars, so its 201 letters are
// 402 QChars, and a cut by QChar would come far too early.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextBlock,
    ::testing::Values(
        ContextCase{"Empty", KorvexCommandContext::empty(), head + noClipboard},
        ContextCase{"BundleWithoutName", bundleOnly(), head + "- Active app: org.example.editor\n" + noClipboard},
        ContextCase{"NameBeforeBundleEmptyUrlAndClipboard", nameAndBundle(),
                    head + "- Active app: Editor\n- Browser URL: \n" + noClipboard},
        ContextCase{"Selection201Cut", withSelection(QString(201, QLatin1Char('s'))),
                    head + "- Selected text: \"" + QString(197, QLatin1Char('s')) + "...\"\n" + noClipboard},
        ContextCase{"Selection200Whole", withSelection(QString(200, QLatin1Char('s'))),
                    head + "- Selected text: \"" + QString(200, QLatin1Char('s')) + "\"\n" + noClipboard},
        ContextCase{"CrLfTwoSpaces", withSelection(QStringLiteral("a\r\nb\nc")),
                    head + "- Selected text: \"a  b c\"\n" + noClipboard},
        ContextCase{"BlankSelectionStillWritten", withSelection(QStringLiteral(" \n ")),
                    head + "- Selected text: \"\"\n" + noClipboard},
        ContextCase{"EmptySelectionLeftOut", withSelection(QString()), head + noClipboard},
        // Combining marks count with their letter: 201 user-perceived characters are cut to 197.
        ContextCase{"GraphemesCounted", withSelection(QString(201, QLatin1Char('e')).replace(QLatin1Char('e'),
                                                                                               QStringLiteral("e\u0301"))),
                    head + "- Selected text: \"" + QString(197, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301")) +
                        "...\"\n" + noClipboard},
        ContextCase{"Clipboard101Cut", longClipboard(),
                    head + "- Clipboard: \"" + QString(97, QLatin1Char('c')) + "...\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandListPrompt, EmptyListSaysSo)
{
    EXPECT_EQ(SystemPromptBuilder::commandList({}), QStringLiteral("AVAILABLE COMMANDS:\n- No commands available"));
}

TEST(DirectModePrompt, ListsEveryIdAndEndsWithTheContext)
{
    // folivo.open is listed in this prompt, although ToolConverter::tools leaves that id out of
    // the tools it builds.
    const QList<KorvexCommandDefinition> commands{
        {QStringLiteral("folivo.open"), QStringLiteral("Open"), QStringLiteral("Opens a document"), {}, {}, {}},
        {QStringLiteral("folivo.read_document"), QStringLiteral("Read"), QStringLiteral("Reads one"), {}, {}, {}}};
    const QString prompt = SystemPromptBuilder::directModePrompt(KorvexCommandContext::empty(), commands);
    EXPECT_TRUE(prompt.contains(
        QStringLiteral("AVAILABLE TOOLS:\n- folivo.open: Opens a document\n- folivo.read_document: Reads one\n\n"
                       "CONTENT CREATION AUTHORITY:")));
    EXPECT_TRUE(prompt.contains(QString::fromUtf8(
        "- Example: \"What's on example.com?\" → CALL velto.fetch_url with url=\"example.com\"\n")));
    EXPECT_TRUE(prompt.contains(
        QString::fromUtf8("- \"What's on example.org?\" → CALL velto.fetch_url with url=\"example.org\"\n")));
    EXPECT_TRUE(prompt.endsWith(QString::fromUtf8("- \"Hello\" → Respond with text greeting\n\nCURRENT CONTEXT:\n- "
                                                  "Clipboard: [empty]")));
}

TEST(DirectModePrompt, NoCommandsLeaveTwoBlankLines)
{
    const QString prompt = SystemPromptBuilder::directModePrompt(KorvexCommandContext::empty(), {});
    // The heading ends its line, the list adds nothing, and the usual blank line before the next
    // section follows, which makes three line breaks in a row.
    EXPECT_TRUE(prompt.contains(QStringLiteral("AVAILABLE TOOLS:\n\n\nCONTENT CREATION AUTHORITY:")));
}

TEST(ConversationalPrompt, ScreenSectionOnlyForANonEmptyDescription)
{
    // Builds the prompt with nothing but the description changing, so two results can be compared
    // directly.
    const auto prompt = [](std::optional<QString> description) {
        return SystemPromptBuilder::conversationalPrompt(KorvexCommandContext::empty(), description);
    };
    // An optional that holds an empty string must give the same prompt as no description at all.
    EXPECT_EQ(prompt(std::nullopt), prompt(QString()));
    // The screen section brings exactly one more paragraph break with it, so the difference of 1
    // shows that no stray blank line is left where the section is absent.
    EXPECT_EQ(prompt(std::nullopt).count(QStringLiteral("\n\n")), prompt(QStringLiteral("x")).count(QStringLiteral("\n\n")) - 1);
    EXPECT_TRUE(prompt(QStringLiteral("A text editor")).contains(
        QStringLiteral("- Clipboard: [empty]\n\nSCREEN CONTEXT (from vision analysis):\nA text editor\n\nRULES:\n")));
    EXPECT_TRUE(prompt(std::nullopt).endsWith(QStringLiteral("- Be helpful and friendly")));
}

TEST(FixedPrompts, KeepTheirExactSigns)
{
    const QString query = SystemPromptBuilder::documentQueryPrompt(KorvexCommandContext::empty(), {});
    // The signs are spelled as UTF-8 byte escapes, so this check doesn't depend on how the source
    // file is stored, and a missing byte in the prompt makes it fail.
    EXPECT_TRUE(query.contains(QString::fromUtf8("\n\xE2\x9A\xA0\xEF\xB8\x8F USE search_documents ONLY WHEN:\n")));
    EXPECT_TRUE(query.contains(QString::fromUtf8("\n\xE2\x9C\x85 USE list_documents WHEN:\n")));
    const QString full = SystemPromptBuilder::fullSystemPrompt(KorvexCommandContext::empty(), {});
    // The note example's line breaks are written out as backslash and n.
    EXPECT_TRUE(full.contains(QStringLiteral("  - content: \"# Grocery List\\n\\n## Produce\\n- [ ] \\n")));
    // This prompt ends with the command list, whereas the direct mode prompt ends with the
    // context.
    EXPECT_TRUE(full.endsWith(QStringLiteral("AVAILABLE COMMANDS:\n- No commands available")));
    EXPECT_TRUE(SystemPromptBuilder::synthesisPrompt().endsWith(
        QStringLiteral("- Do NOT call any tools - just respond with text")));
}
} // namespace

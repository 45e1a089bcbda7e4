/*
 * Checks the small value types of the command kit and the default methods of its language model
 * service. Word-based query classification, raw texts of query types, display texts of intent
 * states and hotkey codes are compared with fixed values. For the service, a minimal subclass
 * returns a canned JSON reply from chat, and the inherited streamChat and classifyQuery are run on
 * it through runTask, which yields the result of the finished task.
 */
#include "KorvexCommandKit/HotkeyDefinition.h"
#include "KorvexCommandKit/IntentState.h"
#include "KorvexCommandKit/KorvexLLMService.h"
#include "KorvexCommandKit/LLMIntentResponse.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace {
struct ClassifyCase
{
    const char *name;
    const char *query;
    QueryType type;
    // In the rows below this is 0.8 when a word matched and 0.6 for the conversational fallback.
    double confidence;
};

class HeuristicClassifierTest : public ::testing::TestWithParam<ClassifyCase>
{
};

TEST_P(HeuristicClassifierTest, ActionWordsWinOverDocumentWords)
{
    EXPECT_EQ(classifyQueryHeuristically(QString::fromUtf8(GetParam().query)),
              (QueryClassification{GetParam().type, GetParam().confidence}));
}

// Action words win, so "find a new idea" is an action although it also holds "find". Words match
// inside longer ones too: "thread" contains "read" and becomes a document query, "address"
// contains "add" and becomes an action. The curly apostrophe U+2019 makes "What’s in it" miss, and
// an empty query falls through to conversational.
INSTANTIATE_TEST_SUITE_P(
    Queries, HeuristicClassifierTest,
    ::testing::Values(ClassifyCase{"createAnyCase", "CrEaTe a plan", QueryType::simpleAction, 0.8},
                      ClassifyCase{"capitalisedWhatsIn", "What's in my inbox", QueryType::documentQuery, 0.8},
                      ClassifyCase{"typographicApostropheMisses", "What\u2019s in it", QueryType::conversational, 0.6},
                      ClassifyCase{"noWord", "hello there", QueryType::conversational, 0.6},
                      ClassifyCase{"newAndFind", "find a new idea", QueryType::simpleAction, 0.8},
                      ClassifyCase{"threadHoldsRead", "the thread", QueryType::documentQuery, 0.8},
                      ClassifyCase{"addressHoldsAdd", "my address", QueryType::simpleAction, 0.8},
                      ClassifyCase{"noteColon", "note: buy milk", QueryType::simpleAction, 0.8},
                      ClassifyCase{"empty", "", QueryType::conversational, 0.6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QueryTypeRawValue, DecodesOnlyTheRawTexts)
{
    EXPECT_EQ(queryTypeFromRawValue(QStringLiteral("document_query")), QueryType::documentQuery);
    // The raw text is the snake-case form; the enumerator's own spelling is refused, not accepted
    // as an alias.
    EXPECT_EQ(queryTypeFromRawValue(QStringLiteral("documentQuery")), std::nullopt);
    for (QueryType type : {QueryType::simpleAction, QueryType::documentQuery, QueryType::conversational})
        EXPECT_EQ(queryTypeFromRawValue(queryTypeRawValue(type)), type);
}

TEST(IntentStateText, ShowsPerCase)
{
    EXPECT_EQ(IntentState::executing(QStringLiteral("New Note")).displayText(), QStringLiteral("Running New Note..."));
    // The argument does not appear in the text of this state, unlike in executing above.
    EXPECT_EQ(IntentState::understanding(QStringLiteral("anything")).displayText(), QStringLiteral("Understanding..."));
    EXPECT_EQ(IntentState::idle().displayText(), std::nullopt);
    EXPECT_EQ(IntentState::error(QStringLiteral("Failed")).displayText(), QStringLiteral("Failed"));
    EXPECT_EQ(IntentState::executing(QStringLiteral("x")), IntentState::executing(QStringLiteral("x")));
    // Both hold "x", so the case alone has to make them unequal.
    EXPECT_NE(IntentState::executing(QStringLiteral("x")), IntentState::completed(QStringLiteral("x")));
    EXPECT_TRUE(IntentState::understanding({}).isInProgress());
    EXPECT_FALSE(IntentState::completed({}).isInProgress());
}

TEST(IntentResponse, FirstToolCallOfNoneIsAbsent)
{
    EXPECT_FALSE(LLMIntentResponse{}.firstToolCall().has_value());
    EXPECT_FALSE(LLMIntentResponse{}.hasToolCalls());
}

using HotMod = HotkeyDefinition::Modifiers;

TEST(Hotkey, ControlSpaceCodes)
{
    const HotkeyDefinition hotkey = HotkeyDefinition::controlSpace();
    // Two numberings meet here: Carbon's control flag is 0x1000, while the raw value for control,
    // checked below, is 8.
    EXPECT_EQ(hotkey.modifiers.carbonFlags(), 0x1000u);
    EXPECT_EQ(HotkeyDefinition::keyCode(hotkey.key), 49);
    EXPECT_EQ(HotkeyDefinition::rawValue(hotkey.key), QStringLiteral("Space"));
    EXPECT_EQ(hotkey.modifiers.rawValue, 8);
    // One key has unrelated codes per platform: 49 as a macOS virtual key, 57 as a Linux evdev
    // code.
    EXPECT_EQ(HotkeyDefinition::evdevCode(hotkey.key), 57);
}

TEST(Hotkey, ModifierOrderDoesNotMatter)
{
    // 0x1B00 is the sum of Carbon's command 0x100, shift 0x200, option 0x800 and control 0x1000.
    EXPECT_EQ((HotMod{HotMod::command, HotMod::option, HotMod::shift, HotMod::control}).carbonFlags(), 0x1B00u);
    // Raw bit 16 maps to no Carbon flag and is dropped without an error.
    EXPECT_EQ(HotMod(16).carbonFlags(), 0u);
    const HotkeyDefinition one{HotkeyDefinition::Key::k, HotMod{HotMod::shift, HotMod::command}};
    const HotkeyDefinition other{HotkeyDefinition::Key::k, HotMod{HotMod::command, HotMod::shift}};
    EXPECT_EQ(one, other);
    // Equal hotkeys must hash alike, or lookups in a QHash or QSet could miss them.
    EXPECT_EQ(qHash(one), qHash(other));
}

struct KeyCase
{
    const char *text;
    std::optional<HotkeyDefinition::Key> key;
};

class HotkeyKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(HotkeyKeyTest, RawValueMatchesExactly)
{
    EXPECT_EQ(HotkeyDefinition::keyFromRawValue(QString::fromUtf8(GetParam().text)), GetParam().key);
}

// There is no case folding or trimming: "Return" and "z" are found, while "return", "A" and "Tab "
// are not.
INSTANTIATE_TEST_SUITE_P(Keys, HotkeyKeyTest,
                         ::testing::Values(KeyCase{"Return", HotkeyDefinition::Key::return_},
                                           KeyCase{"return", std::nullopt}, KeyCase{"space", std::nullopt},
                                           KeyCase{"A", std::nullopt}, KeyCase{"z", HotkeyDefinition::Key::z},
                                           KeyCase{"Tab ", std::nullopt}));

TEST(Hotkey, EveryKeyRoundTripsAndHasItsOwnCodes)
{
    QSet<int> macCodes;
    QSet<int> evdevCodes;
    // Walks the enum by number, which relies on the keys running from 0 to 28 without gaps. When a
    // key is appended, this bound and both expected sizes have to grow with it, otherwise the new
    // key goes unchecked.
    for (int index = 0; index < 29; ++index) {
        const auto key = static_cast<HotkeyDefinition::Key>(index);
        EXPECT_EQ(HotkeyDefinition::keyFromRawValue(HotkeyDefinition::rawValue(key)), key);
        macCodes.insert(HotkeyDefinition::keyCode(key));
        evdevCodes.insert(HotkeyDefinition::evdevCode(key));
    }
    // A set drops duplicates, so 29 entries mean that no two of these keys share a code.
    EXPECT_EQ(macCodes.size(), 29);
    EXPECT_EQ(evdevCodes.size(), 29);
}

/// A service that implements only what it must, to exercise the kit's defaults.
class ChatOnlyService : public KorvexLLMService
{
public:
    explicit ChatOnlyService(QJsonObject reply) : m_reply(std::move(reply)) {}
    QCoro::Task<QJsonObject> chat(QJsonArray, std::optional<QJsonArray> tools) override
    {
        toolsGiven = tools.has_value();
        co_return QJsonObject(m_reply); // a copy: co_return would move the member out
    }
    bool isAvailable() const override { return true; }
    bool supportsVision() const override { return false; }

    // Starts as true, so a later false proves that chat ran and was given no tools.
    bool toolsGiven = true;

private:
    QJsonObject m_reply;
};

TEST(LLMServiceDefaults, StreamChatWithoutContentCallsBackOnceWithNothing)
{
    ChatOnlyService service{QJsonObject{}};
    QStringList chunks;
    const QString text = runTask(service.streamChat({}, [&chunks](const QString &chunk) { chunks.append(chunk); }));
    EXPECT_EQ(text, QString());
    // One empty chunk, not an empty list: the callback still runs once when the reply has no
    // content.
    EXPECT_EQ(chunks, QStringList{QString()});
    EXPECT_FALSE(service.toolsGiven);
}

TEST(LLMServiceDefaults, StreamChatHandsTheContentOnAndClassifiesByWords)
{
    ChatOnlyService service{QJsonObject{{QStringLiteral("content"), QStringLiteral("Hi")}}};
    QStringList chunks;
    EXPECT_EQ(runTask(service.streamChat({}, [&chunks](const QString &chunk) { chunks.append(chunk); })),
              QStringLiteral("Hi"));
    EXPECT_EQ(chunks, QStringList{QStringLiteral("Hi")});
    // The canned reply "Hi" names no query type, so simpleAction has to come from the words of the
    // query.
    EXPECT_EQ(runTask(service.classifyQuery(QStringLiteral("make a list"))).type, QueryType::simpleAction);
}
} // namespace

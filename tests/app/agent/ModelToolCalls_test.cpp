/*
 * Checks how the tool calls in a chat reply are read, which of them are kept, and what counts as
 * an argument object. The tests hand whole reply objects to ModelReply::read and look at two
 * results that must agree: the parsed calls and the message kept beside them. They share nothing
 * but the call helper and one constant function object.
 */
#include "app/agent/ModelToolCalls.h"

#include "support/TestSupport.h"

#include <QJsonArray>

namespace {
// An undefined id leaves the key out altogether, which is a different case from an id of the wrong
// type such as the number 7.
QJsonObject call(const QJsonValue &id, const QJsonObject &function)
{
    QJsonObject call{{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("function"), function}};
    if (!id.isUndefined())
        call.insert(QStringLiteral("id"), id);
    return call;
}

const QJsonObject listFolders{{QStringLiteral("name"), QStringLiteral("list_folders")},
                              {QStringLiteral("arguments"), QStringLiteral("{}")}};

TEST(ModelReplyReading, DropsCallsWithoutATextIdAndKeepsTheRestForAnAnswer)
{
    // Five calls go in: one without an id, one with the number 7, then a, b and c. The last three
    // are kept, so index 0 is a (no name), index 1 is b (a name but no arguments) and index 2 is
    // c.
    const QJsonObject reply{
        {QStringLiteral("role"), QStringLiteral("assistant")},
        {QStringLiteral("tool_calls"),
         QJsonArray{call(QJsonValue::Undefined, listFolders), call(7, listFolders),
                    call(QStringLiteral("a"), QJsonObject{{QStringLiteral("arguments"), QStringLiteral("{}")}}),
                    call(QStringLiteral("b"), QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}),
                    call(QStringLiteral("c"), listFolders)}}};

    const ModelReply read = ModelReply::read(reply);

    ASSERT_EQ(read.calls.size(), 3);
    EXPECT_FALSE(read.calls.at(0).isWellFormed()) << "a call naming no tool is answered as invalid";
    EXPECT_TRUE(read.calls.at(1).isWellFormed());
    EXPECT_FALSE(read.calls.at(1).arguments.has_value());
    EXPECT_EQ(read.calls.at(2).argumentObject(), QJsonObject());
    // The kept message must list the same three calls as the parsed list, so that each call in it
    // has an id to answer.
    EXPECT_EQ(read.message.value(QStringLiteral("tool_calls")).toArray().size(), 3);
    EXPECT_EQ(toolResultMessage(read.calls.at(0), invalidToolCallResult),
              (QJsonObject{{QStringLiteral("role"), QStringLiteral("tool")},
                           {QStringLiteral("tool_call_id"), QStringLiteral("a")},
                           {QStringLiteral("content"), QStringLiteral("Error: Invalid tool call arguments")}}));
}

TEST(ModelReplyReading, AnEmptyListOrOneOfOnlyUnanswerableCallsCountsAsNoToolCalls)
{
    // An empty array and an array whose one call has no id must end alike, with the key removed
    // and not left holding an empty list.
    for (const QJsonArray &calls : {QJsonArray{}, QJsonArray{call(QJsonValue::Undefined, listFolders)}}) {
        const ModelReply read = ModelReply::read(
            {{QStringLiteral("content"), QStringLiteral("Done")}, {QStringLiteral("tool_calls"), calls}});
        EXPECT_FALSE(read.hasToolCalls());
        EXPECT_FALSE(read.message.contains(QStringLiteral("tool_calls")));
        EXPECT_EQ(read.content(), QStringLiteral("Done"));
    }
}

TEST(ModelToolCallArguments, OnlyAJsonObjectIsAnArgumentObject)
{
    // The array, the string and null are valid JSON of the wrong kind, while "{name:" does not
    // parse; all four give no value.
    for (const char *text : {"[1, 2]", "{name:", "\"text\"", "null"})
        EXPECT_FALSE(
            (ModelToolCall{QStringLiteral("a"), QStringLiteral("x"), QString::fromUtf8(text)}.argumentObject()))
            << text;
    EXPECT_EQ((ModelToolCall{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("{\"n\":1}")}.argumentObject()),
              (QJsonObject{{QStringLiteral("n"), 1}}));
}
} // namespace

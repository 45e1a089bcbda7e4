/*
 * Checks which message histories the fake chat endpoint counts as breaking the tool-call protocol.
 * Each case wraps its messages in a request body and passes it to protocolBreak, which gives a
 * reason for a broken history and nothing for a kept one. Small builders make the assistant's
 * calls and the tool results, which are matched by id.
 */
#include "llm-client/fake/FakeChatEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// Makes one call per id. An empty list still writes the tool_calls key, with an empty array, which
// is a broken case of its own.
QJsonObject assistantCalling(const QStringList &ids)
{
    QJsonArray calls;
    for (const QString &id : ids)
        calls.append(QJsonObject{{"id", id},
                                 {"type", "function"},
                                 {"function", QJsonObject{{"name", "f"}, {"arguments", "{}"}}}});
    return {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}};
}

QJsonObject result(const QString &id)
{
    return {{"role", "tool"}, {"tool_call_id", id}, {"content", "ok"}};
}

const QJsonObject user{{"role", "user"}, {"content", "hi"}};

struct ProtocolCase
{
    const char *name;
    QJsonArray messages;
    bool broken;
};

class ToolProtocol : public ::testing::TestWithParam<ProtocolCase>
{
};

// The hosted services refuse these requests; so does the fake, so that a client that sends them fails its tests.
TEST_P(ToolProtocol, isKeptOrBroken)
{
    const std::optional<QString> reason =
        FakeChatEndpoint::protocolBreak(QJsonObject{{"messages", GetParam().messages}});
    // Only the presence of a reason is compared; its text is printed on failure, so its wording
    // may change freely.
    EXPECT_EQ(reason.has_value(), GetParam().broken) << reason.value_or(QString()).toStdString();
}

// Results may come in any order but must all arrive before the next other message: calls a and b
// answered b, a are kept, while a alone followed by the user is broken. The names become test
// names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolProtocol,
    ::testing::Values(
        ProtocolCase{"plainChat", {user, QJsonObject{{"role", "assistant"}, {"content", "hello"}}}, false},
        ProtocolCase{"callsAnsweredInAnyOrder", {user, assistantCalling({"a", "b"}), result("b"), result("a"), user},
                     false},
        ProtocolCase{"anEmptyCallList", {user, assistantCalling({}), user}, true},
        ProtocolCase{"aCallWithoutId", {user, assistantCalling({""}), result(""), user}, true},
        ProtocolCase{"aCallLeftWithoutResult", {user, assistantCalling({"a", "b"}), result("a"), user}, true},
        ProtocolCase{"aCallStillOpenAtTheEnd", {user, assistantCalling({"a"})}, true},
        ProtocolCase{"aResultWithoutCall", {user, result("a")}, true},
        ProtocolCase{"aResultAfterAnotherMessage", {user, assistantCalling({"a"}), user, result("a")}, true},
        ProtocolCase{"aCallAnsweredTwice", {user, assistantCalling({"a"}), result("a"), result("a")}, true}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

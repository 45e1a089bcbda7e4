#pragma once

#include <QMap>
#include <QString>

#include <variant>

/// The intent engine's decision about one request.
namespace Intent {
/// Run the command and report its result.
struct ExecuteCommand
{
    QString commandId;
    QMap<QString, QString> parameters;
    QString reasoning;
};
/// Run a reading command, hand its result back to the model as the answer to the tool call, show the
/// model's final answer.
struct ExecuteAndContinue
{
    QString commandId;
    QMap<QString, QString> parameters;
    QString toolCallId;
    /// The call's raw argument text (a JSON object).
    QString toolCallArguments;
};
/// Show the question to the user.
struct ClarificationNeeded
{
    QString question;
};
/// Show the explanation to the user.
struct NoMatch
{
    QString explanation;
};
/// Answer as a conversation, streamed.
struct Conversational
{
};
/// The model gave no usable decision.
struct FallbackToSearch
{
};
} // namespace Intent

using IntentResult = std::variant<Intent::ExecuteCommand, Intent::ExecuteAndContinue, Intent::ClarificationNeeded,
                                  Intent::NoMatch, Intent::Conversational, Intent::FallbackToSearch>;

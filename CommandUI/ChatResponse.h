#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

/// The card shown for a command the model ran.
struct ActionConfirmation
{
    enum class ActionType { createdNote, savedLink, openedApp, searchedNotes, other };

    QString title;
    std::optional<QString> subtitle;
    ActionType type = ActionType::other;

    /// "createdNote", "savedLink", "openedApp", "searchedNotes", "other".
    static QString rawName(ActionType type);
    /// The type of that raw name; other for any other text.
    static ActionType typeFromRawName(const QString &name);

    bool operator==(const ActionConfirmation &) const = default;
};

/// The answer to one request: a text, an action card, or an error.
struct ChatResponse
{
    QUuid id;
    QString text;
    std::optional<ActionConfirmation> actionConfirmation;
    std::optional<QString> error;
    QDateTime timestamp;

    /// Responses are told apart by id alone: a response with the same id is the same answer.
    bool operator==(const ChatResponse &other) const { return id == other.id; }
};

/// One finished request with its answer.
struct ChatExchange
{
    QUuid id;
    QString userMessage;
    ChatResponse response;
    QDateTime timestamp;
};

Q_DECLARE_METATYPE(ChatResponse)
Q_DECLARE_METATYPE(ChatExchange)

#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace Messages {
/// One message of the chat database. (In a namespace: the language-model client has a `Message` of its own, and
/// both are linked into the application.)
struct Message
{
    qint64 id = 0;
    /// Empty when the row holds no text.
    QString text;
    /// The handle's text, "Unknown" when the row has none.
    QString senderHandle;
    std::optional<QString> senderName;
    QDateTime timestamp;
    bool isFromMe = false;
    std::optional<QString> chatId;
};
} // namespace Messages

/// One link in one message; the links of a message share its id, in the order they stand in its text.
struct MessageWithURL
{
    qint64 id = 0;
    QUrl url;
    /// "Me" for the user's own messages, else the handle's text or "Unknown".
    QString senderHandle;
    std::optional<QString> senderName;
    QDateTime timestamp;
    QString messageText;
};

/// One handle that took part in a conversation.
struct MessageContact
{
    QString id;
    std::optional<QString> displayName;
    /// "iMessage" when the row names none.
    QString service;

    /// The display name when there is one, else the handle.
    QString name() const { return displayName.value_or(id); }
    bool operator==(const MessageContact &) const = default;
};

inline size_t qHash(const MessageContact &contact, size_t seed = 0)
{
    return qHashMulti(seed, contact.id, contact.displayName.has_value(), contact.displayName.value_or(QString()),
                      contact.service);
}

/// The outcome of one send.
struct SendMessageResult
{
    bool success = false;
    /// The recipient as finally addressed.
    QString recipient;
    std::optional<QString> message;
};

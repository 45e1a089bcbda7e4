#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

/// A failed exchange with a chat-completions server. Its description never
/// holds a request or reply body (user text) nor the key.
class LLMClientError : public std::exception
{
public:
    enum class Code {
        /// The server answered with a status outside 200-299, or the answer was not
        /// HTTP.
        badServerResponse = -1011,
        /// Nothing moved for the client's time limit.
        timedOut = -1001,
        /// The caller stopped the exchange.
        cancelled = -999,
        /// The connection failed (refused, unreachable, cut before the reply was
        /// complete).
        networkFailure = -1005,
        /// The reply could not be read: not JSON, or not of the expected shape.
        malformedReply = -1017,
    };

    LLMClientError(Code code, QString description, int httpStatus = -1)
        : m_code(code)
        , m_description(std::move(description))
        , m_bytes(m_description.toUtf8())
        , m_httpStatus(httpStatus)
    {
    }

    Code code() const { return m_code; }
    const QString &description() const { return m_description; }
    /// The HTTP status of a badServerResponse, -1 when there was none.
    int httpStatus() const { return m_httpStatus; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    Code m_code;
    QString m_description;
    QByteArray m_bytes;
    int m_httpStatus;
};

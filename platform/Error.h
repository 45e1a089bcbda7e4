#pragma once

#include <QString>

#include <exception>

/// Base of every service error. A service declares its own error type deriving from this one, whose
/// message is the fixed English text that views show the user.
class FolivoError : public std::exception
{
public:
    explicit FolivoError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// The user-facing text of a failure: a FolivoError's message, another exception's what(), else empty.
QString errorDescription(std::exception_ptr error);

/// Thrown by a task whose request was superseded by a newer one of the same kind.
class CancelledError : public FolivoError
{
public:
    CancelledError() : FolivoError(QStringLiteral("The operation was cancelled.")) {}
};

#pragma once

#include <QString>

#include <optional>

/// Where a sign-in stands, as the accounts server reports it.
enum class SignInStatus {
    complete,
    needsIdentifier,
    needsFirstFactor,
    needsSecondFactor,
    needsNewPassword,
    needsClientTrust,
    unknown,
};

/// The name of a status as the server writes it ("complete",
/// "needs_second_factor", ...).
QString signInStatusName(SignInStatus status);
/// The status the server's name stands for; unknown for any name it does not
/// know.
SignInStatus signInStatusFromName(const QString &name);

/// A sign-in under way on the accounts server.
struct SignInRecord
{
    QString id;
    SignInStatus status = SignInStatus::unknown;
    /// The session the sign-in created once it is complete.
    std::optional<QString> createdSessionId;

    friend bool operator==(const SignInRecord &, const SignInRecord &) = default;
};

/// A sign-up under way on the accounts server.
struct SignUpRecord
{
    QString id;
    /// The address the sign-up is for.
    QString emailAddress;
    /// The session the sign-up created once its e-mail address is verified.
    std::optional<QString> createdSessionId;

    friend bool operator==(const SignUpRecord &, const SignUpRecord &) = default;
};

#pragma once

#include <QString>

/// Where an enterprise sign-in stands.
struct SSOStep
{
    enum class Kind {
        /// Nothing is under way: after construction, a cancelled attempt and a sign-out.
        idle,
        /// The user is typing the organisation's domain; the service never sets it.
        enteringDomain,
        /// A sign-in attempt runs.
        authenticating,
        /// A session is held.
        authenticated,
        /// The last attempt failed; message tells the user why.
        failed,
    };

    Kind kind = Kind::idle;
    /// The text shown to the user; empty unless failed.
    QString message;

    static SSOStep idle() { return {}; }
    static SSOStep authenticating() { return {Kind::authenticating, {}}; }
    static SSOStep authenticated() { return {Kind::authenticated, {}}; }
    static SSOStep failed(const QString &message) { return {Kind::failed, message}; }

    friend bool operator==(const SSOStep &, const SSOStep &) = default;
};

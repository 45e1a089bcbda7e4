#pragma once

#include "platform/signin/SignInClient.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

/// Runs sign-ins one at a time. The start-up and a change of the signed-in user may both ask to sign the same
/// user in: while that user's sign-in runs, asking again joins it instead of starting a second one; a sign-in
/// of another user waits for the running one to end.
class SignInQueue
{
public:
    using SignIn = std::function<QCoro::Task<void>(SignInUser)>;

    explicit SignInQueue(SignIn signIn) : m_signIn(std::move(signIn)) {}

    /// Signs the user in, or joins the running sign-in of the same user; ends when that sign-in has ended.
    QCoro::Task<void> run(SignInUser user);

private:
    SignIn m_signIn;
    std::optional<QString> m_running;
};

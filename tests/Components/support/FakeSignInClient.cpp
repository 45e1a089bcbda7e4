/*
 * Answers the operations of a sign-in client from preset values. Each override first goes through
 * called, which logs the operation and then throws if it is the one named in failing, so a failed
 * call is in the log too. The bodies are coroutines that never suspend: QCoro starts them at once,
 * so the answer is ready when the call returns, while an exception stays in the task until it is
 * awaited.
 */
#include "tests/Components/support/FakeSignInClient.h"

namespace {
const QString signInId = QStringLiteral("signin");
const QString signUpId = QStringLiteral("signup");
} // namespace

void FakeSignInClient::called(const QString &operation,
                              const QString &argument) {
  // Without an argument no space is added: setActive logs "setActive session", prepareSecondFactor
  // just its name.
  calls.append(argument.isEmpty() ? operation : operation + u' ' + argument);
  if (operation == failing)
    throw SignInError(QStringLiteral("The server said no"));
}

QCoro::Task<SignInRecord>
FakeSignInClient::createSignIn(const QString &identifier) {
  called(QStringLiteral("createSignIn"), identifier);
  co_return SignInRecord{signInId, SignInStatus::needsFirstFactor,
                         std::nullopt};
}

QCoro::Task<SignInRecord>
FakeSignInClient::createOAuthSignIn(const QString &provider) {
  called(QStringLiteral("createOAuthSignIn"), provider);
  co_return SignInRecord{signInId, SignInStatus::unknown, std::nullopt};
}

QCoro::Task<SignInRecord>
FakeSignInClient::attemptPassword(const SignInRecord &,
                                  const QString &password) {
  called(QStringLiteral("attemptPassword"), password);
  const bool complete = passwordStatus == SignInStatus::complete;
  co_return SignInRecord{signInId, passwordStatus,
                         complete ? std::optional(sessionId) : std::nullopt};
}

QCoro::Task<void> FakeSignInClient::prepareSecondFactor(const SignInRecord &) {
  called(QStringLiteral("prepareSecondFactor"));
  co_return;
}

QCoro::Task<std::optional<QString>>
FakeSignInClient::attemptSecondFactor(const SignInRecord &,
                                      const QString &code) {
  called(QStringLiteral("attemptSecondFactor"), code);
  co_return sessionId;
}

QCoro::Task<void>
FakeSignInClient::authenticateWithRedirect(const SignInRecord &) {
  called(QStringLiteral("authenticateWithRedirect"));
  co_return;
}

QCoro::Task<SignUpRecord>
FakeSignInClient::createSignUp(const QString &email, const QString &password) {
  called(QStringLiteral("createSignUp"), email + u' ' + password);
  co_return SignUpRecord{signUpId, email, std::nullopt};
}

QCoro::Task<void>
FakeSignInClient::updateSignUp(const SignUpRecord &,
                               const std::optional<QString> &firstName,
                               const std::optional<QString> &) {
  // A missing first name and an empty one are logged alike, as the bare operation; the last name
  // is not logged.
  called(QStringLiteral("updateSignUp"), firstName.value_or(QString()));
  co_return;
}

QCoro::Task<void>
FakeSignInClient::prepareEmailVerification(const SignUpRecord &) {
  called(QStringLiteral("prepareEmailVerification"));
  co_return;
}

QCoro::Task<std::optional<QString>>
FakeSignInClient::attemptEmailVerification(const SignUpRecord &,
                                           const QString &code) {
  called(QStringLiteral("attemptEmailVerification"), code);
  // Any code is accepted; to test a refusal, name the operation in failing.
  co_return sessionId;
}

QCoro::Task<void> FakeSignInClient::setActive(const QString &id) {
  called(QStringLiteral("setActive"), id);
  co_return;
}

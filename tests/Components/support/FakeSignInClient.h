#pragma once

#include "platform/signin/SignInClient.h"

#include <QStringList>

/// A sign-in client that answers at once and writes down every call, as
/// "operation argument".
class FakeSignInClient : public SignInClient {
public:
  /// The status a password attempt answers with; complete carries the session
  /// id.
  SignInStatus passwordStatus = SignInStatus::complete;
  QString sessionId = QStringLiteral("session");
  /// The operation that fails, if any.
  QString failing;
  QStringList calls;

  QCoro::Task<SignInRecord> createSignIn(const QString &identifier) override;
  QCoro::Task<SignInRecord> createOAuthSignIn(const QString &provider) override;
  QCoro::Task<SignInRecord> attemptPassword(const SignInRecord &signIn,
                                            const QString &password) override;
  QCoro::Task<void> prepareSecondFactor(const SignInRecord &signIn) override;
  QCoro::Task<std::optional<QString>>
  attemptSecondFactor(const SignInRecord &signIn, const QString &code) override;
  QCoro::Task<void>
  authenticateWithRedirect(const SignInRecord &signIn) override;
  QCoro::Task<SignUpRecord> createSignUp(const QString &email,
                                         const QString &password) override;
  QCoro::Task<void>
  updateSignUp(const SignUpRecord &signUp,
               const std::optional<QString> &firstName,
               const std::optional<QString> &lastName) override;
  QCoro::Task<void>
  prepareEmailVerification(const SignUpRecord &signUp) override;
  QCoro::Task<std::optional<QString>>
  attemptEmailVerification(const SignUpRecord &signUp,
                           const QString &code) override;
  QCoro::Task<void> setActive(const QString &sessionId) override;

private:
  /// Writes the call down and throws when its operation is the failing one.
  void called(const QString &operation, const QString &argument = {});
};

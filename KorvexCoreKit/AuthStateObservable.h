#pragma once

#include "KorvexCoreKit/AuthVocabulary.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

/// What the sign-in views drive a sign-in model through. The operations never
/// fail towards the caller: every outcome lands in the model's fields (and its
/// delegate), so a view may start one and drop the task.
class AuthStateObservable
{
public:
    virtual ~AuthStateObservable() = default;

    virtual AuthMode mode() const = 0;
    virtual void setMode(AuthMode mode) = 0;
    virtual AuthStep step() const = 0;
    virtual void setStep(AuthStep step) = 0;
    virtual QString email() const = 0;
    virtual void setEmail(const QString &email) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual QString fullName() const = 0;
    virtual void setFullName(const QString &fullName) = 0;
    virtual QString verificationCode() const = 0;
    virtual void setVerificationCode(const QString &code) = 0;

    virtual bool isLoading() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual bool canSubmit() const = 0;
    virtual bool canVerify() const = 0;

    virtual void toggleMode(AuthMode mode) = 0;

    virtual QCoro::Task<void> submit() = 0;
    virtual QCoro::Task<void> verifyCode() = 0;
    virtual QCoro::Task<void> resendCode() = 0;
    virtual QCoro::Task<void> signInWithOAuth(KorvexOAuthProvider provider) = 0;
};

#pragma once

#include <QObject>

#include <exception>

/// Told by the sign-in model when an account flow ends. The model holds it
/// weakly and never owns it.
class AuthEventDelegate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// A sign-up's session has been made active.
    virtual void authDidCompleteSignUp() = 0;
    /// A sign-in's session has been made active, after the password or after the
    /// second-factor code.
    virtual void authDidCompleteSignIn() = 0;
    /// The signed-in user has left. The sign-in model itself never sends this.
    virtual void authDidSignOut() {}
    /// A call to the sign-in client failed with error.
    virtual void authDidFail(std::exception_ptr error) = 0;
};

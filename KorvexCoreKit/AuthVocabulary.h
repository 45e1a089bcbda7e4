#pragma once

#include <QString>

#include <optional>

/// Which credentials form is showing.
enum class AuthMode { signIn, signUp };

/// The credentials form, or the code-entry form.
enum class AuthStep { credentials, verification };

/// What a typed code verifies.
enum class VerificationContext { signUp, signInSecondFactor };

/// An outside identity provider a user can sign in with.
enum class KorvexOAuthProvider { google, apple, github };

/// The text form of a provider: "google", "apple" or "github".
QString oauthProviderName(KorvexOAuthProvider provider);
/// The provider whose text form is exactly name (case-sensitive); none for any
/// other text.
std::optional<KorvexOAuthProvider> oauthProviderFromName(const QString &name);

/*
 * Maps sign-in providers to their text and back; the reverse lookup compares against the forward
 * one, so the spellings live in one place.
 */
#include "KorvexCoreKit/AuthVocabulary.h"

QString oauthProviderName(KorvexOAuthProvider provider)
{
    switch (provider) {
    case KorvexOAuthProvider::google:
        return QStringLiteral("google");
    case KorvexOAuthProvider::apple:
        return QStringLiteral("apple");
    case KorvexOAuthProvider::github:
        return QStringLiteral("github");
    }
    Q_UNREACHABLE();
}

std::optional<KorvexOAuthProvider> oauthProviderFromName(const QString &name)
{
    // A new provider must be added to this list too, or its name will not parse back.
    for (const KorvexOAuthProvider provider :
         {KorvexOAuthProvider::google, KorvexOAuthProvider::apple, KorvexOAuthProvider::github}) {
        if (name == oauthProviderName(provider))
            return provider;
    }
    return std::nullopt;
}

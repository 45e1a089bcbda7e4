#pragma once

#include <QString>

/// What a sign-in-service login gives the backend client: the user's id and the token it sends.
struct ClerkCredentials
{
    QString userId;
    QString idToken;
};

#pragma once

#include <QString>

/// What a single-sign-on login gives the backend client: the SSO token it sends.
struct WorkOSCredentials
{
    QString token;
};

#pragma once

#include "platform/Error.h"

/// No single-sign-on token could be found for the backend client.
class WorkOSAuthError : public FolivoError
{
public:
    WorkOSAuthError() : FolivoError(QStringLiteral("No SSO token available. Please sign in with SSO.")) {}
};

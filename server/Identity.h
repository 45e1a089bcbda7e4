#pragma once

#include <QString>

/// The verified caller of a backend function: the subject of a valid session token (the user id text that
/// the application knows as the sign-in service's user id).
struct Identity
{
    QString subject;
};

/*
 * Translates sign-in statuses to the server's names and back through one shared table.
 */
#include "platform/signin/SignInRecords.h"

#include <QHash>

namespace {
const QHash<SignInStatus, QString> &statusNames()
{
    static const QHash<SignInStatus, QString> names{
        {SignInStatus::complete, QStringLiteral("complete")},
        {SignInStatus::needsIdentifier, QStringLiteral("needs_identifier")},
        {SignInStatus::needsFirstFactor, QStringLiteral("needs_first_factor")},
        {SignInStatus::needsSecondFactor, QStringLiteral("needs_second_factor")},
        {SignInStatus::needsNewPassword, QStringLiteral("needs_new_password")},
        {SignInStatus::needsClientTrust, QStringLiteral("needs_client_trust")},
        {SignInStatus::unknown, QStringLiteral("unknown")},
    };
    return names;
}
} // namespace

QString signInStatusName(SignInStatus status)
{
    // A status without a row in the table would give a null string, so a new enumerator needs its
    // row too.
    return statusNames().value(status);
}

SignInStatus signInStatusFromName(const QString &name)
{
    // Searches the table by value, so the names have to stay distinct.
    return statusNames().key(name, SignInStatus::unknown);
}

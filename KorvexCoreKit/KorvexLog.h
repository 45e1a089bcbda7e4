#pragma once

#include <QString>

/// The logging facade of the account modules. Diagnostic lines of the sign-in
/// flows are handed here and dropped: they may name account states that have no
/// place in the application's log, so nothing is written anywhere.
struct KorvexLog
{
    static void debug(const QString &) {}
    static void info(const QString &) {}
    static void warning(const QString &) {}
    static void error(const QString &) {}
};

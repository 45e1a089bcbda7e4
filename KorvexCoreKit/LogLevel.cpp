/*
 * Converts log levels to their text and back, using one switch for both directions so the two
 * cannot disagree.
 */
#include "KorvexCoreKit/LogLevel.h"

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::info:
        return QStringLiteral("INFO");
    case LogLevel::warning:
        return QStringLiteral("WARN");
    case LogLevel::error:
        return QStringLiteral("ERROR");
    }
    Q_UNREACHABLE();
}

std::optional<LogLevel> logLevelFromName(const QString &name)
{
    // A level left out of this list would still have a name but never be found by it.
    for (const LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error}) {
        if (name == logLevelName(level))
            return level;
    }
    return std::nullopt;
}

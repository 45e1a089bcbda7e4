#pragma once

#include <QString>

#include <optional>

/// How much a line handed to the account modules' logging facade matters.
enum class LogLevel { debug, info, warning, error };

/// The text form of a level: "DEBUG", "INFO", "WARN" or "ERROR".
QString logLevelName(LogLevel level);
/// The level whose text form is exactly name (case-sensitive); none for any
/// other text.
std::optional<LogLevel> logLevelFromName(const QString &name);

#pragma once

#include "app/context/ShellCommand.h"

#include <QStringList>

/// Turns one command line of the context shell into a command, resolving its paths against the shell's
/// working directory, which it holds.
class ContextShellParser
{
public:
    static inline const QString missingOperand = QStringLiteral("cat: missing operand");
    static inline const QString missingPattern = QStringLiteral("grep: missing pattern");

    /// Never fails: an unrecognised line becomes an unknown command carrying the line unchanged.
    ShellCommand parse(const QString &line) const;
    /// The absolute, normalised form of a path argument relative to the working directory.
    QString resolvePath(const QString &path) const;

    const QString &currentDirectory() const { return m_currentDirectory; }
    /// Only ever set to a result of resolvePath.
    void setCurrentDirectory(QString path) { m_currentDirectory = std::move(path); }

    /// Splits at spaces outside quotes; quotes are removed, touching quoted and unquoted parts form one token.
    static QStringList tokenize(const QString &line);
    /// "/" followed by the components left after dropping empty ones, "." and each ".." with its predecessor.
    static QString normalizePath(const QString &path);
    static QString parentPath(const QString &path);

private:
    std::optional<QString> findName(const QStringList &arguments) const;

    QString m_currentDirectory = QStringLiteral("/");
};

#pragma once

#include <QString>

#include <optional>
#include <variant>

/// One parsed line of the context shell. Every path it carries is absolute and normalised.
namespace ShellCommands {
struct Cd
{
    QString path;
};
struct Ls
{
    std::optional<QString> path;
};
struct Cat
{
    QString path;
};
struct Grep
{
    QString pattern;
    std::optional<QString> path;
};
struct Find
{
    QString path;
    std::optional<QString> name;
};
/// A line that names no command, or one of the parser's two error texts.
struct Unknown
{
    QString command;
};
struct Pwd
{
};
} // namespace ShellCommands

using ShellCommand = std::variant<ShellCommands::Cd, ShellCommands::Ls, ShellCommands::Cat, ShellCommands::Grep,
                                  ShellCommands::Find, ShellCommands::Unknown, ShellCommands::Pwd>;

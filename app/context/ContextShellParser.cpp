/*
 * Turns a typed line into a command value for the service to carry out. The line is split into
 * tokens, the first one selects the command, and path operands are made absolute against the
 * current directory. Parsing changes no state: a cd only names its target, and the caller sets the
 * directory once it has accepted it. A line that gives no command comes back as Unknown, holding
 * either an error text or the line itself.
 */
#include "app/context/ContextShellParser.h"

#include "platform/Graphemes.h"

namespace {

// Removes both kinds of quote from both ends, which catches those the tokenizer kept as text:
// "'*.md'" leaves it as '*.md' and ends up as *.md.
QString trimmedQuotes(QString text)
{
    auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    while (!text.isEmpty() && isQuote(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isQuote(text.back()))
        text.chop(1);
    return text;
}

} // namespace

QStringList ContextShellParser::tokenize(const QString &line)
{
    QStringList tokens;
    QString token;
    bool inQuotes = false;
    QString quote;
    // Quotes group but are not kept, so a"b c"d becomes the single token ab cd. The other kind of
    // quote inside a quoted part is ordinary text, and an unclosed quote runs to the end of the
    // line.
    for (const QString &character : Graphemes::split(line)) {
        const bool isQuote = character == u"\"" || character == u"'";
        if (!inQuotes && isQuote) {
            inQuotes = true;
            quote = character;
        } else if (inQuotes && character == quote) {
            inQuotes = false;
        } else if (!inQuotes && character == u" ") {
            if (!token.isEmpty())
                tokens.append(std::exchange(token, QString()));
        } else {
            token += character;
        }
    }
    if (!token.isEmpty())
        tokens.append(token);
    return tokens;
}

QString ContextShellParser::normalizePath(const QString &path)
{
    QStringList stack;
    for (const QString &component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        if (component == u"..") {
            // At the root ".." has nothing to remove and stays there: "/a/../../b" gives "/b".
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        stack.append(component);
    }
    return u'/' + stack.join(u'/');
}

QString ContextShellParser::parentPath(const QString &path)
{
    QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (!components.isEmpty())
        components.removeLast();
    return u'/' + components.join(u'/');
}

QString ContextShellParser::resolvePath(const QString &path) const
{
    if (path.startsWith(u'/'))
        return normalizePath(path);
    if (path == u".")
        return m_currentDirectory;
    if (path == u"..")
        return parentPath(m_currentDirectory);
    if (path == u"~" || path.isEmpty())
        return QStringLiteral("/");
    const QString separator = m_currentDirectory == u"/" ? QString() : QStringLiteral("/");
    // Normalizing comes after joining, so that ".." can climb out of the current directory:
    // "../interests" in "/projects" becomes "/interests".
    return normalizePath(m_currentDirectory + separator + path);
}

std::optional<QString> ContextShellParser::findName(const QStringList &arguments) const
{
    const qsizetype at = arguments.indexOf(QStringLiteral("-name"));
    // A "-name" with nothing after it counts as no filter, and find then lists every name.
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return trimmedQuotes(arguments.at(at + 1));
}

ShellCommand ContextShellParser::parse(const QString &line) const
{
    using namespace ShellCommands;
    const QStringList tokens = tokenize(line.trimmed());
    if (tokens.isEmpty())
        return Unknown{line};
    // Only the command word ignores case; arguments keep theirs.
    const QString word = tokens.first().toLower();
    const QStringList arguments = tokens.mid(1);
    if (word == u"cd")
        return Cd{arguments.isEmpty() ? QStringLiteral("/") : resolvePath(arguments.first())};
    if (word == u"ls")
        return arguments.isEmpty() ? Ls{} : Ls{resolvePath(arguments.first())};
    // Unknown and Cat are unrelated types, so one branch is converted to ShellCommand to give the
    // conditional a common type.
    if (word == u"cat")
        return arguments.isEmpty() ? ShellCommand(Unknown{missingOperand}) : Cat{resolvePath(arguments.first())};
    if (word == u"pwd")
        return Pwd{};
    if (word == u"grep") {
        if (arguments.isEmpty())
            return Unknown{missingPattern};
        // Without a path grep passes none on, and the service searches from "/"; find without
        // arguments starts in the current directory instead.
        if (arguments.size() == 1)
            return Grep{arguments.first(), std::nullopt};
        return Grep{arguments.first(), resolvePath(arguments.at(1))};
    }
    if (word == u"find") {
        if (arguments.isEmpty())
            return Find{m_currentDirectory, std::nullopt};
        return Find{resolvePath(arguments.first()), findName(arguments)};
    }
    return Unknown{line};
}

/*
 * Answers the context shell's questions about paths, names and error texts from fixed data,
 * without a backend call. The service asks isKnownDirectory before it moves the working directory,
 * shortens listed paths with nameOf, filters them with matchesGlob, and prints
 * unknownCommandOutput for whatever the parser could not turn into a command. The table is built
 * on first use and only read afterwards.
 */
#include "app/context/ContextFilesystemRules.h"

#include "app/context/ContextShellParser.h"

namespace ContextFilesystemRules {

const QList<QPair<QString, QString>> &contextDirectoryTable()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("/writingStyle"), QStringLiteral("Writing style preferences and patterns")},
        {QStringLiteral("/writingStyle/profile.md"), QStringLiteral("Overall style summary")},
        {QStringLiteral("/writingStyle/tone.md"), QStringLiteral("Formal/casual/academic preferences")},
        {QStringLiteral("/writingStyle/vocabulary.md"), QStringLiteral("Word choice patterns")},
        {QStringLiteral("/interests"), QStringLiteral("User interests and topics")},
        {QStringLiteral("/interests/topics.md"), QStringLiteral("Subject interests")},
        {QStringLiteral("/interests/current_focus.md"), QStringLiteral("Current work focus")},
        {QStringLiteral("/projects"), QStringLiteral("Active and past projects")},
        {QStringLiteral("/projects/active.md"), QStringLiteral("Active projects list")},
        {QStringLiteral("/knowledge"), QStringLiteral("Extracted facts and sources")},
        {QStringLiteral("/knowledge/facts.md"), QStringLiteral("Extracted facts from documents")},
        {QStringLiteral("/knowledge/sources.md"), QStringLiteral("Referenced sources")},
        {QStringLiteral("/preferences"), QStringLiteral("User preferences")},
        {QStringLiteral("/preferences/formatting.md"), QStringLiteral("Format preferences")},
        {QStringLiteral("/preferences/citations.md"), QStringLiteral("Citation style preferences")},
    };
    return table;
}

bool isKnownDirectory(const QString &path)
{
    if (path == u"/")
        return true;
    for (const auto &[known, description] : contextDirectoryTable()) {
        // The first test accepts a beginning of an entry, the second anything that continues one:
        // "/projects/old.md" passes because it starts with "/projects", while "/music" fits no
        // entry in either direction.
        if (known.startsWith(path) || path.startsWith(known))
            return true;
    }
    return false;
}

bool matchesGlob(const QString &name, const QString &pattern)
{
    if (pattern == u"*")
        return true;
    const bool leading = pattern.startsWith(u'*');
    const bool trailing = pattern.endsWith(u'*');
    // Both ends are tested together first; otherwise "*style*" would be taken for a suffix pattern
    // and compared as "style*".
    if (leading && trailing)
        return name.contains(pattern.mid(1, pattern.size() - 2));
    if (leading)
        return name.endsWith(pattern.mid(1));
    if (trailing)
        return name.startsWith(pattern.chopped(1));
    return name == pattern;
}

QString nameOf(const QString &path)
{
    return path.section(u'/', -1);
}

QString unknownCommandOutput(const QString &command)
{
    // The parser sends its error texts in the same field as lines it did not recognize, so
    // comparing with its two constants is what tells them apart.
    if (command == ContextShellParser::missingOperand || command == ContextShellParser::missingPattern)
        return command;
    return QStringLiteral("bash: %1: command not found").arg(command.section(u' ', 0, 0));
}

} // namespace ContextFilesystemRules

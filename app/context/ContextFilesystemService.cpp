/*
 * Runs one shell line at a time against the user's context nodes and returns the text to print.
 * The parser turns the line into a command whose paths are already absolute, execute picks the
 * method for it, and that method reads from the backend and formats the result. The working
 * directory lives in the parser: cd sets it, pwd prints it, and ls without a path falls back on
 * it. Backend failures become lines that start with the command's name, except that find skips a
 * subdirectory it cannot list.
 */
#include "app/context/ContextFilesystemService.h"

#include "app/backend/ConvexContext.h"
#include "app/backend/WithTimeout.h"
#include "app/context/ContextFilesystemRules.h"
#include "platform/Error.h"

#include <QRegularExpression>

namespace {

const QString notConfigured = QStringLiteral("Service not configured");

bool isDirectory(const ContextNodeResponse &node)
{
    return node.nodeType == u"directory";
}

// Shared by ls and find. Failures, a passed time limit among them, are left to the callers, which
// both wait for it inside a try block.
QCoro::Task<QList<ContextNodeResponse>> childrenOf(GatewayPointer convex, QString path)
{
    // The read is handed over as a callable that owns copies of the pointer and the path. It tests
    // the pointer when it runs, because the backend service may have gone since the caller's own
    // test.
    std::function<QCoro::Task<QList<ContextNodeResponse>>()> read = [convex, path]() {
        if (!convex)
            throw FolivoError(notConfigured);
        return ConvexContext::listChildren(*convex, path, ContextFilesystemService::listLimit);
    };
    co_return co_await withTimeout<QList<ContextNodeResponse>>(ContextFilesystemService::readLimit, read);
}

} // namespace

void ContextFilesystemService::setConvexService(ConvexService *service)
{
    m_convex = service;
}

QCoro::Task<QString> ContextFilesystemService::run(QString commandLine)
{
    co_return co_await execute(m_parser.parse(commandLine));
}

QCoro::Task<QString> ContextFilesystemService::execute(ShellCommand command)
{
    using namespace ShellCommands;
    if (const auto *cd = std::get_if<Cd>(&command))
        co_return changeDirectory(cd->path);
    if (const auto *ls = std::get_if<Ls>(&command))
        co_return co_await listDirectory(ls->path);
    if (const auto *cat = std::get_if<Cat>(&command))
        co_return co_await readFile(cat->path);
    if (const auto *grepCommand = std::get_if<Grep>(&command))
        co_return co_await grep(grepCommand->pattern, grepCommand->path);
    if (const auto *findCommand = std::get_if<Find>(&command))
        co_return co_await find(findCommand->path, findCommand->name);
    if (std::holds_alternative<Pwd>(command))
        co_return m_parser.currentDirectory();
    // The alternative left over after the tests above. std::get throws on any other, so a new
    // command type needs its own branch before this line.
    co_return ContextFilesystemRules::unknownCommandOutput(std::get<Unknown>(command).command);
}

QString ContextFilesystemService::changeDirectory(const QString &path)
{
    // Paths from run are already absolute and come through this unchanged; it matters for a Cd
    // passed straight to execute with a relative path.
    const QString resolved = m_parser.resolvePath(path);
    // An unknown target leaves the working directory where it was.
    if (!ContextFilesystemRules::isKnownDirectory(resolved))
        return QStringLiteral("cd: %1: No such file or directory").arg(path);
    m_parser.setCurrentDirectory(resolved);
    return {};
}

QCoro::Task<QString> ContextFilesystemService::listDirectory(std::optional<QString> path)
{
    const QString target = path.value_or(m_parser.currentDirectory());
    // Built ahead of the reads so that each way of failing below reports the same target.
    const QString failure = QStringLiteral("ls: cannot access '%1': ").arg(target);
    const GatewayPointer convex = m_convex;
    if (!convex)
        co_return failure + notConfigured;
    try {
        const QList<ContextNodeResponse> children = co_await childrenOf(convex, target);
        if (!children.isEmpty()) {
            QStringList names;
            for (const ContextNodeResponse &child : children)
                names.append(ContextFilesystemRules::nameOf(child.path)
                             + (isDirectory(child) ? QStringLiteral("/") : QString()));
            co_return names.join(u'\n');
        }
        // The pointer is tested again because the service may have gone during the wait for the
        // listing.
        if (!convex)
            co_return failure + notConfigured;
        const std::optional<ContextNodeResponse> node = co_await ConvexContext::getByPath(*convex, target);
        // An empty listing has several causes. A note prints its own name, as ls does for a file;
        // an empty directory and a path without a node both print nothing.
        co_return node && !isDirectory(*node) ? ContextFilesystemRules::nameOf(target) : QString();
    } catch (...) {
        co_return failure + errorDescription(std::current_exception());
    }
}

QCoro::Task<QString> ContextFilesystemService::readFile(QString path)
{
    const GatewayPointer convex = m_convex;
    if (!convex)
        co_return QStringLiteral("cat: %1: ").arg(path) + notConfigured;
    std::optional<ContextNodeResponse> node;
    try {
        node = co_await ConvexContext::getByPath(*convex, path);
    } catch (...) {
        co_return QStringLiteral("cat: %1: ").arg(path) + errorDescription(std::current_exception());
    }
    if (!node)
        co_return QStringLiteral("cat: %1: No such file or directory").arg(path);
    if (isDirectory(*node))
        co_return QStringLiteral("cat: %1: Is a directory").arg(path);
    // Only a node with no content value gives the placeholder; content that is set but empty is
    // returned as it is.
    co_return node->content.value_or(QStringLiteral("(empty file)"));
}

// Works in two steps: the backend picks at most searchLimit nodes under the root, then their text
// is split here and the lines holding the pattern are kept. The limit therefore counts nodes, not
// printed lines, and the pattern is plain text in the second step, not a regular expression.
QCoro::Task<QString> ContextFilesystemService::grep(QString pattern, std::optional<QString> path)
{
    const GatewayPointer convex = m_convex;
    if (!convex)
        co_return QStringLiteral("grep: ") + notConfigured;
    const QString root = path.value_or(QStringLiteral("/"));
    std::function<QCoro::Task<QList<ContextSearchResultResponse>>()> search = [convex, pattern, root]() {
        if (!convex)
            throw FolivoError(notConfigured);
        return ConvexContext::listByPrefix(*convex, pattern, root, searchLimit);
    };
    QList<ContextSearchResultResponse> results;
    try {
        results = co_await withTimeout<QList<ContextSearchResultResponse>>(readLimit, search);
    } catch (...) {
        co_return QStringLiteral("grep: ") + errorDescription(std::current_exception());
    }
    // The pair \r\n comes first so that it counts as one break: "a\r\nb" gives "a" and "b", with
    // no empty line between them.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines;
    for (const ContextSearchResultResponse &result : results) {
        if (!result.content)
            continue;
        for (const QString &line : result.content->split(lineBreak)) {
            // A node the search returned adds nothing when none of its single lines contains the
            // pattern.
            if (line.contains(pattern, Qt::CaseInsensitive))
                lines.append(result.path + u':' + line);
        }
    }
    co_return lines.join(u'\n');
}

// Walks the tree depth first with its own stack and lists each path before what lies beneath it.
// The starting path itself is not printed. If the first listing fails, the whole command fails.
QCoro::Task<QString> ContextFilesystemService::find(QString path, std::optional<QString> name)
{
    const GatewayPointer convex = m_convex;
    if (!convex)
        co_return QStringLiteral("find: ") + notConfigured;
    struct Pending
    {
        ContextNodeResponse node;
        int depth;
    };
    QList<Pending> stack;
    try {
        const QList<ContextNodeResponse> children = co_await childrenOf(convex, path);
        // Pushed in reverse because takeLast takes from the end: for children a, b the stack holds
        // b, a, so a and everything below it come out before b.
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            stack.append({*child, 1});
    } catch (...) {
        co_return QStringLiteral("find: %1: ").arg(path) + errorDescription(std::current_exception());
    }
    // A visited set and the depth and count limits keep a tree whose listings name their own directory again
    // from walking forever.
    QSet<QString> visited{path};
    QStringList found;
    // The limit counts matching paths, not visited ones, so a narrow name pattern can walk far
    // more than maxFindPaths nodes.
    while (!stack.isEmpty() && found.size() < maxFindPaths) {
        const Pending next = stack.takeLast();
        if (visited.contains(next.node.path))
            continue;
        visited.insert(next.node.path);
        // The name decides only what is printed; a directory that does not match is still searched
        // for matches inside.
        if (!name || ContextFilesystemRules::matchesGlob(ContextFilesystemRules::nameOf(next.node.path), *name))
            found.append(next.node.path);
        // Nodes at depth maxFindDepth are still listed but not opened. The starting directory's
        // children have depth 1.
        if (!isDirectory(next.node) || next.depth >= maxFindDepth)
            continue;
        QList<ContextNodeResponse> children;
        try {
            children = co_await childrenOf(convex, next.node.path);
        } catch (...) {
            continue; // that directory contributes no children
        }
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            stack.append({*child, next.depth + 1});
    }
    co_return found.join(u'\n');
}

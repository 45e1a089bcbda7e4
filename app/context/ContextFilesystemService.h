#pragma once

#include "app/agent/ContextShell.h"
#include "app/backend/GatewayPointer.h"
#include "app/context/ContextShellParser.h"

#include <QSet>

class ConvexService;

/// The read-only shell over the user's context nodes: carries out parsed commands against the backend and
/// returns what a terminal would print, error lines included. Never changes a node.
class ContextFilesystemService : public ContextShell
{
    Q_OBJECT

public:
    static constexpr qint64 listLimit = 100;
    static constexpr qint64 searchLimit = 10;
    static constexpr int maxFindDepth = 32;
    static constexpr int maxFindPaths = 1000;
    static constexpr std::chrono::seconds readLimit{10};

    using ContextShell::ContextShell;

    void setConvexService(ConvexService *service);
    ContextShellParser &shellParser() { return m_parser; }

    QCoro::Task<QString> run(QString commandLine) override;
    QCoro::Task<QString> execute(ShellCommand command);

private:
    QString changeDirectory(const QString &path);
    QCoro::Task<QString> listDirectory(std::optional<QString> path);
    QCoro::Task<QString> readFile(QString path);
    QCoro::Task<QString> grep(QString pattern, std::optional<QString> path);
    QCoro::Task<QString> find(QString path, std::optional<QString> name);

    GatewayPointer m_convex;
    ContextShellParser m_parser;
};

#pragma once

#include "KorvexCommandKit/CommandResultType.h"
#include "KorvexCommandKit/KorvexCommandContext.h"

#include <qcoro/qcorotask.h>

class CommandRegistry;
class NotificationCenter;

/// Runs the row the user picked and announces the outcome with the kit's notifications; never fails.
class CommandExecutor
{
public:
    explicit CommandExecutor(NotificationCenter &center);

    /// A command gets the context's selected text, browser tab and clipboard as parameters; a search result
    /// or recent item opens through appId + ".open".
    QCoro::Task<void> execute(CommandResultType row, const CommandRegistry &registry, KorvexCommandContext context);

    /// The context values a command row passes: those present, as strings.
    static QVariantMap contextParameters(const KorvexCommandContext &context);

private:
    QCoro::Task<void> runCommand(KorvexCommandDefinition command, const CommandRegistry &registry,
                                 KorvexCommandContext context);
    QCoro::Task<void> openItem(QString appId, QString itemId, QMap<QString, QString> metadata,
                               const CommandRegistry &registry, QString notification, QVariantMap userInfo);

    NotificationCenter &m_center;
};

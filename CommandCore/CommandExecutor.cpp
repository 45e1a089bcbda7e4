/*
 * Carries out a picked row through the registry and posts a notification with the outcome.
 * execute() sorts the row by kind: commands go to runCommand(), search results and recent items to
 * openItem(), and both wait for the provider before they post. A provider's exception ends in
 * these two methods and does not reach the caller. The registry and the notification center are
 * held by reference and must outlive the task.
 */
#include "CommandCore/CommandExecutor.h"

#include "CommandCore/CommandRegistry.h"
#include "KorvexCommandKit/KorvexNotifications.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"

namespace {
// Wraps each value in a variant, so the metadata travels as a nested QVariantMap.
QVariantMap stringMap(const QMap<QString, QString> &values)
{
    QVariantMap map;
    for (auto it = values.begin(); it != values.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}
} // namespace

CommandExecutor::CommandExecutor(NotificationCenter &center) : m_center(center)
{
}

QVariantMap CommandExecutor::contextParameters(const KorvexCommandContext &context)
{
    QVariantMap parameters;
    // An absent value leaves its key out, so a provider can tell "no selection" from an empty one.
    const auto add = [&parameters](const char *key, const std::optional<QString> &value) {
        if (value)
            parameters.insert(QLatin1String(key), *value);
    };
    add("selectedText", context.selectedText);
    add("browserUrl", context.browserUrl);
    add("browserTitle", context.browserTitle);
    add("clipboardText", context.clipboardText);
    return parameters;
}

QCoro::Task<void> CommandExecutor::execute(CommandResultType row, const CommandRegistry &registry,
                                           KorvexCommandContext context)
{
    // The row is a by-value parameter and so lives in the coroutine's frame; the pointers into it
    // stay valid across the awaits.
    if (const KorvexCommandDefinition *command = row.command()) {
        co_await runCommand(*command, registry, std::move(context));
    } else if (const KorvexSearchResult *result = row.searchResult()) {
        QVariantMap userInfo;
        userInfo.insert(QStringLiteral("result"), QVariant::fromValue(*result));
        co_await openItem(result->appId, result->id, result->metadata, registry,
                          KorvexNotifications::searchResultSelected, std::move(userInfo));
    } else if (const KorvexRecentItem *item = row.recentItem()) {
        QVariantMap userInfo;
        userInfo.insert(QStringLiteral("item"), QVariant::fromValue(*item));
        co_await openItem(item->appId, item->id, item->metadata, registry, KorvexNotifications::recentItemSelected,
                          std::move(userInfo));
    }
}

QCoro::Task<void> CommandExecutor::runCommand(KorvexCommandDefinition command, const CommandRegistry &registry,
                                              KorvexCommandContext context)
{
    KorvexCommandResult result;
    try {
        result = co_await registry.execute(command.id, contextParameters(context));
    } catch (...) {
        // A thrown error becomes a failed result, so listeners find "result" in both cases.
        result = KorvexCommandResult::failure(errorDescription(std::current_exception()));
    }
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("commandId"), command.id);
    userInfo.insert(QStringLiteral("result"), QVariant::fromValue(result));
    m_center.post(KorvexNotifications::commandExecuted, nullptr, userInfo);
}

QCoro::Task<void> CommandExecutor::openItem(QString appId, QString itemId, QMap<QString, QString> metadata,
                                            const CommandRegistry &registry, QString notification, QVariantMap userInfo)
{
    QVariantMap parameters;
    parameters.insert(QStringLiteral("itemId"), itemId);
    parameters.insert(QStringLiteral("metadata"), stringMap(metadata));
    try {
        // For appId "notes" this runs "notes.open". A key without a provider does not throw: the
        // registry returns a failed result, which is attached like any other.
        const KorvexCommandResult result = co_await registry.execute(appId + QStringLiteral(".open"), parameters);
        userInfo.insert(QStringLiteral("commandResult"), QVariant::fromValue(result));
    } catch (...) {
        // The provider's error is dropped: the notification then carries the item alone.
    }
    m_center.post(notification, nullptr, userInfo);
}

/*
 * Gives commands, search results and recent items one common face as rows of the command bar. Each
 * accessor visits the payload and picks the handler for the kind it holds; commands often need
 * their own, as they name their fields differently. Ids and hashes mark the kind, so equal raw ids
 * of different kinds stay apart.
 */
#include "KorvexCommandKit/CommandResultType.h"

namespace {
// Inherits from all the lambdas and merges their call operators into one overload set, from which
// std::visit picks by payload type.
template <typename... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
} // namespace

QString CommandResultType::id() const
{
    // The prefix separates kinds: contact 42 is "search:messages:42" as a search result and
    // "recent:messages:42" as a recent item.
    return std::visit(
        Overloaded{
            [](const KorvexCommandDefinition &command) { return QStringLiteral("cmd:") + command.id; },
            [](const KorvexSearchResult &result) {
                return QStringLiteral("search:") + result.appId + u':' + result.id;
            },
            [](const KorvexRecentItem &item) { return QStringLiteral("recent:") + item.appId + u':' + item.id; },
        },
        m_payload);
}

QString CommandResultType::title() const
{
    return std::visit(Overloaded{
                          [](const KorvexCommandDefinition &command) { return command.name; },
                          [](const auto &item) { return item.title; },
                      },
                      m_payload);
}

std::optional<QString> CommandResultType::subtitle() const
{
    // std::visit requires the same return type from all handlers, so the command's plain
    // description is wrapped in an optional.
    return std::visit(Overloaded{
                          [](const KorvexCommandDefinition &command) { return std::optional(command.description); },
                          [](const auto &item) { return item.subtitle; },
                      },
                      m_payload);
}

QString CommandResultType::iconName() const
{
    return std::visit([](const auto &payload) { return payload.iconName; }, m_payload);
}

std::optional<QString> CommandResultType::appId() const
{
    // A command's application is its id up to the first dot: "messages.send" gives "messages". An
    // id without a dot is returned whole.
    return std::visit(
        Overloaded{
            [](const KorvexCommandDefinition &command) { return std::optional(command.id.section(u'.', 0, 0)); },
            [](const auto &item) { return std::optional(item.appId); },
        },
        m_payload);
}

std::optional<KeyboardShortcut> CommandResultType::shortcut() const
{
    if (const KorvexCommandDefinition *definition = command())
        return definition->shortcut;
    return std::nullopt;
}

size_t qHash(const CommandResultType &row, size_t seed)
{
    // The leading 0, 1 or 2 mixes the kind into the hash. Only ids take part, so rows differing
    // just in title or subtitle hash alike.
    return std::visit(
        Overloaded{
            [seed](const KorvexCommandDefinition &command) { return qHashMulti(seed, 0, command.id); },
            [seed](const KorvexSearchResult &result) { return qHashMulti(seed, 1, result.id, result.appId); },
            [seed](const KorvexRecentItem &item) { return qHashMulti(seed, 2, item.id, item.appId); },
        },
        row.payload());
}

#pragma once

#include "KorvexCommandKit/KorvexCommandDefinition.h"
#include "KorvexCommandKit/KorvexRecentItem.h"
#include "KorvexCommandKit/KorvexSearchResult.h"

#include <variant>

/// One row of the command bar's result list: a command, a search result or a recent item.
class CommandResultType
{
public:
    using Payload = std::variant<KorvexCommandDefinition, KorvexSearchResult, KorvexRecentItem>;

    /// A command row without a command, for containers that need a value to start from.
    CommandResultType() = default;
    CommandResultType(KorvexCommandDefinition command) : m_payload(std::move(command)) {}
    CommandResultType(KorvexSearchResult result) : m_payload(std::move(result)) {}
    CommandResultType(KorvexRecentItem item) : m_payload(std::move(item)) {}

    const Payload &payload() const { return m_payload; }
    const KorvexCommandDefinition *command() const { return std::get_if<KorvexCommandDefinition>(&m_payload); }
    const KorvexSearchResult *searchResult() const { return std::get_if<KorvexSearchResult>(&m_payload); }
    const KorvexRecentItem *recentItem() const { return std::get_if<KorvexRecentItem>(&m_payload); }

    /// "cmd:", "search:" or "recent:" before the item, so the three kinds never share a row id.
    QString id() const;
    QString title() const;
    std::optional<QString> subtitle() const;
    QString iconName() const;
    /// For a command, the text of its id before the first "." (the whole id without one).
    std::optional<QString> appId() const;
    std::optional<KeyboardShortcut> shortcut() const;

    /// Same kind and equal payloads, by the payload's own rule.
    bool operator==(const CommandResultType &other) const { return m_payload == other.m_payload; }

private:
    Payload m_payload;
};

/// The kind's number first (0, 1, 2), then the payload's id, then an item's appId.
size_t qHash(const CommandResultType &row, size_t seed = 0);

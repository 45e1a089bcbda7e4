/*
 * Converts action types to text names and back by searching one table, so both directions agree.
 * Unlisted values fall back to other, as does "CreatedNote", since case counts.
 */
#include "CommandUI/ChatResponse.h"

#include <array>
#include <utility>

namespace {
using Type = ActionConfirmation::ActionType;

// A new enumerator needs a row here, or it would come out as "other".
constexpr std::array<std::pair<Type, const char *>, 5> rawNames{{
    {Type::createdNote, "createdNote"},
    {Type::savedLink, "savedLink"},
    {Type::openedApp, "openedApp"},
    {Type::searchedNotes, "searchedNotes"},
    {Type::other, "other"},
}};
} // namespace

QString ActionConfirmation::rawName(ActionType type)
{
    for (const auto &[candidate, name] : rawNames) {
        if (candidate == type)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("other");
}

ActionConfirmation::ActionType ActionConfirmation::typeFromRawName(const QString &name)
{
    for (const auto &[type, raw] : rawNames) {
        if (name == QLatin1String(raw))
            return type;
    }
    return ActionType::other;
}

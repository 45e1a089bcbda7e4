#pragma once

#include "KorvexCommandKit/KeyboardShortcut.h"

#include <QStringList>

#include <optional>

/// One command an application offers; its id is the application key, ".", and the command key.
struct KorvexCommandDefinition
{
    QString id;
    QString name;
    QString description;
    /// A symbol name for the row's icon.
    QString iconName;
    /// Extra words the fuzzy search matches.
    QStringList keywords;
    std::optional<KeyboardShortcut> shortcut;

    /// Definitions are the same command when their ids are equal, whatever else differs.
    bool operator==(const KorvexCommandDefinition &other) const { return id == other.id; }
};

inline size_t qHash(const KorvexCommandDefinition &definition, size_t seed = 0)
{
    return qHash(definition.id, seed);
}

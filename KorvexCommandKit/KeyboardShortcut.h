#pragma once

#include <QHashFunctions>
#include <QString>

#include <initializer_list>

/// A command's key combination inside its own application; shown for reference, never registered.
struct KeyboardShortcut
{
    /// Modifier keys as a set of bits.
    struct Modifiers
    {
        enum Member : qint64 { command = 1, option = 2, shift = 4, control = 8 };

        qint64 rawValue = 0;

        Modifiers() = default;
        explicit Modifiers(qint64 raw) : rawValue(raw) {}
        Modifiers(std::initializer_list<Member> members);

        bool contains(Member member) const { return (rawValue & member) == member; }
        Modifiers united(Modifiers other) const { return Modifiers(rawValue | other.rawValue); }
        bool operator==(const Modifiers &) const = default;
    };

    QString key;
    Modifiers modifiers;

    /// The modifiers' glyphs, always control, option, shift, command, then the key upper-cased.
    QString displayString() const;

    bool operator==(const KeyboardShortcut &) const = default;
};

size_t qHash(const KeyboardShortcut &shortcut, size_t seed = 0);

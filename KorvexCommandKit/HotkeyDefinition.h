#pragma once

#include <QHashFunctions>
#include <QString>

#include <initializer_list>
#include <optional>

/// One global key combination, independent of the library that registers it.
struct HotkeyDefinition
{
    /// The 29 keys a hotkey may use, in their declared order.
    enum class Key {
        space,
        return_,
        tab,
        a,
        b,
        c,
        d,
        e,
        f,
        g,
        h,
        i,
        j,
        k,
        l,
        m,
        n,
        o,
        p,
        q,
        r,
        s,
        t,
        u,
        v,
        w,
        x,
        y,
        z
    };

    /// Modifier keys as a set of bits, the raw values of KeyboardShortcut's, but a type of its own.
    struct Modifiers
    {
        enum Member : qint64 { command = 1, option = 2, shift = 4, control = 8 };

        qint64 rawValue = 0;

        Modifiers() = default;
        explicit Modifiers(qint64 raw) : rawValue(raw) {}
        Modifiers(std::initializer_list<Member> members);

        bool contains(Member member) const { return (rawValue & member) == member; }
        /// The Carbon event modifier mask of the members present; other bits add nothing.
        quint32 carbonFlags() const;
        bool operator==(const Modifiers &) const = default;
    };

    Key key = Key::space;
    Modifiers modifiers;

    /// "Space", "Return", "Tab", or the lower-case letter.
    static QString rawValue(Key key);
    /// Exactly one of the 29 raw values (case-sensitive, whole text); none otherwise.
    static std::optional<Key> keyFromRawValue(const QString &text);
    /// The key's virtual key code on an ANSI keyboard of the other desktop platform.
    static int keyCode(Key key);
    /// The Linux input (evdev) code of the same physical key; an X11 keycode is this plus 8.
    static int evdevCode(Key key);
    /// Control with space.
    static HotkeyDefinition controlSpace() { return {Key::space, Modifiers{Modifiers::control}}; }

    bool operator==(const HotkeyDefinition &) const = default;
};

size_t qHash(const HotkeyDefinition &definition, size_t seed = 0);

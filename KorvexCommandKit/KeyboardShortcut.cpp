#include "KorvexCommandKit/KeyboardShortcut.h"

#include <array>
#include <utility>

KeyboardShortcut::Modifiers::Modifiers(std::initializer_list<Member> members)
{
    for (Member member : members)
        rawValue |= member;
}

QString KeyboardShortcut::displayString() const
{
    // The glyphs follow the order the desktop menus print them in, not the order of the raw bits.
    static const std::array<std::pair<Modifiers::Member, char16_t>, 4> glyphs{{
        {Modifiers::control, u'\u2303'},
        {Modifiers::option, u'\u2325'},
        {Modifiers::shift, u'\u21E7'},
        {Modifiers::command, u'\u2318'},
    }};
    QString text;
    for (const auto &[member, glyph] : glyphs) {
        if (modifiers.contains(member))
            text += QChar(glyph);
    }
    return text + key.toUpper();
}

size_t qHash(const KeyboardShortcut &shortcut, size_t seed)
{
    return qHashMulti(seed, shortcut.key, shortcut.modifiers.rawValue);
}

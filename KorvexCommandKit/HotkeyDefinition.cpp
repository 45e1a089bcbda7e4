/*
 * Translates a hotkey between its enum key, its text form and two platforms' key codes, and turns
 * its modifiers into a Carbon mask. The key lookups share one constant table: rowOf finds a row by
 * the key's enum number, while keyFromRawValue searches the rows by text. The hash uses the same
 * two fields that equality compares, so equal definitions hash alike.
 */
#include "KorvexCommandKit/HotkeyDefinition.h"

#include <array>

namespace {
struct KeyRow
{
    HotkeyDefinition::Key key;
    const char *rawValue;
    int keyCode;
    int evdevCode;
};

using Key = HotkeyDefinition::Key;

// Rows must stand in the order of the Key enum, because rowOf uses the enum value as an index.
// Key::c is 5, so it reads the sixth row, "c".
constexpr std::array<KeyRow, 29> keyRows{{
    {Key::space, "Space", 49, 57}, {Key::return_, "Return", 36, 28},
    {Key::tab, "Tab", 48, 15},     {Key::a, "a", 0, 30},
    {Key::b, "b", 11, 48},         {Key::c, "c", 8, 46},
    {Key::d, "d", 2, 32},          {Key::e, "e", 14, 18},
    {Key::f, "f", 3, 33},          {Key::g, "g", 5, 34},
    {Key::h, "h", 4, 35},          {Key::i, "i", 34, 23},
    {Key::j, "j", 38, 36},         {Key::k, "k", 40, 37},
    {Key::l, "l", 37, 38},         {Key::m, "m", 46, 50},
    {Key::n, "n", 45, 49},         {Key::o, "o", 31, 24},
    {Key::p, "p", 35, 25},         {Key::q, "q", 12, 16},
    {Key::r, "r", 15, 19},         {Key::s, "s", 1, 31},
    {Key::t, "t", 17, 20},         {Key::u, "u", 32, 22},
    {Key::v, "v", 9, 47},          {Key::w, "w", 13, 17},
    {Key::x, "x", 7, 45},          {Key::y, "y", 16, 21},
    {Key::z, "z", 6, 44},
}};

const KeyRow &rowOf(Key key)
{
    return keyRows[static_cast<size_t>(key)];
}
} // namespace

HotkeyDefinition::Modifiers::Modifiers(std::initializer_list<Member> members)
{
    for (Member member : members)
        rawValue |= member;
}

quint32 HotkeyDefinition::Modifiers::carbonFlags() const
{
    // Control with shift, raw value 12, gives 0x1000 | 0x200 = 0x1200.
    quint32 flags = 0;
    if (contains(command))
        flags |= 0x100;
    if (contains(option))
        flags |= 0x800;
    if (contains(shift))
        flags |= 0x200;
    if (contains(control))
        flags |= 0x1000;
    return flags;
}

QString HotkeyDefinition::rawValue(Key key)
{
    return QString::fromLatin1(rowOf(key).rawValue);
}

std::optional<HotkeyDefinition::Key> HotkeyDefinition::keyFromRawValue(const QString &text)
{
    for (const KeyRow &row : keyRows) {
        if (text == QLatin1String(row.rawValue))
            return row.key;
    }
    return std::nullopt;
}

int HotkeyDefinition::keyCode(Key key)
{
    return rowOf(key).keyCode;
}

int HotkeyDefinition::evdevCode(Key key)
{
    return rowOf(key).evdevCode;
}

size_t qHash(const HotkeyDefinition &definition, size_t seed)
{
    return qHashMulti(seed, HotkeyDefinition::rawValue(definition.key), definition.modifiers.rawValue);
}

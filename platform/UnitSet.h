#pragma once

#include <QChar>
#include <QtGlobal>

/// A set of UTF-16 units, one bit each, made once from a test of a unit: a look-up in place of a chain of range
/// tests, whose branches mispredict in text that mixes scripts. For loops over every character of long texts.
class UnitSet
{
public:
    template <typename Test>
    explicit UnitSet(Test contains)
    {
        for (char32_t unit = 0; unit <= 0xFFFF; ++unit)
            m_bits[unit / 64] |= quint64(contains(QChar(char16_t(unit)))) << (unit % 64);
    }

    bool contains(QChar c) const { return (m_bits[c.unicode() / 64] >> (c.unicode() % 64)) & 1; }

private:
    quint64 m_bits[0x10000 / 64] = {};
};

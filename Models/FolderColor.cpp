/*
 * Answers all colour lookups from one constant table of enum value, raw text and RGB parts. A
 * colour finds its entry by using its enum value as the index, while a text is compared with the
 * entries in turn.
 */
#include "Models/FolderColor.h"

namespace {
struct ColorEntry
{
    FolderColor color;
    const char16_t *raw;
    double red, green, blue;
};

// The entries must stand in the enum's order without gaps, since entryOf does not check: indigo
// has the value 6 and so must be the seventh entry. This order is also the one allFolderColors
// returns.
constexpr ColorEntry entries[] = {
    {FolderColor::red, u"red", 0.95, 0.3, 0.35},        {FolderColor::orange, u"orange", 1.0, 0.62, 0.28},
    {FolderColor::yellow, u"yellow", 1.0, 0.85, 0.25},  {FolderColor::green, u"green", 0.3, 0.85, 0.4},
    {FolderColor::teal, u"teal", 0.25, 0.78, 0.75},     {FolderColor::blue, u"blue", 0.25, 0.55, 0.95},
    {FolderColor::indigo, u"indigo", 0.45, 0.4, 0.9},   {FolderColor::purple, u"purple", 0.7, 0.4, 0.9},
    {FolderColor::pink, u"pink", 0.95, 0.4, 0.55},      {FolderColor::brown, u"brown", 0.65, 0.5, 0.35},
};

const ColorEntry &entryOf(FolderColor color)
{
    return entries[int(color)];
}
} // namespace

const QList<FolderColor> &allFolderColors()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QList<FolderColor> all = [] {
        QList<FolderColor> list;
        for (const ColorEntry &entry : entries)
            list.append(entry.color);
        return list;
    }();
    return all;
}

QString rawValue(FolderColor color)
{
    return QString::fromUtf16(entryOf(color).raw);
}

std::optional<FolderColor> folderColorFromRawValue(const QString &text)
{
    for (const ColorEntry &entry : entries) {
        if (text == QStringView(entry.raw))
            return entry.color;
    }
    return std::nullopt;
}

QColor colorValue(FolderColor color)
{
    const ColorEntry &entry = entryOf(color);
    return QColor::fromRgbF(float(entry.red), float(entry.green), float(entry.blue));
}

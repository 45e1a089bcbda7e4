#include "app/context/Memory.h"

#include <array>

namespace {

constexpr std::array rawValues{u"style", u"topic", u"sources", u"project", u"pattern"};

} // namespace

QString rawValue(MemoryType type)
{
    return QString::fromUtf16(rawValues.at(static_cast<size_t>(type)));
}

std::optional<MemoryType> memoryTypeFromRaw(const QString &raw)
{
    for (size_t i = 0; i < rawValues.size(); ++i) {
        if (raw == QStringView(rawValues.at(i)))
            return static_cast<MemoryType>(i);
    }
    return std::nullopt;
}

QString UserContext::formattedSummary() const
{
    QStringList lines;
    if (!summary.isEmpty())
        lines.append(QStringLiteral("User Profile: ") + summary);
    if (!recentTopics.isEmpty())
        lines.append(QStringLiteral("Recent Topics: ") + recentTopics.join(QStringLiteral(", ")));
    if (writingStyle)
        lines.append(QStringLiteral("Writing Style: ") + *writingStyle);
    if (!activeProjects.isEmpty())
        lines.append(QStringLiteral("Active Projects: ") + activeProjects.join(QStringLiteral(", ")));
    return lines.join(u'\n');
}

QString documentIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

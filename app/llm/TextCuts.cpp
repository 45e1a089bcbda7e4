#include "app/llm/TextCuts.h"

#include "platform/Graphemes.h"

#include <algorithm>

namespace TextCuts {
QString first(const QString &text, qsizetype count)
{
    return text.first(Graphemes::advance(text, 0, std::max<qsizetype>(count, 0)));
}

QString last(const QString &text, qsizetype count)
{
    return text.sliced(Graphemes::retreat(text, text.size(), std::max<qsizetype>(count, 0)));
}

bool hasAtLeast(const QString &text, qsizetype count)
{
    // Stepping one character short of the count must stop before the end for another character to follow.
    return count <= 0 || Graphemes::advance(text, 0, count - 1) < text.size();
}
} // namespace TextCuts

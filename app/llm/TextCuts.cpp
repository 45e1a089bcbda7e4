#include "app/llm/TextCuts.h"

#include <QTextBoundaryFinder>

namespace {
/// The position `count` characters after the start, or -1 when the text is
/// shorter.
qsizetype forward(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype step = 0; step < count; ++step) {
        position = finder.toNextBoundary();
        if (position < 0)
            return -1;
    }
    return position;
}
} // namespace

namespace TextCuts {
QString first(const QString &text, qsizetype count)
{
    const qsizetype end = forward(text, count);
    return end < 0 ? text : text.first(end);
}

QString last(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype step = 0; step < count && position > 0; ++step)
        position = finder.toPreviousBoundary();
    return text.sliced(qMax<qsizetype>(position, 0));
}

bool hasAtLeast(const QString &text, qsizetype count)
{
    return count <= 0 || forward(text, count) >= 0;
}
} // namespace TextCuts

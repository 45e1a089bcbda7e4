#include "app/editor/BlockMarkIndex.h"

#include "Models/KVMLParser.h"

namespace {
/// Whether an occurrence of the mark overlaps the stretch, or holds its position when it is empty.
bool markTouches(const QString &text, TextRange stretch, QStringView mark)
{
    const qint64 from = std::max<qint64>(0, stretch.location - mark.size() + 1);
    const qint64 to = std::min<qint64>(text.size(), stretch.end() + mark.size() - 1);
    return from < to && QStringView(text).mid(from, to - from).contains(mark);
}

/// Whether the edit can change the pairing of the kind's marks: only by making or breaking one of them. When
/// every occurrence lies wholly before or after the edit, the pairing is the old one, moved.
bool editTouches(const MarkKind &kind, const QString &before, const TextEdit &edit, const QString &after)
{
    const TextRange inserted{edit.range.location, edit.replacement.size()};
    return markTouches(before, edit.range, kind.opening) || markTouches(before, edit.range, kind.closing)
        || markTouches(after, inserted, kind.opening) || markTouches(after, inserted, kind.closing);
}

/// A mark the edit did not touch, moved: it lies wholly before the edit, wholly after it, or around it.
TextRange moved(TextRange mark, const TextEdit &edit)
{
    const qint64 delta = edit.replacement.size() - edit.range.length;
    const qint64 start = mark.location < edit.range.location ? mark.location : mark.location + delta;
    const qint64 end = mark.end() <= edit.range.location ? mark.end() : mark.end() + delta;
    return {start, end - start};
}
} // namespace

BlockMarkIndex::BlockMarkIndex(const QString &text)
    : all(blockMarks(text))
{
}

void BlockMarkIndex::update(const QString &before, const TextEdit &edit, const QString &after)
{
    QList<BlockType> repaired;
    for (const MarkKind &kind : markKinds) {
        if (editTouches(kind, before, edit, after))
            repaired.append(kind.type);
    }
    QList<BlockMark> marks;
    marks.reserve(all.size());
    for (const BlockMark &mark : std::as_const(all)) {
        if (!repaired.contains(mark.type))
            marks.append({moved(mark.range, edit), mark.type});
    }
    for (const MarkKind &kind : markKinds) {
        if (!repaired.contains(kind.type))
            continue;
        for (const TextRange &range : pairedMarks(after, kind.opening, kind.closing))
            marks.append({range, kind.type});
    }
    if (!repaired.isEmpty())
        sortByStart(marks);
    all = marks;
}

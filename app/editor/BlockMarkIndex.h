#pragma once

#include "app/editor/BlockMarks.h"
#include "app/editor/TextEdit.h"

/// The block marks of the editor's text, kept from one edit to the next so that a keystroke does not search the
/// whole text for them: an edit away from every "$" and "`" only moves them, and one near such a character
/// pairs anew the marks of its kinds.
class BlockMarkIndex
{
public:
    /// The marks of the text.
    explicit BlockMarkIndex(const QString &text = {});
    /// Follows the edit that turned `before` into `after`.
    void update(const QString &before, const TextEdit &edit, const QString &after);
    /// Every mark of the text, as blockMarks gives them.
    const QList<BlockMark> &marks() const { return all; }

private:
    QList<BlockMark> all;
};

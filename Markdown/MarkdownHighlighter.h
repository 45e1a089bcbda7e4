#pragma once

#include "Models/TextRange.h"

#include <QList>
#include <QString>

namespace Markdown {

/// One run of the second markdown editor's highlighting: a font over a range, and for inline code a background.
struct HighlightSpan
{
    enum class Font { system, boldSystem, italicSystem, monospaced };

    TextRange range;
    Font font = Font::system;
    double pointSize = 0;
    /// Inline code is drawn on the quaternary label colour.
    bool codeBackground = false;

    friend bool operator==(const HighlightSpan &, const HighlightSpan &) = default;
};

/// The runs that style a text the host put in the editor, to be applied in order (a later run's font wins where
/// runs overlap; a background stays): the base font of size over the whole text, then headings ("#" to "######",
/// bold, size + 2 × (7 − level)), bold ("**…**", bold of size), italic ("*…*") and inline code ("`…`", monospaced
/// on the code background). None when highlighting is off.
QList<HighlightSpan> highlight(const QString &text, double size, bool enabled);

} // namespace Markdown

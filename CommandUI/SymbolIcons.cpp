/*
 * Draws named symbols as tinted pixmaps from SVG fragments held in a lookup table. A request finds
 * its fragment by name, wraps it in an svg element with a 24 by 24 view box and hands the result
 * on with the size, colour and device pixel ratio. The fragments hold shapes only, so the
 * coordinate system is set in one place and a new symbol needs just a new entry drawn in those
 * units.
 */
#include "CommandUI/SymbolIcons.h"

#include "Components/TintedSvg.h"

#include <QHash>

namespace {
/// 24-unit outlines; "currentColor" takes the requested colour.
const QHash<QString, QByteArray> &symbols()
{
    // Built on the first call and kept for the rest of the program, so later calls cost only a
    // lookup. Each fragment must be well-formed by itself and stay within 0 to 24 on both axes,
    // since the view box bounds the drawing. The ellipsis, for example, has dots of radius 2 at x
    // 5, 12 and 19, so it spans 3 to 21 and leaves 3 units free on either side. Details written as
    // white, such as the tick in the filled circle, do not name currentColor and so contrast with
    // the tinted ground.
    static const QHash<QString, QByteArray> shapes{
        {QStringLiteral("xmark"), R"(<path d="M6 6L18 18M18 6L6 18" stroke="currentColor" stroke-width="2.5"
            stroke-linecap="round" fill="none"/>)"},
        {QStringLiteral("checkmark"), R"(<path d="M5 12.5L10 17.5L19 7" stroke="currentColor" stroke-width="2.8"
            stroke-linecap="round" stroke-linejoin="round" fill="none"/>)"},
        {QStringLiteral("exclamationmark.triangle.fill"), R"(<path d="M12 2.5L22.5 20.5H1.5Z"
            fill="currentColor"/><path d="M12 9V14" stroke="white" stroke-width="2.2" stroke-linecap="round"/>
            <circle cx="12" cy="17.3" r="1.3" fill="white"/>)"},
        {QStringLiteral("chevron.down"), R"(<path d="M6 9L12 15L18 9" stroke="currentColor" stroke-width="2.5"
            stroke-linecap="round" stroke-linejoin="round" fill="none"/>)"},
        {QStringLiteral("clock.arrow.circlepath"), R"(<path d="M4.5 12A7.5 7.5 0 1 0 7 6.4" stroke="currentColor"
            stroke-width="2" fill="none" stroke-linecap="round"/><path d="M3 4.5V9H7.5" stroke="currentColor"
            stroke-width="2" fill="none" stroke-linecap="round" stroke-linejoin="round"/><path d="M12 8V12L15 14"
            stroke="currentColor" stroke-width="2" fill="none" stroke-linecap="round"/>)"},
        {QStringLiteral("xmark.circle.fill"), R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path
            d="M8.5 8.5L15.5 15.5M15.5 8.5L8.5 15.5" stroke="white" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("checkmark.circle.fill"), R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path
            d="M7.5 12.3L10.7 15.5L16.5 9" stroke="white" stroke-width="2.2" stroke-linecap="round"
            stroke-linejoin="round" fill="none"/>)"},
        {QStringLiteral("arrow.up.circle.fill"), R"(<circle cx="12" cy="12" r="10.5" fill="currentColor"/><path
            d="M12 17V7.5M7.8 11.5L12 7.3L16.2 11.5" stroke="white" stroke-width="2.2" stroke-linecap="round"
            stroke-linejoin="round" fill="none"/>)"},
        {QStringLiteral("ellipsis"), R"(<circle cx="5" cy="12" r="2" fill="currentColor"/><circle cx="12" cy="12"
            r="2" fill="currentColor"/><circle cx="19" cy="12" r="2" fill="currentColor"/>)"},
        {QStringLiteral("arrow.up"), R"(<path d="M12 19V5M6 11L12 5L18 11" stroke="currentColor" stroke-width="2.5"
            stroke-linecap="round" stroke-linejoin="round" fill="none"/>)"},
        {QStringLiteral("eye"), R"(<path d="M1.5 12C4 7.2 7.8 4.8 12 4.8S20 7.2 22.5 12C20 16.8 16.2 19.2 12 19.2S4 16.8
            1.5 12Z" stroke="currentColor" stroke-width="2" fill="none" stroke-linejoin="round"/><circle cx="12"
            cy="12" r="3.6" fill="currentColor"/>)"},
        {QStringLiteral("pencil"), R"(<path d="M4 20L5 15.5L15.5 5L19 8.5L8.5 19Z" stroke="currentColor"
            stroke-width="2" fill="none" stroke-linejoin="round"/><path d="M13.2 7.3L16.7 10.8" stroke="currentColor"
            stroke-width="2"/>)"},
        {QStringLiteral("person.badge.key"), R"(<circle cx="9" cy="7" r="3.6" stroke="currentColor"
            stroke-width="2" fill="none"/><path d="M2.5 20.5C2.5 16.2 5.4 13.5 9 13.5C10.6 13.5 11.9 13.9 12.9 14.7"
            stroke="currentColor" stroke-width="2" fill="none" stroke-linecap="round"/><circle cx="17.5" cy="14.5"
            r="2.7" stroke="currentColor" stroke-width="2" fill="none"/><path d="M17.5 17.2V22M17.5 20.2H19.8"
            stroke="currentColor" stroke-width="2" stroke-linecap="round" fill="none"/>)"},
        {QStringLiteral("person.2"), R"(<circle cx="9" cy="8" r="3.6" stroke="currentColor" stroke-width="1.2"
            fill="none"/><path d="M2.5 19.5C2.5 16 5.3 13.6 9 13.6S15.5 16 15.5 19.5Z" stroke="currentColor"
            stroke-width="1.2" fill="none" stroke-linejoin="round"/><circle cx="16.5" cy="7.2" r="3" stroke="currentColor"
            stroke-width="1.2" fill="none"/><path d="M17.6 12.7C20.1 13.1 21.8 15.1 21.8 17.8H17.6" stroke="currentColor"
            stroke-width="1.2" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)"},
    };
    // Must stay a reference to one hash: the lookup compares iterators from two separate calls,
    // which is valid only within the same container.
    return shapes;
}
} // namespace

namespace SymbolIcons {
QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal devicePixelRatio)
{
    // Names match whole and case-sensitively: "arrow.up" does not find "arrow.up.circle.fill", and
    // "Xmark" finds nothing.
    const auto shape = symbols().constFind(name);
    if (shape == symbols().constEnd())
        return {};
    // Stroke widths scale with the size: at 12 logical pixels one unit is half a pixel, so the 2.5
    // wide stroke of "xmark" comes out 1.25 logical pixels wide.
    return tintedSvgPixmap(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)" + *shape + "</svg>", size,
                           colour, devicePixelRatio);
}
} // namespace SymbolIcons

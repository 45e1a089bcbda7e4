/*
 * Turns SVG outlines into pixmaps and icons of one colour. shape() supplies the outline, pixmap()
 * renders it and uses the result as a mask for the colour, and both icon() functions build on
 * pixmap(). spinner() is separate and draws its arc directly. The colour is fixed in the pixels,
 * so callers have to ask for a new picture when their palette changes.
 */
#include "app/transcripts/views/TranscriptIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
// The outlines share a 24 by 24 view box, so they scale alike to a requested size. They name no
// colour and render in SVG's default black; only their coverage matters to pixmap(). A new symbol
// needs a case here, or its picture stays transparent.
QByteArray shape(TranscriptIcons::Symbol symbol)
{
    switch (symbol) {
    case TranscriptIcons::Symbol::microphone:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="8" y="2" width="8" height="13" rx="4"/><path d="M5 11a7 7 0 0 0 14 0h-2a5 5 0 0 1-10 0z"/><rect x="11" y="18" width="2" height="4"/></svg>)";
    case TranscriptIcons::Symbol::stop:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="5" y="5" width="14" height="14" rx="2"/></svg>)";
    case TranscriptIcons::Symbol::more:
        // The even-odd rule turns the inner sub-paths into holes: the three dots are cut out of
        // the disc and show what lies behind the icon.
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zM7 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm5 0a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm5 0a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3z"/></svg>)";
    case TranscriptIcons::Symbol::processed:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-1.2 13.6 6.4-6.4-1.4-1.4-5 5-2.4-2.4-1.4 1.4z"/></svg>)";
    case TranscriptIcons::Symbol::unchosen:
        // A disc of radius 10 with a hole of radius 8 leaves a ring 2 units thick, about 1.8
        // pixels when drawn at size 22.
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2a8 8 0 1 0 0 16 8 8 0 0 0 0-16z"/></svg>)";
    case TranscriptIcons::Symbol::summary:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M6 2h9l5 5v13a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2zm0 2v16h12V8h-4V4z"/><rect x="8" y="11" width="8" height="1.6"/><rect x="8" y="14.2" width="8" height="1.6"/><rect x="8" y="17.4" width="5" height="1.6"/></svg>)";
    case TranscriptIcons::Symbol::notes:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M4 4h16a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2zm0 2v12h16V6z"/><circle cx="7" cy="9" r="1.2"/><circle cx="7" cy="12" r="1.2"/><circle cx="7" cy="15" r="1.2"/><rect x="10" y="8.2" width="7" height="1.6"/><rect x="10" y="11.2" width="7" height="1.6"/><rect x="10" y="14.2" width="5" height="1.6"/></svg>)";
    case TranscriptIcons::Symbol::sparkles:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M10 2l1.8 5.2L17 9l-5.2 1.8L10 16l-1.8-5.2L3 9l5.2-1.8z"/><path d="M18 13l.9 2.1 2.1.9-2.1.9-.9 2.1-.9-2.1-2.1-.9 2.1-.9z"/><path d="M5 16l.6 1.4 1.4.6-1.4.6L5 20l-.6-1.4L3 18l1.4-.6z"/></svg>)";
    case TranscriptIcons::Symbol::calendar:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M7 2h2v2h6V2h2v2h2a2 2 0 0 1 2 2v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2zM5 9v10h14V9z"/></svg>)";
    case TranscriptIcons::Symbol::clock:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2a8 8 0 1 0 0 16 8 8 0 0 0 0-16zm-1 3h2v4.6l3.2 3.2-1.4 1.4-3.8-3.8z"/></svg>)";
    case TranscriptIcons::Symbol::waveform:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="1.6" y="10" width="1.2" height="4" rx="0.6"/><rect x="4.6" y="7" width="1.2" height="10" rx="0.6"/><rect x="7.6" y="3" width="1.2" height="18" rx="0.6"/><rect x="10.6" y="8" width="1.2" height="8" rx="0.6"/><rect x="13.6" y="5" width="1.2" height="14" rx="0.6"/><rect x="16.6" y="9" width="1.2" height="6" rx="0.6"/><rect x="19.6" y="7.5" width="1.2" height="9" rx="0.6"/><rect x="22.2" y="10.5" width="1.2" height="3" rx="0.6"/></svg>)";
    case TranscriptIcons::Symbol::pencil:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M16.6 2.6a2 2 0 0 1 2.8 0l2 2a2 2 0 0 1 0 2.8L9 19.8 3 21l1.2-6zm-.1 3.3-9.9 9.9 1.6 1.6 9.9-9.9zM5.8 17.3l-.5 1.4 1.4-.5z"/></svg>)";
    case TranscriptIcons::Symbol::replace:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 4a8 8 0 0 1 7.4 5H22l-3.6 4.5L14.8 9h2.4A6 6 0 0 0 6.3 9.9L4.6 8.9A8 8 0 0 1 12 4z"/><path d="M12 20a8 8 0 0 1-7.4-5H2l3.6-4.5L9.2 15H6.8a6 6 0 0 0 10.9.9l1.7 1A8 8 0 0 1 12 20z"/></svg>)";
    case TranscriptIcons::Symbol::trash:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M9 2h6l1 2h5v2H3V4h5zM5 7h14l-1.2 13a2 2 0 0 1-2 2H8.2a2 2 0 0 1-2-2zm2.2 2 1 11h7.6l1-11z"/><rect x="9.2" y="10" width="1.6" height="8"/><rect x="13.2" y="10" width="1.6" height="8"/></svg>)";
    }
    return {};
}
} // namespace

namespace TranscriptIcons {
// Renders the outline first and recolours it afterwards, so one SVG serves any colour without
// editing its text.
QPixmap pixmap(Symbol symbol, const QColor &color, int size)
{
    QSvgRenderer renderer(shape(symbol));
    QPixmap result(size, size);
    // A new QPixmap has undefined content. It must be cleared, as leftover opaque pixels would
    // count as part of the shape in the recolouring below.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    renderer.render(&painter);
    // SourceIn keeps the fill only where the shape was drawn, multiplied by the alpha there: an
    // edge pixel covered by half gets half the colour's alpha, an empty one stays empty. A
    // translucent colour therefore gives a translucent symbol. This has to follow render().
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QIcon icon(Symbol symbol, const QColor &color)
{
    QIcon result;
    // Several sizes, because QIcon scales a pixmap down but not up; a request above 48 gets the
    // picture of 48.
    for (int size : {16, 32, 48})
        result.addPixmap(pixmap(symbol, color, size));
    return result;
}

// Stop and processed keep their fixed colours in light and dark palettes alike; the other symbols
// follow the button text.
QIcon icon(Symbol symbol, const QPalette &palette)
{
    switch (symbol) {
    case Symbol::stop:
        return icon(symbol, QColor(0xff, 0x3b, 0x30));
    case Symbol::processed:
        return icon(symbol, QColor(0x34, 0xc7, 0x59));
    default:
        break;
    }
    return icon(symbol, palette.color(QPalette::ButtonText));
}

// The arc covers 270 degrees and leaves a quarter open. At angle 0 it runs from three o'clock
// counter-clockwise to six o'clock, with the gap at the lower right; at angle 90 it starts at six
// o'clock and the gap is at the lower left. Rising angles thus turn it clockwise.
QPixmap spinner(const QColor &color, int size, int angle)
{
    QPixmap result(size, size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the size, but at least 1.5 so that small rings stay visible: size 16 gives 2,
    // size 8 gives 1.5 instead of 1.
    const qreal width = qMax(1.5, size / 8.0);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // The pen is centred on the arc's line, so half its width plus one free pixel keeps the stroke
    // inside: size 16 gives an inset of 2 and a box 12 wide.
    const qreal inset = width / 2 + 1;
    // Qt counts arcs in sixteenths of a degree, counter-clockwise: the gap turns clockwise.
    painter.drawArc(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), -angle * 16, 270 * 16);
    return result;
}
} // namespace TranscriptIcons

#include "app/transcripts/views/TranscriptIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
QByteArray shape(TranscriptIcons::Symbol symbol)
{
    switch (symbol) {
    case TranscriptIcons::Symbol::microphone:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="8" y="2" width="8" height="13" rx="4"/><path d="M5 11a7 7 0 0 0 14 0h-2a5 5 0 0 1-10 0z"/><rect x="11" y="18" width="2" height="4"/></svg>)";
    case TranscriptIcons::Symbol::stop:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="5" y="5" width="14" height="14" rx="2"/></svg>)";
    case TranscriptIcons::Symbol::more:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zM7 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm5 0a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm5 0a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3z"/></svg>)";
    case TranscriptIcons::Symbol::processed:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-1.2 13.6 6.4-6.4-1.4-1.4-5 5-2.4-2.4-1.4 1.4z"/></svg>)";
    case TranscriptIcons::Symbol::unchosen:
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
    }
    return {};
}
} // namespace

namespace TranscriptIcons {
QPixmap pixmap(Symbol symbol, const QColor &color, int size)
{
    QSvgRenderer renderer(shape(symbol));
    QPixmap result(size, size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    renderer.render(&painter);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QIcon icon(Symbol symbol, const QColor &color)
{
    QIcon result;
    for (int size : {16, 32, 48})
        result.addPixmap(pixmap(symbol, color, size));
    return result;
}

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
} // namespace TranscriptIcons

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
    }
    return {};
}
} // namespace

namespace TranscriptIcons {
QIcon icon(Symbol symbol, const QColor &color)
{
    QSvgRenderer renderer(shape(symbol));
    QIcon result;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QIcon icon(Symbol symbol, const QPalette &palette)
{
    switch (symbol) {
    case Symbol::stop:
        return icon(symbol, QColor(0xff, 0x3b, 0x30));
    case Symbol::processed:
        return icon(symbol, QColor(0x34, 0xc7, 0x59));
    case Symbol::microphone:
    case Symbol::more:
        break;
    }
    return icon(symbol, palette.color(QPalette::ButtonText));
}
} // namespace TranscriptIcons

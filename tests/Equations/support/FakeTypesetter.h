#pragma once

#include "Equations/TexTypesetter.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QRect>

#include <algorithm>
#include <cstdlib>

/// A typesetter that records the requests and answers only when a test tells it to.
class FakeTypesetter : public TexTypesetter
{
public:
    void typeset(const TexRequest &request) override { requests.append(request); }

    /// Reports the result for each style the TeX was asked in (inline when it was not asked), as the helper would.
    void answer(const QString &tex, const TexResult &result)
    {
        bool answered = false;
        for (const bool display : {false, true}) {
            if (requests.contains(TexRequest{tex, display})) {
                Q_EMIT finished({tex, display}, result);
                answered = true;
            }
        }
        if (!answered)
            Q_EMIT finished({tex, false}, result);
    }
    void answerSvg(const QString &tex, const QString &svg) { answer(tex, {TexResult::Outcome::typeset, svg}); }
    /// How many requests for the TeX were made.
    qsizetype requestsFor(const QString &tex) const
    {
        return std::count_if(requests.cbegin(), requests.cend(), [&](const TexRequest &r) { return r.tex == tex; });
    }

    QList<TexRequest> requests;
};

/// An SVG as the helper writes it: a view box of the given units (1000 to the em) filled with "currentColor".
inline QString solidSvg(int widthUnits, int heightUnits)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -750 %1 %2\">"
                          "<g fill=\"currentColor\" stroke=\"currentColor\">"
                          "<rect x=\"0\" y=\"-750\" width=\"%1\" height=\"%2\"/></g></svg>")
        .arg(widthUnits)
        .arg(heightUnits);
}

/// A light palette (black text on white) and a dark one (white text on near black).
inline QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

/// The smallest rectangle, in the image's pixels, holding every pixel that is more than a quarter opaque.
inline QRect inkBounds(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > 64)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

/// Whether every pixel more than a quarter opaque has the colour's hue (red, green and blue within the tolerance once
/// un-premultiplied), and there is at least one.
inline bool inkIsOnly(const QImage &image, const QColor &color, int tolerance = 40)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    bool any = false;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) <= 64)
                continue;
            any = true;
            if (std::abs(qRed(pixel) - color.red()) > tolerance || std::abs(qGreen(pixel) - color.green()) > tolerance
                || std::abs(qBlue(pixel) - color.blue()) > tolerance)
                return false;
        }
    }
    return any;
}

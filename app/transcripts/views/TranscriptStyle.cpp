/*
 * Derives the fonts and colours of the transcript views from the caller's base font and palette,
 * and builds labels and rows from them. Nothing is kept between calls except two compiled
 * patterns, so a colour taken earlier does not change with the palette. Labels and rows come back
 * without a parent and belong to the caller until it adds them to a layout of its own.
 */
#include "app/transcripts/views/TranscriptStyle.h"

#include "Components/KorvexTokens.h"
#include "Models/TranscriptData.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/TranscriptIcons.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTextLayout>

namespace {
/// The caption after its symbol, the symbol as tall as the text.
QHBoxLayout *labelled(TranscriptIcons::Symbol symbol, const QString &text, const QFont &font, const QColor &color)
{
    QLabel *words = TranscriptStyle::secondaryLabel(text, font);
    auto *picture = new QLabel;
    // The height comes from the label's own metrics, so its font must be set first. The pixmap
    // keeps this colour, while the words follow the palette.
    picture->setPixmap(TranscriptIcons::pixmap(symbol, color, words->fontMetrics().height()));
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(picture);
    row->addWidget(words);
    return row;
}
} // namespace

namespace TranscriptStyle {
QFont caption(const QFont &base)
{
    return korvexScaledFont(base, 0.85);
}

QFont subheadline(const QFont &base, QFont::Weight weight)
{
    return korvexScaledFont(base, 0.92, weight);
}

QFont headline(const QFont &base)
{
    return korvexScaledFont(base, 1.0, QFont::DemiBold);
}

QFont title2(const QFont &base)
{
    return korvexScaledFont(base, 1.3, QFont::DemiBold);
}

QColor primary(const QPalette &palette, qreal opacity)
{
    QColor color = palette.color(QPalette::Text);
    // Multiplies the alpha instead of replacing it: a text colour at 0.8 with an opacity of 0.5
    // ends at 0.4.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiary(const QPalette &palette)
{
    QColor color = secondary(palette);
    color.setAlphaF(color.alphaF() * 0.6);
    return color;
}

bool isDark(const QPalette &palette)
{
    // Lightness is the mean of the largest and smallest channel: a window of 43, 43, 46 gives 44
    // and is dark, while a grey of exactly 128 counts as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QLabel *label(const QString &text, const QFont &font)
{
    auto *result = new QLabel(text);
    result->setFont(font);
    return result;
}

QLabel *secondaryLabel(const QString &text, const QFont &font)
{
    QLabel *result = label(text, font);
    result->setForegroundRole(QPalette::PlaceholderText);
    return result;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color)
{
    QLabel *result = label(text, font);
    QPalette colours = result->palette();
    // A label draws with WindowText by default. Roles set here stay fixed when the application's
    // palette changes.
    colours.setColor(QPalette::WindowText, color);
    colours.setColor(QPalette::Text, color);
    result->setPalette(colours);
    return result;
}

QString recordedAtText(const QDateTime &at)
{
    // Takes the commas and spaces around the weekday with it: "dddd, MMMM d, yyyy" becomes "MMMM
    // d, yyyy", then "MMM d, yyyy". The Unicode option lets the pattern match no-break spaces too.
    static const QRegularExpression weekday(QStringLiteral("[,\\s]*dddd[,\\s]*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.replace(weekday, QString()).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.replace(seconds, QString());
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), dateFormat) + QStringLiteral(", ") + locale.toString(local.time(), timeFormat);
}

QString elidedToLines(const QString &text, const QFont &font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString result;
    for (int shown = 0; shown < lines; ++shown) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so it must be set before the start and length
        // are read.
        line.setLineWidth(width);
        const QString piece = text.mid(line.textStart(), line.textLength());
        if (shown == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            // Elides all the remaining text, not just this line: the line alone already fits the
            // width and would get no ellipsis. Line breaks in the rest become spaces.
            const QString rest = text.mid(line.textStart()).simplified();
            result += QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Pieces are joined without line breaks, so the result shows as several lines only where
        // it is wrapped again.
        result += piece;
    }
    layout.endLayout();
    return result;
}

QHBoxLayout *headerRow(const TranscriptData &transcript, const QFont &base, const QPalette &palette)
{
    const QFont font = caption(base);
    const QColor color = secondary(palette);
    auto *row = new QHBoxLayout;
    row->addLayout(labelled(TranscriptIcons::Symbol::calendar, recordedAtText(transcript.recordedAt), font, color));
    row->addStretch();
    row->addLayout(labelled(TranscriptIcons::Symbol::clock, durationText(transcript.duration), font, color));
    return row;
}
} // namespace TranscriptStyle

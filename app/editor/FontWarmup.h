#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QPalette>
#include <QString>

/// Makes the font engines that an opened document's text needs before the first open: the editor's families in
/// each style and size its markdown takes, the hidden syntax's, and the fallback fonts for accents, CJK and emoji,
/// whose creation (font matching, faces read) would otherwise fall on the first text laid out. It lays out and
/// draws a small styled sample, one paragraph per turn of the event loop, so that no turn holds the window long,
/// and keeps the fonts it used so that their engines stay cached. Main thread.
class FontWarmup : public QObject
{
    Q_OBJECT

public:
    /// Starts on a later turn of the event loop, with the font and palette of the editor's text.
    FontWarmup(const QFont &font, const QPalette &palette, QObject *parent = nullptr);

    /// The markdown sample, its paragraphs apart by blank lines.
    static const QString &sample();

Q_SIGNALS:
    /// Every paragraph of the sample was laid out and drawn.
    void finished();

private:
    /// Lays out and draws the next paragraph; finishes after the last.
    void warmNext();

    QFont m_font;
    QPalette m_palette;
    qsizetype m_next = 0;
    /// The fonts of the sample's formats, whose engines the font cache keeps while they live.
    QHash<QString, QFont> m_fonts;
};

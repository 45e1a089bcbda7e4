/*
 * Holds the wording and arithmetic of the transcript views as plain functions without shared
 * state. The two time formatters share wholeSeconds, so both cut fractions the same way. The
 * option functions keep the selection valid and turn it into the model's instruction, and the last
 * one lays out the body text.
 */
#include "app/transcripts/TranscriptTexts.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {
/// Whole seconds cut toward zero; non-finite values give 0 and values beyond the 64-bit range its end.
qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // The limit lies just below 2^63 (about 9.223e18), because casting a double outside the qint64
    // range is undefined.
    constexpr double limit = 9.2e18;
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (seconds <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(seconds));
}
} // namespace

QString elapsedText(double seconds)
{
    // 125.9 gives 125 whole seconds and reads "2:05"; -3 is raised to 0 and reads "0:00".
    const qint64 whole = std::max<qint64>(wholeSeconds(seconds), 0);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString durationText(double seconds)
{
    const qint64 whole = wholeSeconds(seconds);
    if (whole < 60)
        return QStringLiteral("%1s").arg(whole);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

int wordCount(const QString &text)
{
    return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

QSet<TranscriptProcessingOption> toggledOptions(QSet<TranscriptProcessingOption> selection,
                                               TranscriptProcessingOption option)
{
    if (option == TranscriptProcessingOption::sortItOut) {
        const bool wasSelected = selection.contains(option);
        // Clearing first drops the other options, so pressing the row twice leaves an empty
        // selection.
        selection.clear();
        if (!wasSelected)
            selection.insert(option);
        return selection;
    }
    selection.remove(TranscriptProcessingOption::sortItOut);
    // remove() returns false when the option was not selected, which makes this pair of lines a
    // toggle.
    if (!selection.remove(option))
        selection.insert(option);
    return selection;
}

QString processingInstruction(const QSet<TranscriptProcessingOption> &options)
{
    QStringList instructions;
    if (options.contains(TranscriptProcessingOption::summarize))
        instructions.append(QStringLiteral("Create a concise summary of the key points"));
    if (options.contains(TranscriptProcessingOption::turnIntoNotes))
        instructions.append(QStringLiteral("Convert into structured notes with bullet points and headings"));
    return instructions.join(QStringLiteral(". Also "));
}

QString bodyWithTranscriptBlock(const QString &body, const QString &processedText)
{
    // An empty body gets no separator, so the text then starts with the heading.
    QString result = body;
    if (!body.isEmpty())
        result += QStringLiteral("\n\n---\n\n");
    return result + QStringLiteral("## Transcript\n\n") + processedText;
}

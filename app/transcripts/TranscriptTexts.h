#pragma once

#include "Models/TranscriptProcessingOption.h"

#include <QSet>
#include <QString>

/// The elapsed time of a running recording, "m:ss": whole seconds (cut toward zero) as minutes and two-digit
/// seconds, minutes not capped (3600 s is "60:00"). Negative or non-finite values read as 0:00.
QString elapsedText(double seconds);

/// The length of a transcript: whole seconds (cut toward zero), "45s" under a minute, else "2m 5s" (no hours, no
/// padding). A value that is not finite shows "0s"; one beyond the 64-bit range is held at its end.
QString durationText(double seconds);

/// The words of a transcript: the runs of characters without a space (U+0020). Line breaks and tabs do not
/// separate words; several spaces count once.
int wordCount(const QString &text);

/// The selection after pressing an option's row: "Sort it Out" stands alone, the other two combine freely.
QSet<TranscriptProcessingOption> toggledOptions(QSet<TranscriptProcessingOption> selection,
                                               TranscriptProcessingOption option);

/// The instruction sent to the language model for the options: the summary's, then the notes', joined with
/// ". Also "; empty when neither is chosen.
QString processingInstruction(const QSet<TranscriptProcessingOption> &options);

/// The body with the processed text appended: the body, a "---" separator when the body is not empty, the
/// heading "## Transcript" and the text unchanged.
QString bodyWithTranscriptBlock(const QString &body, const QString &processedText);

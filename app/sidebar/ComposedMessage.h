#pragma once

#include "Models/TranscriptData.h"
#include "app/sidebar/Mentions.h"

#include <QList>
#include <QString>

#include <optional>

/// The one text the composer hands the agent: a block naming every mentioned document, a block holding the
/// focused document's transcript, then the typed text, each present only when it has something to carry.
namespace ComposedMessage {
/// The typed text without any "@transcript" marker, trimmed of spaces and tabs when one was removed.
struct Typed
{
    QString text;
    bool referencesTranscript = false;
};
Typed withoutTranscriptMarker(const QString &typed);

/// "---\nReferenced Documents:\n", three lines per document (id, title, hint), "---\n".
QString documentsBlock(const QList<MentionedDocument> &documents);
/// "---\nReferenced Transcript (recorded <date>, duration: <whole seconds>s):\n<text>\n---\n"; the date in the
/// locale's numeric date and short time.
QString transcriptBlock(const TranscriptData &transcript);
/// The duration in whole seconds, the fraction dropped; 0 for a duration that is not a finite number, the
/// nearest bound beyond the 64-bit range.
QString wholeSeconds(double duration);
/// The documents block, the transcript block and the text, the blocks only when there are documents or a
/// transcript.
QString compose(const QString &text, const QList<MentionedDocument> &documents,
                const std::optional<TranscriptData> &transcript);
/// The transcript kept at the path; none when the file is missing, unreadable or not a transcript.
std::optional<TranscriptData> readTranscript(const QString &path);
} // namespace ComposedMessage

#pragma once

#include <QStringList>

/// What writes cut short by a crash or a power cut left in this installation's folders.
namespace InterruptedWrites {
/// Removes the temporaries of interrupted writes: in the documents folder those of body files and transcripts
/// ("<id>.md", "<id>.transcript.json"; the folder is the user's, so nothing else there and nothing below it), and
/// every one in and below the data folder, the cache folder and the last-resort copies' places. Call it at start,
/// before anything writes there. Gives the files removed.
QStringList removeLeftovers();
} // namespace InterruptedWrites

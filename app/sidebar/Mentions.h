#pragma once

#include "Models/Document.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// A document referenced in the next message, as it was when it was picked.
struct MentionedDocument
{
    QUuid id;
    QString title;

    friend bool operator==(const MentionedDocument &, const MentionedDocument &) = default;
};

/// The rules of @-mentions in the composer: the trailing @-word (letters, digits and white space of any script
/// after the last "@", up to the end) opens the picker and is what a pick replaces.
namespace Mentions {
/// What follows the "@" of the trailing @-word; none when the text does not end in one.
std::optional<QString> search(const QString &text);
/// The text without its trailing @-word; the text itself when it has none.
QString withoutTrailingMention(const QString &text);

/// The picker's documents for a search: the first ten of the library when the search is empty, else the first
/// ten whose title or folder path contains the search, case ignored, in library order.
QList<Document *> filteredDocuments(const QString &search, const QList<Document *> &documents);
/// Whether the picker offers the transcript for the search: when the search is empty or a part of the word
/// "transcript", case ignored.
bool showsTranscriptOption(const QString &search);
/// Where the voice transcript of a document is kept: the id and ".transcript.json" in the Documents folder.
QString transcriptPath(const QUuid &documentId);
} // namespace Mentions

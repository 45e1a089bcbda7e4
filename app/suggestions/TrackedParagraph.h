#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// A range of a document counted in user-perceived characters (not UTF-16 units).
struct CharacterRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    friend bool operator==(const CharacterRange &, const CharacterRange &) = default;
};

/// One paragraph of the document being written that is long enough to be worth a fact-check, and whether
/// it has been screened already.
struct TrackedParagraph
{
    /// Position among the non-blank paragraphs of the document, from 0; short paragraphs count too.
    qsizetype index = 0;
    /// The paragraph trimmed of whitespace and line breaks at both ends.
    QString content;
    /// Hash of `content`; the paragraph's key. Stable only for the run of the program.
    size_t contentHash = 0;
    /// Where the untrimmed paragraph stands, in user-perceived characters.
    CharacterRange range;
    bool hasBeenChecked = false;
    /// When it was last marked checked.
    std::optional<QDateTime> lastCheckedAt = {};

    friend bool operator==(const TrackedParagraph &, const TrackedParagraph &) = default;
};

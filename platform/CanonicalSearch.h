#pragma once

#include <QList>
#include <QString>

#include <optional>

/// The one search for a passage in a document's text, used wherever an edit is anchored on text it quotes
/// (proposing an agent edit, accepting it, placing it in the editor): case-sensitive, canonically equivalent
/// sequences matching (both sides compared composed, NFC), and a match begins and ends on boundaries of
/// user-perceived characters. Positions are UTF-16 indices of the text searched.
namespace CanonicalSearch {
/// A stretch of the searched text.
struct Match
{
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    friend bool operator==(const Match &, const Match &) = default;
};

/// The first occurrence of the needle starting at or after `from`; none for an empty needle or none found.
std::optional<Match> find(const QString &text, const QString &needle, qsizetype from = 0);
/// Every occurrence, taken from the start without overlapping; empty for an empty needle.
QList<Match> findAll(const QString &text, const QString &needle);
/// Whether the two texts are canonically equivalent.
bool equivalent(const QString &a, const QString &b);
} // namespace CanonicalSearch

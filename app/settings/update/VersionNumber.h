#pragma once

#include <QString>

#include <optional>

/// A release's version: three numbered parts and, when known, a build number that decides between equal parts.
struct VersionNumber
{
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    std::optional<qint64> build;

    bool operator==(const VersionNumber &) const = default;

    /// Reads "2.1", "2.1.3", " 2.1.3 " (blanks and tabs trimmed); a missing or non-numeric third piece is 0,
    /// pieces after the third are ignored. Nothing for fewer than two pieces or a non-numeric first or second.
    /// The result never has a build.
    static std::optional<VersionNumber> parse(const QString &text);

    /// The running build's version from its version text and build text: 1.0.0 when the text is invalid, the
    /// build only when the build text is a whole number.
    static VersionNumber current(const QString &versionText, const QString &buildText);

    /// Whether this release is newer than `installed`: by major, minor and patch as numbers; with all three equal
    /// only when both builds are known and this one's is greater.
    bool isNewerThan(const VersionNumber &installed) const;
};

/// A whole decimal number: an optional sign, then digits only, within 64 bits; nothing otherwise.
std::optional<qint64> wholeNumber(const QString &text);

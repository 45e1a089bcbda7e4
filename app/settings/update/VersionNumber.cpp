/*
 * Turns version texts into numbers and orders the results. Parsing rests on wholeNumber, which
 * refuses a text outright instead of reading the valid start of it, and the comparison goes from
 * the major part down to the build.
 */
#include "app/settings/update/VersionNumber.h"

#include <QStringList>

namespace {

bool isTrimmedAway(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isTrimmedAway(text[from]))
        ++from;
    while (to > from && isTrimmedAway(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

} // namespace

std::optional<qint64> wholeNumber(const QString &text)
{
    const qsizetype digitsFrom = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    // ASCII digits only: "1a", "1 " and digits of other scripts all end here.
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    // Only digits and a sign are left by now, so this fails just for values beyond 64 bits, such
    // as 9223372036854775808.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<VersionNumber> VersionNumber::parse(const QString &text)
{
    // Empty pieces are kept: "2.1." gives 2.1.0, while "2..1" gives nothing because its minor
    // piece is empty.
    const QStringList pieces = trimmedBlanks(text).split(u'.');
    if (pieces.size() < 2)
        return std::nullopt;
    const auto major = wholeNumber(pieces[0]);
    const auto minor = wholeNumber(pieces[1]);
    if (!major || !minor)
        return std::nullopt;
    const auto patch = pieces.size() > 2 ? wholeNumber(pieces[2]) : std::nullopt;
    return VersionNumber{*major, *minor, patch.value_or(0), std::nullopt};
}

VersionNumber VersionNumber::current(const QString &versionText, const QString &buildText)
{
    VersionNumber version = parse(versionText).value_or(VersionNumber{1, 0, 0, std::nullopt});
    version.build = wholeNumber(buildText);
    return version;
}

bool VersionNumber::isNewerThan(const VersionNumber &installed) const
{
    if (major != installed.major)
        return major > installed.major;
    if (minor != installed.minor)
        return minor > installed.minor;
    if (patch != installed.patch)
        return patch > installed.patch;
    // With equal parts, build 5 is newer than build 4, but not newer than an unknown build.
    return build && installed.build && *build > *installed.build;
}

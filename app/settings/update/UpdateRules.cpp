/*
 * Holds the update's decisions that need neither network nor stored state: the wording of an HTTP
 * failure, the test for an HTTPS address, the byte limit of an archive and the check of an
 * unpacked release against the offer and the running version. Results, refusals included, come
 * back as return values.
 */
#include "app/settings/update/UpdateRules.h"

#include "platform/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace UpdateRules {

namespace {

constexpr qsizetype bodyPrefixCharacters = 200;

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The result must be a QString, not auto: decode() returns a lazy object, and the conversion
    // that sets the error flag runs only on this assignment.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString httpStatusMessage(int status, const QUrl &address, const QByteArray &body)
{
    const QString where = address.isEmpty() ? QStringLiteral("nil") : address.toString(QUrl::FullyEncoded);
    const auto text = strictUtf8(body);
    // The whole body is decoded before it is cut, so one bad byte far beyond the prefix still
    // gives "(non-utf8)".
    const QString prefix =
        text ? text->left(Graphemes::advance(*text, 0, bodyPrefixCharacters)) : QStringLiteral("(non-utf8)");
    return QStringLiteral("HTTP %1 from %2: %3").arg(QString::number(status), where, prefix);
}

bool isHttpsAddress(const QUrl &address)
{
    return address.isValid() && address.scheme() == u"https" && !address.host().isEmpty();
}

qint64 archiveByteLimit(const UpdateManifest &manifest)
{
    // The feed can lower the limit but not raise it; a negative size counts as none given.
    if (manifest.fileSize && *manifest.fileSize >= 0)
        return std::min(*manifest.fileSize, maximumArchiveBytes);
    return maximumArchiveBytes;
}

std::optional<InstallInfo> InstallInfo::decode(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!kind.isString() || !version.isString())
        return std::nullopt;
    InstallInfo info{kind.toString(), version.toString(), std::nullopt};
    // The build may be a number or text; any other type leaves it empty without failing the
    // record.
    if (build.isDouble())
        info.build = qint64(build.toDouble());
    else if (build.isString())
        info.build = wholeNumber(build.toString());
    return info;
}

QByteArray InstallInfo::encode() const
{
    QJsonObject object{{QStringLiteral("kind"), kind}, {QStringLiteral("version"), version}};
    if (build)
        object.insert(QStringLiteral("build"), double(*build));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

VersionNumber InstallInfo::versionNumber() const
{
    VersionNumber number = VersionNumber::parse(version).value_or(VersionNumber{});
    number.build = build;
    return number;
}

// Returns the reason to refuse the release, or a null string when there is none.
QString unpackedReleaseProblem(const InstallInfo &unpacked, const QString &offeredVersion,
                               std::optional<qint64> offeredBuild, const VersionNumber &running)
{
    if (unpacked.kind != u"self-contained")
        return QStringLiteral("the archive is not a self-contained install");
    // An offer with build 42 refuses an archive that has no build; an offer without a build
    // compares the version text alone.
    if (unpacked.version != offeredVersion || (offeredBuild && unpacked.build != offeredBuild))
        return QStringLiteral("the archive holds version %1, not %2").arg(unpacked.version, offeredVersion);
    // The text is parsed here again because versionNumber() hides a failed parse behind a default
    // VersionNumber.
    if (!VersionNumber::parse(unpacked.version) || !unpacked.versionNumber().isNewerThan(running))
        return QStringLiteral("the archive's version %1 is not newer than the installed one").arg(unpacked.version);
    return {};
}

} // namespace UpdateRules

/*
 * Converts between the feed's JSON and UpdateManifest. Decoding goes from a size check through
 * parsing to one typed read per key, and the first problem throws through fail(), so a caller gets
 * either a complete record or an UpdateError. Only JSON types are checked here: a negative
 * fileSize decodes normally and is dealt with by UpdateRules::archiveByteLimit().
 */
#include "app/settings/update/UpdateManifest.h"

#include "app/settings/update/UpdateError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw UpdateError(QStringLiteral("Failed to decode update manifest: ") + reason);
}

QJsonValue present(const QJsonObject &object, const QString &key)
{
    // A missing key already reads as Undefined, so turning Null into Undefined as well leaves the
    // readers a single test for absence.
    const QJsonValue value = object.value(key);
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (value.isUndefined())
        return std::nullopt;
    // Optional covers absence only: "releaseNotes": null gives no value, but "releaseNotes": 5
    // fails the whole document.
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

QString requiredText(const QJsonObject &object, const QString &key)
{
    const auto text = optionalText(object, key);
    // An empty string counts as present, so "version": "" passes.
    if (!text)
        fail(QStringLiteral("\"%1\" is missing").arg(key));
    return *text;
}

// A JSON number that is a whole 64-bit value. Beyond 2^53 a double loses digits, so such numbers are read
// only as far as the double holds them exactly; build numbers and sizes stay far below.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (value.isUndefined())
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || std::abs(number) > 9007199254740992.0)
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    return static_cast<qint64>(number);
}

} // namespace

UpdateManifest UpdateManifest::decode(const QByteArray &json)
{
    // Exactly 65536 bytes still pass.
    if (json.size() > maximumBytes)
        fail(QStringLiteral("the document is larger than 64 KiB"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(parseError.errorString());
    // A top-level array is valid JSON and gets past the parse check, so it has to be refused
    // separately.
    if (!document.isObject())
        fail(QStringLiteral("the document is not a JSON object"));
    const QJsonObject object = document.object();
    UpdateManifest manifest;
    manifest.version = requiredText(object, QStringLiteral("version"));
    manifest.build = optionalInteger(object, QStringLiteral("build"));
    manifest.downloadURL = requiredText(object, QStringLiteral("downloadURL"));
    manifest.sha256 = requiredText(object, QStringLiteral("sha256"));
    manifest.ed25519Signature = optionalText(object, QStringLiteral("ed25519Signature"));
    manifest.releaseNotes = optionalText(object, QStringLiteral("releaseNotes"));
    manifest.minimumSystemVersion = optionalText(object, QStringLiteral("minimumSystemVersion"));
    manifest.fileSize = optionalInteger(object, QStringLiteral("fileSize"));
    return manifest;
}

QByteArray UpdateManifest::encode() const
{
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("downloadURL"), downloadURL},
                       {QStringLiteral("sha256"), sha256}};
    // Written as a double, the form optionalInteger() reads back; whole numbers up to 2^53 survive
    // the round trip unchanged.
    if (build)
        object.insert(QStringLiteral("build"), double(*build));
    if (ed25519Signature)
        object.insert(QStringLiteral("ed25519Signature"), *ed25519Signature);
    if (releaseNotes)
        object.insert(QStringLiteral("releaseNotes"), *releaseNotes);
    if (minimumSystemVersion)
        object.insert(QStringLiteral("minimumSystemVersion"), *minimumSystemVersion);
    if (fileSize)
        object.insert(QStringLiteral("fileSize"), double(*fileSize));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

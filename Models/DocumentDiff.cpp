/*
 * Converts a proposed edit to and from a JSON object. Reading goes through small helpers that
 * return none for unusable values, and fromJson() gathers all fields before deciding, so one bad
 * required field rejects the whole object and no partly filled diff is ever returned.
 */
#include "Models/DocumentDiff.h"

#include "platform/Uuid.h"

namespace {
std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
    // A missing key yields an undefined value, which is not a string either, so missing and
    // wrongly typed keys end the same way. An empty string is accepted.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QUuid> uuidAt(const QJsonObject &object, const QString &key)
{
    const std::optional<QString> text = stringAt(object, key);
    if (!text)
        return std::nullopt;
    return Uuid::parse(*text);
}
} // namespace

DocumentDiff::DocumentDiff(QUuid id, QUuid documentId, QString documentTitle, QString originalText,
                           QString modifiedText, QString explanation, bool replacesWholeDocument)
    : id(id)
    , documentId(documentId)
    , documentTitle(std::move(documentTitle))
    , originalText(std::move(originalText))
    , modifiedText(std::move(modifiedText))
    , explanation(std::move(explanation))
    , replacesWholeDocument(replacesWholeDocument)
{
}

QJsonObject DocumentDiff::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), Uuid::text(id)},
        {QStringLiteral("documentId"), Uuid::text(documentId)},
        {QStringLiteral("documentTitle"), documentTitle},
        {QStringLiteral("originalText"), originalText},
        {QStringLiteral("modifiedText"), modifiedText},
        {QStringLiteral("explanation"), explanation},
    };
    // Written only when true; fromJson() reads the missing key as false, so both states survive a
    // round trip.
    if (replacesWholeDocument)
        object.insert(QStringLiteral("replacesWholeDocument"), true);
    return object;
}

std::optional<DocumentDiff> DocumentDiff::fromJson(const QJsonObject &object)
{
    const std::optional<QUuid> id = uuidAt(object, QStringLiteral("id"));
    const std::optional<QUuid> documentId = uuidAt(object, QStringLiteral("documentId"));
    const std::optional<QString> documentTitle = stringAt(object, QStringLiteral("documentTitle"));
    const std::optional<QString> originalText = stringAt(object, QStringLiteral("originalText"));
    const std::optional<QString> modifiedText = stringAt(object, QStringLiteral("modifiedText"));
    const std::optional<QString> explanation = stringAt(object, QStringLiteral("explanation"));
    // Kept as a raw value to tell a missing key from a wrong type: undefined is allowed, while
    // null, a number or a string makes the whole object invalid.
    const QJsonValue whole = object.value(QStringLiteral("replacesWholeDocument"));
    if (!id || !documentId || !documentTitle || !originalText || !modifiedText || !explanation
        || !(whole.isUndefined() || whole.isBool()))
        return std::nullopt;
    // The default applies when the key was missing; otherwise the value is known to be a boolean
    // here.
    return DocumentDiff(*id, *documentId, *documentTitle, *originalText, *modifiedText, *explanation,
                        whole.toBool(false));
}

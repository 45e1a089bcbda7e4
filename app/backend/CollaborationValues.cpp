/*
 * Converts the sharing records to and from the backend's JSON and derives the initials shown for a
 * person. Writing puts required fields in directly and passes optional ones through insertPresent;
 * reading goes through JsonFields, then checks enumeration texts and converts dates. Both
 * directions take the enumeration spellings from rawText, so a value is written and recognised by
 * the same text. The fromJson methods fill their structs by position, so their order must follow
 * the field order in the header.
 */
#include "app/backend/CollaborationValues.h"

#include "app/backend/JsonFields.h"
#include "platform/Graphemes.h"

#include <type_traits>

namespace {
/// The first `count` user-perceived characters of the text (the whole text when it is shorter).
QString leadingCharacters(const QString &text, int count)
{
    // Cuts at a boundary between user-perceived characters, so an emoji made of several UTF-16
    // units is not split.
    return text.first(Graphemes::advance(text, 0, count));
}

/// Initials of a name: the first characters of its first two words when it has two or more words (only
/// U+0020 separates them), otherwise its first two characters; upper-cased.
QString nameInitials(const QString &name)
{
    // Empty parts are skipped, so repeated spaces add no words: "mary  ann lee" has three words
    // and gives "MA", while "mary" alone gives "MA" from its first two characters.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return (leadingCharacters(words.at(0), 1) + leadingCharacters(words.at(1), 1)).toUpper();
    return leadingCharacters(name, 2).toUpper();
}
} // namespace

// documentPermissionFromText searches this list, so a permission left out here could be written
// but not read back.
QList<DocumentPermission> allDocumentPermissions()
{
    return {DocumentPermission::read, DocumentPermission::write, DocumentPermission::manage};
}

// The switch has no default, which lets compilers warn about an unhandled enumerator. The empty
// text after it is reached only by a value outside the enumeration.
QString rawText(DocumentPermission permission)
{
    switch (permission) {
    case DocumentPermission::read:
        return QStringLiteral("read");
    case DocumentPermission::write:
        return QStringLiteral("write");
    case DocumentPermission::manage:
        return QStringLiteral("manage");
    }
    return {};
}

QString rawText(CollaboratorStatus status)
{
    switch (status) {
    case CollaboratorStatus::pending:
        return QStringLiteral("pending");
    case CollaboratorStatus::accepted:
        return QStringLiteral("accepted");
    case CollaboratorStatus::declined:
        return QStringLiteral("declined");
    }
    return {};
}

// Compares against rawText instead of keeping a second table: "write" fails on read and matches
// the second entry, while "Write" matches none.
std::optional<DocumentPermission> documentPermissionFromText(const QString &text)
{
    for (DocumentPermission permission : allDocumentPermissions()) {
        if (rawText(permission) == text)
            return permission;
    }
    return std::nullopt;
}

std::optional<CollaboratorStatus> collaboratorStatusFromText(const QString &text)
{
    // Written out here, so a new status must be added to this list as well as to rawText.
    for (CollaboratorStatus status :
         {CollaboratorStatus::pending, CollaboratorStatus::accepted, CollaboratorStatus::declined}) {
        if (rawText(status) == text)
            return status;
    }
    return std::nullopt;
}

QString Collaborator::initials() const
{
    // An empty display name is treated like an absent one: an email beginning with "kim" gives
    // "KI".
    if (!displayName || displayName->isEmpty())
        return leadingCharacters(email, 2).toUpper();
    return nameInitials(*displayName);
}

QString CollaboratorPresence::initials() const
{
    return nameInitials(displayName);
}

namespace {
// failToDecode throws, so the dereference below is reached only with a value. The record name goes
// into the message, as in "Collaborator.permission is not read, write or manage".
DocumentPermission permissionOf(const QString &text, const char *record)
{
    const std::optional<DocumentPermission> permission = documentPermissionFromText(text);
    if (!permission)
        failToDecode(QStringLiteral("%1.permission is not read, write or manage").arg(QLatin1String(record)));
    return *permission;
}

// Only an absent text gives none. A text that is present but unknown still fails the decoding, so
// it cannot pass for "no permission given".
std::optional<DocumentPermission> optionalPermissionOf(const std::optional<QString> &text, const char *record)
{
    if (!text)
        return std::nullopt;
    return permissionOf(*text, record);
}

CollaboratorStatus statusOf(const QString &text, const char *record)
{
    const std::optional<CollaboratorStatus> status = collaboratorStatusFromText(text);
    if (!status)
        failToDecode(QStringLiteral("%1.status is not pending, accepted or declined").arg(QLatin1String(record)));
    return *status;
}

std::optional<QDateTime> optionalDate(const std::optional<double> &milliseconds)
{
    if (!milliseconds)
        return std::nullopt;
    return backendDate(*milliseconds);
}

// JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53, far beyond present
// dates. One second after the start of 1970 becomes 1000; backendDate turns such numbers back when
// reading.
QJsonValue milliseconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch());
}

/// Adds the field when it is present; an absent optional field is left out.
template <typename T>
void insertPresent(QJsonObject &json, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    // Dates and permissions have no JSON form of their own and are converted first; texts,
    // integers and flags go in as they are. The branch is chosen at compile time, so only the one
    // that fits T has to compile.
    if constexpr (std::is_same_v<T, QDateTime>)
        json.insert(QLatin1String(key), milliseconds(*value));
    else if constexpr (std::is_same_v<T, DocumentPermission>)
        json.insert(QLatin1String(key), rawText(*value));
    else
        json.insert(QLatin1String(key), *value);
}
} // namespace

QJsonObject SharedDocumentInfo::toJson() const
{
    QJsonObject json{{QStringLiteral("documentId"), documentId},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("collaboratorCount"), collaboratorCount},
                     {QStringLiteral("updatedAt"), milliseconds(updatedAt)}};
    insertPresent(json, "ownerName", ownerName);
    insertPresent(json, "permission", permission);
    return json;
}

// Neighbouring fields such as documentId and title are both texts, so swapping two lines here
// would still compile and silently mix them up.
SharedDocumentInfo SharedDocumentInfo::fromJson(const QJsonValue &json)
{
    static const char record[] = "SharedDocumentInfo";
    const JsonFields f(json, record);
    return {f.required<QString>("documentId"),
            f.required<QString>("title"),
            f.optional<QString>("ownerName"),
            optionalPermissionOf(f.optional<QString>("permission"), record),
            f.required<qint64>("collaboratorCount"),
            backendDate(f.required<double>("updatedAt"))};
}

// All fields are required, so every key is written each time.
QJsonObject ShareInvitation::toJson() const
{
    return {{QStringLiteral("documentId"), documentId},
            {QStringLiteral("documentTitle"), documentTitle},
            {QStringLiteral("ownerName"), ownerName},
            {QStringLiteral("permission"), rawText(permission)},
            {QStringLiteral("invitedAt"), milliseconds(invitedAt)}};
}

ShareInvitation ShareInvitation::fromJson(const QJsonValue &json)
{
    static const char record[] = "ShareInvitation";
    const JsonFields f(json, record);
    return {f.required<QString>("documentId"), f.required<QString>("documentTitle"), f.required<QString>("ownerName"),
            permissionOf(f.required<QString>("permission"), record), backendDate(f.required<double>("invitedAt"))};
}

QJsonObject Collaborator::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("permission"), rawText(permission)},
                     {QStringLiteral("status"), rawText(status)},
                     {QStringLiteral("invitedAt"), milliseconds(invitedAt)}};
    insertPresent(json, "displayName", displayName);
    insertPresent(json, "acceptedAt", acceptedAt);
    return json;
}

// Permission and status are read as texts first and then checked; acceptedAt is read as a number
// and becomes a date only when present.
Collaborator Collaborator::fromJson(const QJsonValue &json)
{
    static const char record[] = "Collaborator";
    const JsonFields f(json, record);
    return {f.required<QString>("id"),
            f.required<QString>("email"),
            f.optional<QString>("displayName"),
            permissionOf(f.required<QString>("permission"), record),
            statusOf(f.required<QString>("status"), record),
            backendDate(f.required<double>("invitedAt")),
            optionalDate(f.optional<double>("acceptedAt"))};
}

// Presence decides, not the value: a cursor at 0 and isTyping set to false are both written.
QJsonObject CollaboratorPresence::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("displayName"), displayName},
                     {QStringLiteral("color"), color}};
    insertPresent(json, "cursorPosition", cursorPosition);
    insertPresent(json, "selectionStart", selectionStart);
    insertPresent(json, "selectionEnd", selectionEnd);
    insertPresent(json, "isTyping", isTyping);
    return json;
}

// The optional fields are read independently, so a selection start without an end is accepted as
// it stands.
CollaboratorPresence CollaboratorPresence::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "CollaboratorPresence");
    return {f.required<QString>("id"),
            f.required<QString>("displayName"),
            f.required<QString>("color"),
            f.optional<qint64>("cursorPosition"),
            f.optional<qint64>("selectionStart"),
            f.optional<qint64>("selectionEnd"),
            f.optional<bool>("isTyping")};
}

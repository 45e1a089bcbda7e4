/*
 * Decodes document records from the backend's JSON and converts a shared document into the
 * application's form. Each fromJson reads its fields by key through JsonFields and fills the
 * struct by position. Texts that many documents have in common pass through a small per-thread
 * store first, so that equal ones share one buffer.
 */
#include "app/backend/DocumentResponses.h"

#include "app/backend/JsonFields.h"

#include <QSet>

namespace {
/// How many of the texts last seen a thread keeps to give again.
constexpr qsizetype repeatsKept = 64;

/// The text as an earlier record of this thread held it, when one had the same: the records of a list repeat their
/// owner and folders, and each would otherwise keep a copy of its own.
QString repeated(const QString &text)
{
    // One set for each thread, so no lock is needed.
    thread_local QSet<QString> seen;
    if (text.isEmpty())
        return text;
    // The copy returned shares the stored string's buffer, and the caller's own duplicate can be
    // freed.
    if (const auto found = seen.constFind(text); found != seen.cend())
        return *found;
    // Bounds the set: with 64 texts held, a 65th different one empties it and becomes its only
    // entry. Strings given out earlier stay valid, since each holds its own reference to its
    // buffer.
    if (seen.size() >= repeatsKept)
        seen.clear();
    seen.insert(text);
    return text;
}

std::optional<QString> repeated(const std::optional<QString> &text)
{
    return text ? std::optional(repeated(*text)) : std::nullopt;
}
} // namespace

DocumentResponse DocumentResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "DocumentResponse");
    // The values must stand in the order of the struct's members: createdAt and updatedAt are both
    // doubles, so swapping them would still compile.
    return {f.required<QString>("_id"),
            f.optional<QString>("swiftDataId"),
            repeated(f.required<QString>("userId")),
            f.required<QString>("title"),
            f.required<QString>("content"),
            repeated(f.required<QString>("folderPath")),
            repeated(f.optional<QString>("folderId")),
            f.required<qint64>("version"),
            f.optional<QString>("context"),
            f.optional<double>("deletedAt"),
            f.required<double>("createdAt"),
            f.required<double>("updatedAt"),
            f.optional<bool>("suggestionsDisabled")};
}

DocumentContentUpdate DocumentContentUpdate::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "DocumentContentUpdate");
    return {f.required<QString>("content"), f.required<qint64>("version"), f.required<double>("updatedAt")};
}

SharedDocumentContentResponse SharedDocumentContentResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "SharedDocumentContentResponse");
    return {f.optional<QString>("id"),         f.required<QString>("title"),
            f.required<QString>("content"),    f.optional<QString>("folderPath"),
            f.optional<QString>("context"),    f.required<qint64>("version"),
            f.required<double>("createdAt"),   f.required<double>("updatedAt"),
            f.required<QString>("ownerId")};
}

SharedDocumentContent SharedDocumentContent::from(const SharedDocumentContentResponse &response,
                                                  const QString &requestedId)
{
    // Only an absent folder path becomes "/"; one that is present but empty stays empty.
    return {response.id.value_or(requestedId),
            response.title,
            response.content,
            response.folderPath.value_or(QStringLiteral("/")),
            response.context,
            response.version,
            backendDate(response.createdAt),
            backendDate(response.updatedAt),
            response.ownerId};
}

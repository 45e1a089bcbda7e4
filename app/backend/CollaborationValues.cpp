#include "app/backend/CollaborationValues.h"

#include "platform/Graphemes.h"

namespace {
/// The first `count` user-perceived characters of the text (the whole text when it is shorter).
QString leadingCharacters(const QString &text, int count)
{
    return text.first(Graphemes::advance(text, 0, count));
}

/// Initials of a name: the first characters of its first two words when it has two or more words (only
/// U+0020 separates them), otherwise its first two characters; upper-cased.
QString nameInitials(const QString &name)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return (leadingCharacters(words.at(0), 1) + leadingCharacters(words.at(1), 1)).toUpper();
    return leadingCharacters(name, 2).toUpper();
}
} // namespace

QList<DocumentPermission> allDocumentPermissions()
{
    return {DocumentPermission::read, DocumentPermission::write, DocumentPermission::manage};
}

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
    for (CollaboratorStatus status :
         {CollaboratorStatus::pending, CollaboratorStatus::accepted, CollaboratorStatus::declined}) {
        if (rawText(status) == text)
            return status;
    }
    return std::nullopt;
}

QString Collaborator::initials() const
{
    if (!displayName || displayName->isEmpty())
        return leadingCharacters(email, 2).toUpper();
    return nameInitials(*displayName);
}

QString CollaboratorPresence::initials() const
{
    return nameInitials(displayName);
}

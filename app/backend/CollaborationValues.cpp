#include "app/backend/CollaborationValues.h"

std::optional<DocumentPermission> documentPermissionFromText(const QString &text)
{
    if (text == QLatin1String("read"))
        return DocumentPermission::read;
    if (text == QLatin1String("write"))
        return DocumentPermission::write;
    if (text == QLatin1String("manage"))
        return DocumentPermission::manage;
    return std::nullopt;
}

CollaboratorStatus collaboratorStatusFromText(const QString &text)
{
    if (text == QLatin1String("accepted"))
        return CollaboratorStatus::accepted;
    if (text == QLatin1String("declined"))
        return CollaboratorStatus::declined;
    return CollaboratorStatus::pending;
}

#pragma once

#include <QString>
#include <QUuid>

/// The UUID that a signed-in user's local records carry as userId: the first 16 bytes of the SHA-256 of
/// the user id text's UTF-8, marked as version 5 with the RFC 4122 variant. Equal texts give equal ids.
QUuid deterministicUUID(const QString &from);

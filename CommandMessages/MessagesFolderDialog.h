#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

/// Shows a folder-only open dialog over the application, starting in startFolder, that asks for the folder of
/// the Messages chat database; the chosen folder, or none when the user cancels. The dialog runs without an
/// event loop of its own.
QCoro::Task<std::optional<QString>> chooseMessagesFolder(QString startFolder);

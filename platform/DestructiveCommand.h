#pragma once

class QObject;

/// The mark of a destructive command (delete, remove, decline) on a menu's action, which the application's style
/// draws in the destructive colour. Kept here so that every view's menu can mark its commands.
namespace DestructiveCommand {
/// Marks the action as a destructive command.
void mark(QObject *action);
/// Whether the action is marked; false for none.
bool isMarked(const QObject *action);
} // namespace DestructiveCommand

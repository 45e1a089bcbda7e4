/*
 * The mark is a dynamic property on the action itself; an unmarked action yields an invalid
 * QVariant, which reads as false.
 */
#include "platform/DestructiveCommand.h"

#include <QObject>
#include <QVariant>

namespace {
const char *const destructiveProperty = "folivoDestructive";
} // namespace

void DestructiveCommand::mark(QObject *action)
{
    action->setProperty(destructiveProperty, true);
}

bool DestructiveCommand::isMarked(const QObject *action)
{
    return action && action->property(destructiveProperty).toBool();
}

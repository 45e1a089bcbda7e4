#pragma once

#include "app/transcripts/TranscriptAction.h"

#include <QSet>
#include <QString>

/// What the "Transcript Processing" cards show beside the actions' own titles: the summary of a choice and the
/// theme icons of the kinds and the chips.
namespace TranscriptCardTexts {
/// The titles of the chosen actions in declaration order, joined by ", "; "No actions configured" for none.
QString summary(const QSet<TranscriptAction> &chosen);
/// The theme icon of a kind's card.
QString iconName(TranscriptContextType context);
/// The theme icon of an action's chip.
QString chipIconName(TranscriptAction action);
} // namespace TranscriptCardTexts

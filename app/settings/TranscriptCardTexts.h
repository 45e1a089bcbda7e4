#pragma once

#include "app/transcripts/TranscriptAction.h"

#include <QSet>
#include <QString>

/// What the "Transcript Processing" cards show beside the actions' own titles: the summary of a choice and the
/// symbol of each kind.
namespace TranscriptCardTexts {
/// The titles of the chosen actions in declaration order, joined by ", "; "No actions configured" for none.
QString summary(const QSet<TranscriptAction> &chosen);
/// The symbol of a kind's card: "person.3", "book" or "lightbulb".
QString iconName(TranscriptContextType context);
} // namespace TranscriptCardTexts

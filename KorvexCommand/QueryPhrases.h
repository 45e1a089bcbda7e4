#pragma once

#include <QString>

/// The phrase tests that decide what a request needs: each lower-cases the query and looks for any of its
/// phrases as a substring (inside longer words too; the apostrophes are ASCII).
namespace QueryPhrases {
/// A question about the screen itself ("what's on my screen", "summarize this", ...).
bool asksAboutScreen(const QString &query);
/// A request about what is in front of the user ("this page", "save this", ...), or a screen question.
bool needsScreenContext(const QString &query);
/// A request about the user's own documents ("my notes", "find my", ...).
bool needsDocumentContext(const QString &query);
} // namespace QueryPhrases

/*
 * Classifies a free-text request by looking for fixed phrases, with holdsAny doing the matching
 * for all three tests. The screen tests are nested: whatever asksAboutScreen accepts,
 * needsScreenContext accepts too. The document test is separate, so one query can need both the
 * screen and the user's documents.
 */
#include "KorvexCommand/QueryPhrases.h"

#include <QStringList>

#include <algorithm>

namespace {
// Only the query is lowered, so the phrases must be written in lower case; one with a capital
// could never match. An empty phrase would match every query.
bool holdsAny(const QString &query, const QStringList &phrases)
{
    const QString lowered = query.toLower();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&lowered](const QString &phrase) { return lowered.contains(phrase); });
}
} // namespace

namespace QueryPhrases {
bool asksAboutScreen(const QString &query)
{
    // Built on the first call and reused afterwards. Matching ignores word boundaries: "Spread
    // this" is accepted because it contains "read this".
    static const QStringList phrases{"what am i looking at",
                                     "what's on my screen",
                                     "what is on my screen",
                                     "what do you see",
                                     "what can you see",
                                     "describe my screen",
                                     "describe this screen",
                                     "describe what",
                                     "what's this",
                                     "what is this",
                                     "summarize this",
                                     "summarize what",
                                     "read this",
                                     "read my screen",
                                     "what app is this",
                                     "which app is this",
                                     "tell me about this"};
    return holdsAny(query, phrases);
}

bool needsScreenContext(const QString &query)
{
    static const QStringList phrases{"this document",    "this page",        "this file",
                                     "this article",     "this text",        "this note",
                                     "this email",       "this message",     "this image",
                                     "this photo",       "this website",     "this site",
                                     "this tab",         "this window",      "that document",
                                     "that page",        "that file",        "the document",
                                     "the page",         "the file",         "add this",
                                     "save this",        "capture this",     "copy this",
                                     "grab this",        "take this",        "import this",
                                     "add that",         "save that",        "what i'm looking at",
                                     "what i'm reading", "what i'm viewing", "what i'm working on",
                                     "what's open",      "what's in front",  "current document",
                                     "current page",     "current file",     "open document",
                                     "open page",        "open file"};
    // The second test adds questions that name the screen without a phrase from this list, such as
    // "describe my screen".
    return holdsAny(query, phrases) || asksAboutScreen(query);
}

bool needsDocumentContext(const QString &query)
{
    // Some entries cover others: "what did i write" already contains "did i write", and "what have
    // i written" contains "have i written", so dropping a shorter entry narrows the test while
    // dropping the longer one does not.
    static const QStringList phrases{
        "my notes",    "my documents",   "my writing",  "what did i write", "what have i written",
        "find my",     "search my",      "in my notes", "in my documents",  "remember when",
        "did i write", "have i written", "my recent",   "what do i have",   "show me my"};
    return holdsAny(query, phrases);
}
} // namespace QueryPhrases

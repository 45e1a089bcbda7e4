#pragma once

#include <QList>
#include <QUuid>

/// The new documents whose first body was written before the store held their records: a crash in between leaves a
/// body file that no record names. Each is noted, for its owner, before its body is written, as an empty file
/// "<document id>" in "NewBodies/<owner id>" of the application's data folder (owner only); the next sign-in lists
/// the body of each one whose record is missing and forgets the rest. Only this installation's own bodies are listed
/// so: other installations of the same user of the computer may share the Documents folder. Main thread.
namespace NewBodies {
/// One noted body.
struct Noted
{
    QUuid owner;
    QUuid id;
};

/// Notes the document's body for sure before it is written; false (logged) when it could not be.
bool note(const QUuid &owner, const QUuid &id);
/// Every noted body, of every owner.
QList<Noted> all();
/// Forgets the noted body.
void forget(const Noted &noted);
} // namespace NewBodies

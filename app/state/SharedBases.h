#pragma once

#include <QList>
#include <QString>
#include <QUuid>

/// The agreed base of each shared document whose text the user changed and the backend has not stored yet, kept on
/// disk beside the body files: after a crash the body file holds the user's text and this file the text and version
/// it was made on, so that the next sign-in sends the text again and merges it, as if the program had never stopped.
/// With it the send that may have reached the backend (its id and text), which the restart sends again first. One
/// file a document, "<document id>.base" in "SharedBases/<owner id>" of the application's data folder (owner only),
/// a JSON object. Main thread or any.
namespace SharedBases {
/// One kept base.
struct Base
{
    QString documentId;
    QString text;
    qint64 version = 0;
    /// The send that may have landed: its id (empty: none) and text.
    QString sendId;
    QString sentText;
};

/// Keeps the document's base for the owner, written for sure; false (logged) when it could not be.
bool keep(const QUuid &owner, const Base &base);
/// Removes the document's kept base; nothing when there is none.
void forget(const QUuid &owner, const QString &documentId);
/// keep and forget on a worker thread of their own, in the order they were asked for, so that typing never waits for
/// the disk.
void keepLater(const QUuid &owner, const Base &base);
void forgetLater(const QUuid &owner, const QString &documentId);
/// Waits until every keepLater and forgetLater asked for so far is done (quit, tests).
void finishWrites();
/// The owner's kept bases; a file that cannot be read whole, or whose name is no document id, is left out.
QList<Base> find(const QUuid &owner);
/// Whether a base of the document is kept for the owner (the owner's text of it waits for his next sign-in).
bool has(const QUuid &owner, const QString &documentId);
} // namespace SharedBases

#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <optional>

class Document;

/// The documents of a user who is not signed in that still hold his text (a change the backend has not confirmed, a
/// shared text kept with its base), kept aside while another user signs in on the same installation, so that the
/// other user's records and body files of the same documents never meet them. One pair of files a document in
/// "Waiting/<owner id>" of the application's data folder (owner only): "<document id>.record" (the record's stored
/// fields) and "<document id>.md" (its body, when it had one). Taken back into the store and the Documents folder at
/// the owner's next sign-in. Any thread, one at a time.
namespace WaitingRecords {
/// One document kept aside.
struct Kept
{
    QUuid id;
    /// The record's fields in the store's order (Document::materialize reads them).
    QVariantList fields;
    /// The body's text; none when the document had no readable body.
    std::optional<QString> body;
};

/// Keeps the document with its body aside for its owner, written for sure (no body: one kept before stays); false
/// (logged) when it could not be.
bool keep(const Document &document, const std::optional<QString> &body);
/// The owner's documents kept aside; a pair that cannot be read whole is left where it is.
QList<Kept> find(const QUuid &owner);
/// Whether the owner's record of the document waits here.
bool has(const QUuid &owner, const QUuid &id);
/// Removes the document's kept files.
void forget(const QUuid &owner, const QUuid &id);
} // namespace WaitingRecords

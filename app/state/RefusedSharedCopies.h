#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

/// The copy that holds a user's text of a shared document he may no longer write (removed, or the document deleted),
/// kept on disk so that the text he types on goes into that one copy across restarts too: its id and the digest of
/// the text last written to it (a copy the user changed himself since is not written over). One file a document,
/// "<document id>.copy" in "RefusedSharedCopies/<owner id>" of the application's data folder (owner only), a JSON
/// object. Main thread.
namespace RefusedSharedCopies {
/// A kept link from a shared document to its copy.
struct Link
{
    QUuid copy;
    QByteArray digest;
};

/// The digest a link keeps of a copy's text.
QByteArray digestOf(const QString &text);
/// Keeps the link, written for sure; false (logged) when it could not be.
bool keep(const QUuid &owner, const QString &documentId, const Link &link);
/// The owner's link of the document; none when there is none or it cannot be read whole.
std::optional<Link> find(const QUuid &owner, const QString &documentId);
/// Removes the owner's link of the document (there may be none).
void forget(const QUuid &owner, const QString &documentId);
/// Removes each of the owner's links whose copy the test says no longer exists (the user deleted it).
void forgetStale(const QUuid &owner, const std::function<bool(const QUuid &copy)> &exists);
} // namespace RefusedSharedCopies

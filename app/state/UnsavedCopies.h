#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

/// Last-resort copies of texts that could not be written to their body files (a full disk): kept at quit, or at
/// sign-out, in a place that can still be written, and taken back at the owner's next sign-in. Each copy is a plain
/// text file "<title> <yyyy-MM-dd HH.mm.ss>.md" in the owner's folder ("<owner id>") under the first of the places
/// that takes it: "Unsaved" in the application's data folder, else "Unsaved <installation>" in its cache folder,
/// named after the data folder (16 hexadecimal digits of its path's SHA-256), each made private. Never in the shared
/// temp folder, where earlier versions kept them ("Folivo Unsaved <installation>"): copies there are still found.
namespace UnsavedCopies {
/// One text to keep, or one kept.
struct Copy
{
    QString title;
    QString text;
    /// Where it is kept; empty before it is.
    QString path;
};

/// The places tried in turn, each holding one folder per owner; both are this installation's own.
QStringList places();
/// Where earlier versions kept the copies that the data folder could not take: only read.
QString earlierPlace();
/// Writes each text to a new copy of the owner, made at the time; gives the copies written for sure, with their
/// paths. A place that cannot take a copy whole (a full disk) holds no file of it; the next place is tried. A text
/// that no place takes is logged and left out.
QList<Copy> keep(const QUuid &owner, const QList<Copy> &texts, const QDateTime &time);
/// The owner's copies in every place and the earlier one, each place's oldest first by name; only folders this user
/// of the computer made are read (no link); a file that cannot be read whole as UTF-8 text is left where it is.
QList<Copy> find(const QUuid &owner);
} // namespace UnsavedCopies

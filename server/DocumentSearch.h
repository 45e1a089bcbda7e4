#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

class ServerDatabase;

/// Finds a user's documents by words, through a full-text index of the documents' texts (SQLite's FTS5 with its
/// trigram tokenizer: any part of three characters or more, in any script, ignoring case) that triggers keep in
/// step with every write of a text. All the words are looked up in one pass over the index; words of one or two
/// characters, which the index cannot find, are looked for in one reading of the user's texts. The caller bounds
/// the time (ServerDatabase::limitWork).
namespace DocumentSearch {

/// The statements that make the index and its triggers and fill it from the documents stored.
QStringList schema();

/// The user's documents whose lower-cased title holds a word or whose text holds one, ignoring case, newest update
/// first: {_id, swiftDataId, title, updatedAt, contentMatches}, the last the positions of the words the text holds.
/// The words are lower-case. Throws BackendError.
QJsonArray find(ServerDatabase &db, const QString &userId, const QStringList &words);

} // namespace DocumentSearch

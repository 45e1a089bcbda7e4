#include "server/DocumentSearch.h"

#include "server/BackendError.h"
#include "server/ServerDatabase.h"

#include <QHash>
#include <QJsonObject>
#include <QSqlError>

#include <sqlite3.h>

#include <string>

namespace {

/// The auxiliary function that tells, for a row the index found, which phrases of the search its text holds.
const char *const heldPhrasesName = "folivo_held_phrases";

/// Whether the index can find the word: the trigram tokenizer finds parts of three characters or more.
bool indexable(const QString &word)
{
    return word.toUcs4().size() >= 3;
}

/// The word as a phrase of an FTS5 query: in double quotes, its own quotes doubled.
QString phrase(const QString &word)
{
    return u'"' + QString(word).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

/// One character per phrase of the query, '1' where the row's text holds the phrase and '0' where it does not.
void heldPhrases(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *result, int, sqlite3_value **)
{
    const int count = api->xPhraseCount(fts);
    std::string held(std::size_t(std::max(count, 0)), '0');
    for (int i = 0; i < count; ++i) {
        Fts5PhraseIter iterator;
        int column = -1;
        int offset = -1;
        if (api->xPhraseFirst(fts, i, &iterator, &column, &offset) == SQLITE_OK && column >= 0)
            held[std::size_t(i)] = '1';
    }
    sqlite3_result_text(result, held.data(), int(held.size()), SQLITE_TRANSIENT);
}

fts5_api *ftsApi(sqlite3 *handle)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

/// Gives the connection the auxiliary function (again: it replaces the one it may have).
void addHeldPhrases(ServerDatabase &db)
{
    fts5_api *api = db.handle() ? ftsApi(db.handle()) : nullptr;
    if (!api || api->xCreateFunction(api, heldPhrasesName, nullptr, heldPhrases, nullptr) != SQLITE_OK)
        throw BackendError(QStringLiteral("The backend could not complete the request."));
}

/// Stops at the work limit, or fails, when reading a statement's rows ended in an error rather than at its end.
void requireRead(ServerDatabase &db, const QSqlQuery &query)
{
    if (!query.lastError().isValid())
        return;
    db.checkWorkLimit();
    throw BackendError(QStringLiteral("The backend could not complete the request."));
}

/// Which words each document's text holds, by the document's _id.
using HeldWords = QHash<QString, QList<bool>>;

/// Looks the words the index can find up in one query over it.
void findIndexed(ServerDatabase &db, const QString &userId, const QStringList &words, HeldWords &held)
{
    QStringList phrases;
    QList<qsizetype> wordOfPhrase;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (indexable(words[i])) {
            phrases.append(phrase(words[i]));
            wordOfPhrase.append(i);
        }
    }
    if (phrases.isEmpty())
        return;
    addHeldPhrases(db);
    // The index leads (CROSS JOIN): it finds the texts, and only the rows it found are read, for their owner.
    QSqlQuery query = db.exec(QStringLiteral("SELECT d._id, %1(documents_search) FROM documents_search "
                                             "CROSS JOIN documents d ON d.rowid = documents_search.rowid "
                                             "WHERE documents_search MATCH ? AND d.userId = ?")
                                  .arg(QLatin1String(heldPhrasesName)),
                              {phrases.join(QStringLiteral(" OR ")), userId});
    while (query.next()) {
        const QString found = query.value(1).toString();
        QList<bool> &ofDocument = held[query.value(0).toString()];
        ofDocument.resize(words.size());
        for (qsizetype p = 0; p < found.size() && p < wordOfPhrase.size(); ++p)
            ofDocument[wordOfPhrase[p]] = ofDocument[wordOfPhrase[p]] || found[p] == u'1';
    }
    requireRead(db, query);
}

/// Looks the words the index cannot find up in one reading of the user's texts.
void findShort(ServerDatabase &db, const QString &userId, const QStringList &words, HeldWords &held)
{
    QList<qsizetype> shortWords;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!indexable(words[i]))
            shortWords.append(i);
    }
    if (shortWords.isEmpty())
        return;
    QSqlQuery query = db.exec(QStringLiteral("SELECT _id, content FROM documents WHERE userId = ?"), {userId});
    while (query.next()) {
        db.checkWorkLimit();
        const QString content = query.value(1).toString();
        for (const qsizetype i : std::as_const(shortWords)) {
            if (!content.contains(words[i], Qt::CaseInsensitive))
                continue;
            QList<bool> &ofDocument = held[query.value(0).toString()];
            ofDocument.resize(words.size());
            ofDocument[i] = true;
        }
    }
    requireRead(db, query);
}

} // namespace

namespace DocumentSearch {

QStringList schema()
{
    // The index holds no text of its own: it reads the documents' (an external content table), by rowid.
    return {
        QStringLiteral("CREATE VIRTUAL TABLE documents_search USING fts5(content, content='documents', "
                       "tokenize='trigram')"),
        QStringLiteral("CREATE TRIGGER documents_search_insert AFTER INSERT ON documents BEGIN "
                       "INSERT INTO documents_search (rowid, content) VALUES (NEW.rowid, NEW.content); END"),
        QStringLiteral("CREATE TRIGGER documents_search_delete AFTER DELETE ON documents BEGIN "
                       "INSERT INTO documents_search (documents_search, rowid, content) "
                       "VALUES ('delete', OLD.rowid, OLD.content); END"),
        QStringLiteral("CREATE TRIGGER documents_search_update AFTER UPDATE OF content ON documents "
                       "WHEN OLD.content IS NOT NEW.content BEGIN "
                       "INSERT INTO documents_search (documents_search, rowid, content) "
                       "VALUES ('delete', OLD.rowid, OLD.content); "
                       "INSERT INTO documents_search (rowid, content) VALUES (NEW.rowid, NEW.content); END"),
        QStringLiteral("INSERT INTO documents_search (documents_search) VALUES ('rebuild')"),
    };
}

QJsonArray find(ServerDatabase &db, const QString &userId, const QStringList &words)
{
    if (words.isEmpty())
        return {};
    HeldWords held;
    findIndexed(db, userId, words, held);
    findShort(db, userId, words, held);
    // The titles are short and stored before the text: reading them all reads no text.
    QSqlQuery query = db.exec(QStringLiteral("SELECT _id, swiftDataId, title, updatedAt FROM documents "
                                             "WHERE userId = ? ORDER BY updatedAt DESC, swiftDataId"),
                              {userId});
    QJsonArray found;
    while (query.next()) {
        const QString id = query.value(0).toString();
        const QString title = query.value(2).toString();
        const QString lowerTitle = title.toLower();
        const bool inTitle =
            std::any_of(words.cbegin(), words.cend(), [&](const QString &word) { return lowerTitle.contains(word); });
        const QList<bool> inText = held.value(id);
        if (!inTitle && !inText.contains(true))
            continue;
        QJsonArray contentMatches;
        for (qsizetype i = 0; i < inText.size(); ++i) {
            if (inText[i])
                contentMatches.append(i);
        }
        found.append(QJsonObject{{QStringLiteral("_id"), id},
                                 {QStringLiteral("swiftDataId"), query.value(1).toString()},
                                 {QStringLiteral("title"), title},
                                 {QStringLiteral("updatedAt"), query.value(3).toDouble()},
                                 {QStringLiteral("contentMatches"), contentMatches}});
    }
    requireRead(db, query);
    return found;
}

} // namespace DocumentSearch

#pragma once

#include "CommandMessages/MessageRecords.h"
#include "CommandMessages/MessagesDatabaseAccess.h"

#include <QList>
#include <QRegularExpression>

struct sqlite3_stmt;

/// Reads links, messages and recent handles from the Messages chat database, opened read-only for one query at
/// a time inside the user's grant. Every value a query needs is bound as a parameter. Failures are MessageError.
class iMessageReader
{
public:
    /// The reader over the application's defaults, asking for the folder with the open dialog.
    iMessageReader();
    /// The reader over the given defaults and folder choice.
    iMessageReader(UserDefaults &defaults, MessagesDatabaseAccess::FolderChoice chooseFolder);

    bool hasAccess() const;
    /// Asks the user for the database's folder; true when it was granted.
    QCoro::Task<bool> requestAccess();
    /// The links of the newest limit messages holding "http", newest first; noURLsFound when there are none.
    QCoro::Task<QList<MessageWithURL>> recentURLs(qint64 limit);
    /// The newest limit messages of the handles holding or equal to handle (ASCII letters in any case).
    QCoro::Task<QList<Messages::Message>> messages(QString handle, qint64 limit);
    /// The links exchanged with such handles, read from at most twice limit messages and stopping before the
    /// message that follows limit links; noURLsFound when there are none.
    QCoro::Task<QList<MessageWithURL>> urls(QString handle, qint64 limit);
    /// Up to limit distinct pairs of handle and service, newest message first.
    QCoro::Task<QList<MessageContact>> recentContacts(qint64 limit);

    MessagesDatabaseAccess &dbAccess() { return m_dbAccess; }

private:
    /// The links in the text of a row of the link queries (id, text, date, from me, handle), sent by "Me" or by
    /// the handle; none when the row has no text.
    QList<MessageWithURL> linkRecords(sqlite3_stmt *row) const;

    MessagesDatabaseAccess m_dbAccess;
    QRegularExpression m_urlPattern;
};

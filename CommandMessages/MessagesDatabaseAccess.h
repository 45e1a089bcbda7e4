#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class UserDefaults;

/// The user's grant to read the Messages chat database: the folder holding "chat.db", chosen once and kept in
/// the user's defaults. Access to it is a readability check, started for one query and stopped after it.
class MessagesDatabaseAccess
{
public:
    /// Lets the user pick a folder, starting in the given one; none when the user cancels.
    using FolderChoice = std::function<QCoro::Task<std::optional<QString>>(QString startFolder)>;

    /// Where the granted folder is kept in the defaults.
    static const QString bookmarkKey;

    /// The Messages folder: "Library/Messages" in the home folder.
    static QString messagesFolder();

    /// Reads nothing until asked.
    MessagesDatabaseAccess(UserDefaults &defaults, FolderChoice chooseFolder);

    /// Whether a folder is kept; it is not checked.
    bool hasAccess() const;
    /// Asks the user for the folder and keeps it; true when one was kept.
    QCoro::Task<bool> requestAccess();
    /// The path of "chat.db" in the kept folder, with its access running; none when there is no usable grant.
    std::optional<QString> startAccess();
    /// Ends the running access, if any.
    void stopAccess();
    /// Ends the running access and forgets the grant.
    void revokeAccess();
    /// The folder whose access runs now.
    std::optional<QString> accessedFolder() const { return m_accessedFolder; }

private:
    UserDefaults &m_defaults;
    FolderChoice m_chooseFolder;
    std::optional<QString> m_accessedFolder;
};

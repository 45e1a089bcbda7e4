#pragma once

#include "ModuleFunctionsFixture.h"

#include "platform/Uuid.h"

/// Module tests with three users and documents made in the database directly: alice ("Alice Owner"),
/// bob ("Bob") and carol (no name), each calling with a token that vouches for the address of the user's row.
class SharingTest : public ModuleFunctionsTest
{
protected:
    void SetUp() override
    {
        ModuleFunctionsTest::SetUp();
        addUser(QStringLiteral("alice"), QStringLiteral("alice@example.com"), QStringLiteral("Alice Owner"));
        addUser(QStringLiteral("bob"), QStringLiteral("Bob@Example.com"), QStringLiteral("Bob"));
        addUser(QStringLiteral("carol"), QStringLiteral("carol@example.com"), QString());
    }

    void addUser(const QString &id, const QString &email, const QString &fullName)
    {
        emails.insert(id, normalizedEmail(email));
        core->database().exec(QStringLiteral("INSERT INTO users (clerkId, email, fullName, createdAt, updatedAt) "
                                             "VALUES (?, ?, ?, ?, ?)"),
                              {id, email, fullName.isEmpty() ? QVariant() : QVariant(fullName), startMs, startMs});
    }

    /// A new document of the owner at version 3; answers its swiftDataId.
    QString addDocument(const QString &owner, const QString &title = QStringLiteral("Draft"))
    {
        const QString id = Uuid::text(Uuid::random());
        core->database().exec(QStringLiteral("INSERT INTO documents (_id, swiftDataId, userId, title, content, "
                                             "folderPath, version, createdAt, updatedAt) "
                                             "VALUES (?, ?, ?, ?, 'Hello', '/Notes', 3, ?, ?)"),
                              {Uuid::text(Uuid::random()), id, owner, title, startMs - 1000, startMs - 500});
        return id;
    }

    void invite(const QString &inviter, const QString &documentId, const QString &email, const QString &permission)
    {
        mutate(inviter, QStringLiteral("sharing:inviteCollaborator"),
               {{QStringLiteral("documentId"), documentId}, {QStringLiteral("email"), email},
                {QStringLiteral("permission"), permission}});
    }

    /// Invites the user by e-mail and lets the user accept.
    void share(const QString &documentId, const QString &user, const QString &email, const QString &permission)
    {
        const QString owner = scalar(QStringLiteral("SELECT userId FROM documents WHERE swiftDataId = ?"),
                                     {documentId}).toString();
        invite(owner, documentId, email, permission);
        mutate(user, QStringLiteral("sharing:acceptInvitation"), {{QStringLiteral("documentId"), documentId}});
    }

    static QJsonObject onDocument(const QString &documentId) { return {{QStringLiteral("documentId"), documentId}}; }
};

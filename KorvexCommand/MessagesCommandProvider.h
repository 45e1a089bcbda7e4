#pragma once

#include "KorvexCommandKit/KorvexCommandProvider.h"

#include <memory>

class iMessageReader;
class iMessageSender;

/// The Messages application in the command bar: send a message, list the links shared in recent messages or by
/// one contact, open Messages; recent contacts as search results and recent items. Every failure of a command
/// is a result with its text for the user; searches and recent items without the database are empty.
class MessagesCommandProvider : public KorvexCommandProvider
{
public:
    /// Over the application's own reader and sender.
    MessagesCommandProvider();
    MessagesCommandProvider(std::unique_ptr<iMessageReader> reader, std::unique_ptr<iMessageSender> sender);
    ~MessagesCommandProvider() override;

    QString appId() const override;
    QString appName() const override;
    /// The four commands, none with a shortcut.
    QList<KorvexCommandDefinition> commands() const override;
    QCoro::Task<KorvexCommandResult> execute(QString commandId, QVariantMap parameters) override;
    /// Recent contacts whose name holds the query, ignoring case, in the reader's order.
    QCoro::Task<QList<KorvexSearchResult>> search(QString query, int limit) override;
    /// The recent contacts, stamped with the time they were listed.
    QCoro::Task<QList<KorvexRecentItem>> recentItems(int limit) override;

private:
    /// True when the database is granted, asking the user for it when it is not.
    QCoro::Task<bool> ensureAccess();
    QCoro::Task<KorvexCommandResult> send(QVariantMap parameters);
    QCoro::Task<KorvexCommandResult> recentLinks(QVariantMap parameters);
    QCoro::Task<KorvexCommandResult> linksFrom(QVariantMap parameters);
    QCoro::Task<KorvexCommandResult> openMessages();

    std::unique_ptr<iMessageReader> m_reader;
    std::unique_ptr<iMessageSender> m_sender;
};

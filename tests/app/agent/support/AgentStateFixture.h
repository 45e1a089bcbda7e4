#pragma once

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/agent/AgentService.h"
#include "app/state/DocumentStorage.h"
#include "app/state/FolderService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

/// The application's state, signed in, over an embedded backend whose language model and web search are the fake
/// endpoint; records every "DocumentDidUpdateExternally" (the id of its document, empty for none).
class AgentStateFixture : public LanguageModelStateFixture
{
protected:
    inline static const QString userId = QStringLiteral("user_agent");

    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.searchUrl = endpoint.url().resolved(QUrl(QStringLiteral("/search")));
        settings.timeout = std::chrono::milliseconds(2000);
        startState(userId, settings, AppStateOptions{.uploadDebounce = std::chrono::milliseconds(10)});
        setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
        folderService()->configure(userId);
        NotificationCenter::defaultCenter().observe(
            QStringLiteral("DocumentDidUpdateExternally"), &observer, [this](const Notification &notification) {
                announced.append(notification.userInfo.value(QStringLiteral("documentId")).toString());
            });
    }

    /// A tool call as the model writes it.
    static QJsonObject call(const QString &id, const QString &name, const QJsonObject &arguments)
    {
        return callWithText(id, name, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }
    static QJsonObject callWithText(const QString &id, const QString &name, const QString &arguments)
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("type"), QStringLiteral("function")},
                {QStringLiteral("function"),
                 QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}}};
    }
    /// A model reply that calls the tools.
    static FakeChatEndpoint::Reply calling(const QJsonArray &calls)
    {
        return FakeChatEndpoint::message(
            {{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("tool_calls"), calls}},
            QStringLiteral("tool_calls"));
    }

    /// The messages of the request the backend sent the endpoint.
    QJsonArray sentMessages(qsizetype index) const
    {
        return endpoint.requests().at(index).json().value(QStringLiteral("messages")).toArray();
    }
    /// The tool messages of a request by call id, with their content.
    QHash<QString, QString> toolResults(qsizetype request) const
    {
        QHash<QString, QString> results;
        for (const QJsonValue &value : sentMessages(request)) {
            const QJsonObject message = value.toObject();
            if (message.value(QStringLiteral("role")).toString() == u"tool")
                results.insert(message.value(QStringLiteral("tool_call_id")).toString(),
                               message.value(QStringLiteral("content")).toString());
        }
        return results;
    }

    Document *document(const QString &title, const QString &body) { return createDocument(title, body); }
    static QString bodyOf(const Document &document)
    {
        DocumentStorage::shared().writer().finishAll(); // what the saves handed the writer is on the disk first
        QFile file(document.fileURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<no file>");
    }
    Document *listed(const QString &title) const
    {
        for (Document *document : documents()) {
            if (document->title() == title)
                return document;
        }
        return nullptr;
    }

    QObject observer;
    QStringList announced;
};

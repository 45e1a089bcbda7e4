/*
 * Adapts AppState to the AgentHost interface, so that code written against the interface need not
 * know AppState. The adapter keeps no documents or settings of its own: each call reads the state
 * as it is at that moment. AppState is only forward declared, which keeps its header out of the
 * files that include this one.
 */
#pragma once

#include "app/agent/AgentHost.h"

class AppState;

/// The application state as the writing agents see it.
class AppStateAgentHost final : public AgentHost
{
public:
    explicit AppStateAgentHost(AppState &state) : m_state(state) {}

    QObject *object() override;
    QList<Document *> documents() const override;
    Document *document(const QUuid &id) const override;
    QList<Folder *> folders() const override;
    QString folderPath(const QUuid &folderId) const override;
    std::optional<QString> documentText(const Document &document) const override;
    bool canEdit(const Document &document) const override;
    void saveDocument(Document &document, const QString &text) override;
    Document *createDocument(const QString &title, const QString &text) override;
    bool moveDocument(Document &document, const QUuid &folderId) override;
    Folder *createFolder(const QString &name, FolderColor color, const QUuid &parentId) override;
    QList<DocumentSearchService::SearchResult>
    searchDocuments(const std::optional<QString> &query, const std::optional<QString> &folder,
                    const std::optional<QString> &titleContains, const std::optional<QDateTime> &modifiedAfter,
                    const std::optional<QDateTime> &modifiedBefore, qsizetype limit) const override;
    QCoro::Task<QString> userProfileSummary() override;
    ConvexService &convexService() const override;
    GroqService &groq() const override;
    InlineDiffManager *inlineDiffManager() const override;
    SubagentService *subagentService() const override;

private:
    // Borrowed, not owned: the state must outlive this object. Being a reference, it lets const
    // methods still hand out services that can be changed.
    AppState &m_state;
};

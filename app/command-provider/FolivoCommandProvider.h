#pragma once

#include "KorvexCommandKit/KorvexCommandProvider.h"
#include "app/collaboration/TextMerge.h"
#include "app/command-provider/CloudDocument.h"

#include <QHash>
#include <QPointer>
#include <QUuid>

#include <chrono>

class AppState;
class Document;
class FolderService;

/// The writing application's commands in the command bar: its user-interface commands, opening a
/// document, and the commands through which the model reads and writes the user's documents. It works on
/// the application state without owning it; once the state is gone every command answers as such.
class FolivoCommandProvider : public KorvexCommandProvider
{
public:
    /// How long a read of the backend's documents may take.
    static constexpr std::chrono::milliseconds backendReadLimit{10000};

    /// mergeBudget bounds the merge of a replacing text with what was written since the model read the document.
    explicit FolivoCommandProvider(AppState *appState, std::chrono::milliseconds readLimit = backendReadLimit,
                                   MergeBudget mergeBudget = {});

    QString appId() const override;
    QString appName() const override;
    /// The sixteen commands, the same whatever the state.
    QList<KorvexCommandDefinition> commands() const override;
    QCoro::Task<KorvexCommandResult> execute(QString commandId, QVariantMap parameters) override;
    /// Local documents whose title holds the query, in list order.
    QCoro::Task<QList<KorvexSearchResult>> search(QString query, int limit) override;
    /// The newest local documents.
    QCoro::Task<QList<KorvexRecentItem>> recentItems(int limit) override;

private:
    /// The backend's documents, deleted ones left out; throws when the read fails or passes its limit.
    QCoro::Task<QList<CloudDocument>> fetchCloudDocuments();
    /// The five best of the backend's documents for the words, with their texts; throws as fetchCloudDocuments.
    QCoro::Task<QList<CloudDocument>> searchCloudDocuments(QStringList words);
    // The reading commands throw when their backend read fails or passes its limit; execute() answers that.
    QCoro::Task<KorvexCommandResult> listDocuments(QVariantMap parameters);
    QCoro::Task<KorvexCommandResult> searchDocuments(QVariantMap parameters);
    QCoro::Task<KorvexCommandResult> readDocument(QVariantMap parameters);
    QCoro::Task<KorvexCommandResult> createDocument(QVariantMap parameters);
    KorvexCommandResult modifyDocument(const QVariantMap &parameters);
    /// The model's text when it cannot be merged with the document's: kept as a new document, the document left as
    /// it is, and a failure that says so.
    KorvexCommandResult keepReplacementApart(const Document &document, const QString &text);
    KorvexCommandResult deleteDocument(const QVariantMap &parameters);
    KorvexCommandResult renameDocument(const QVariantMap &parameters);
    KorvexCommandResult moveDocument(const QVariantMap &parameters);
    KorvexCommandResult createFolder(const QVariantMap &parameters);
    KorvexCommandResult deleteFolder(const QVariantMap &parameters);
    KorvexCommandResult listFolders(const QVariantMap &parameters);
    /// The folder service of the state; none without either.
    FolderService *folders() const;
    /// The document of a changing command: by "documentId", else by "title" (loosely, or exactly when
    /// exact is set: equal ignoring case and outer spaces); none otherwise.
    Document *targetDocument(const QVariantMap &parameters, bool exact) const;
    /// Remembers the text of a document handed to the model.
    void noteGiven(const CloudDocument &document);
    /// The key of a document's given text: the signed-in user's (a second user never merges from the first's).
    std::optional<QString> givenKey(const QUuid &documentId) const;
    KorvexCommandResult newNote();
    KorvexCommandResult open(const QVariantMap &parameters);

    QPointer<AppState> m_appState;
    std::chrono::milliseconds m_readLimit;
    MergeBudget m_mergeBudget;
    /// The text of each document last given to the model (read or found), by user and id: what a replace was made
    /// from.
    QHash<QString, QString> m_given;
};

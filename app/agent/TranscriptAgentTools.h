#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class AgentHost;
class Document;

/// The eight tools of the transcript agent and their executor for one run. Changes are applied at once, not
/// proposed: documents are created, edited, replaced and moved, folders created. Before the first change of
/// a document's text in a run, a document that existed before the run is handed to beforeFirstChange (the
/// sidebar keeps a checkpoint of it); after every saved change "DocumentDidUpdateExternally" is posted with the
/// document, so an open editor shows it at once, whatever happens later in the run. Used on the main thread.
class TranscriptAgentTools
{
public:
    /// How long a web search may take.
    static constexpr std::chrono::milliseconds defaultWebSearchTimeout{10'000};

    /// The eight definitions in the order the model reads them, built fresh on each call.
    static QJsonArray buildToolDefinitions();

    /// Tools over the host's library for one run; the host, alive at construction, is held weakly.
    explicit TranscriptAgentTools(AgentHost &host,
                                  std::chrono::milliseconds webSearchTimeout = defaultWebSearchTimeout);

    /// Called with a document that existed before the run and its current text, before the run's first change
    /// of that document's text.
    std::function<void(Document &document, const QString &body)> beforeFirstChange;

    /// Runs one call and gives the text the model reads; never throws. Failures begin with "Error".
    QCoro::Task<QString> executeTool(QString name, QJsonObject arguments);

private:
    QString readDocument(const QJsonObject &arguments);
    QString createDocument(const QJsonObject &arguments);
    QString applyEdit(const QJsonObject &arguments);
    QString replaceEntireDocument(const QJsonObject &arguments);
    QString listFolders();
    QString createFolder(const QJsonObject &arguments);
    QString moveDocumentToFolder(const QJsonObject &arguments);
    QCoro::Task<QString> webSearch(QJsonObject arguments);

    /// The document the argument names; none when absent, not a UUID or not listed.
    Document *documentNamed(const QJsonValue &value) const;
    /// Why the document's text must not be changed; empty when it may be.
    QString writeRefusal(const Document &document) const;
    /// Saves the new text of an existing document, keeping a checkpoint first when this is its first change.
    void saveText(Document &document, const QString &before, const QString &after);
    /// Tells an open editor that the document changed.
    static void announce(Document &document);

    AgentHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    std::chrono::milliseconds m_webSearchTimeout;
    /// Documents made in this run: they had no text before it to keep.
    QSet<QUuid> m_created;
    /// Documents whose text this run has changed, whose checkpoint is therefore kept.
    QSet<QUuid> m_changed;
};

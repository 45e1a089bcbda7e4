#pragma once

#include "CommandContext/ContextEngine.h"
#include "CommandCore/CommandExecutor.h"
#include "CommandCore/CommandRegistry.h"
#include "CommandUI/CommandBarPresenter.h"
#include "KorvexCommand/CommandConfiguration.h"
#include "KorvexCommandKit/GlobalHotkey.h"
#include "KorvexCommandKit/IntentService.h"
#include "KorvexCommandKit/ScreenVision.h"
#include "platform/Cancellation.h"

#include <QObject>

#include <functional>
#include <memory>

class CommandBarState;
class NotificationCenter;
class UserDefaults;
struct ChatResponse;
struct ActionConfirmation;

/// The command bar's controller: answers the global hotkey, shows and hides the panel, turns each change of
/// the typed text into result rows, runs a chosen row, and answers natural-language requests in the panel's
/// chat state. The panel talks to it only through notifications. Main thread only.
class KorvexCommand : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CommandConfiguration configuration READ configuration NOTIFY configurationChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(KorvexCommandContext currentContext READ currentContext NOTIFY currentContextChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(qint64 selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QList<CommandResultType> results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QList<KorvexCommandDefinition> quickActions READ quickActions NOTIFY quickActionsChanged)
    Q_PROPERTY(QList<KorvexRecentItem> recentItems READ recentItems NOTIFY recentItemsChanged)

public:
    /// What the controller is built from; every part is replaceable in tests.
    struct Parts
    {
        NotificationCenter &center;
        CommandBarState &chatState;
        UserDefaults &defaults;
        std::unique_ptr<IntentService> intentService;
        std::unique_ptr<ScreenVision> vision;
        std::shared_ptr<ActiveWindowSource> activeWindows;
        std::shared_ptr<HotkeyRegistrar> hotkeys;
        CommandBarPresenterFactory makePanel;
        /// Milliseconds of a clock that never goes back; the show gate measures with it.
        std::function<qint64()> monotonicMsecs;
    };

    /// Observes the panel's notifications from now on; registers no hotkey until configure.
    explicit KorvexCommand(Parts parts, QObject *parent = nullptr);
    ~KorvexCommand() override;

    /// A clock that never goes back, in milliseconds.
    static qint64 steadyMsecs();

    CommandConfiguration configuration() const { return m_configuration; }
    bool isVisible() const { return m_isVisible; }
    KorvexCommandContext currentContext() const { return m_currentContext; }
    QString searchQuery() const { return m_searchQuery; }
    qint64 selectedIndex() const { return m_selectedIndex; }
    QList<CommandResultType> results() const { return m_results; }
    QList<KorvexCommandDefinition> quickActions() const { return m_quickActions; }
    QList<KorvexRecentItem> recentItems() const { return m_recentItems; }
    const CommandRegistry &registry() const { return m_registry; }

    /// Stores the configuration and registers its hotkey.
    void configure(const CommandConfiguration &configuration);
    void registerProvider(std::shared_ptr<KorvexCommandProvider> provider);
    void unregisterProvider(const QString &appId);
    void setLLMService(std::shared_ptr<KorvexLLMService> service, const IntentConfiguration &configuration);
    bool isLLMAvailable() const;

    /// Refused while shown or within the configured interval of the last accepted showing.
    void showPanel();
    void hidePanel();
    void togglePanel();
    void selectNext();
    void selectPrevious();
    /// A real change searches at once (cancelling the search in flight) or shows the default rows.
    void setSearchQuery(const QString &query);
    /// Runs the row, then hides the panel.
    void executeResult(const CommandResultType &row);

    /// Answers the request in the chat state under the request's id; never throws.
    QCoro::Task<void> processNaturalLanguageQuery(QString query, quint64 requestId);

Q_SIGNALS:
    void configurationChanged();
    void isVisibleChanged();
    void currentContextChanged();
    void searchQueryChanged();
    void selectedIndexChanged();
    void resultsChanged();
    void quickActionsChanged();
    void recentItemsChanged();

private:
    void observePanel();
    void registerHotkey();
    QCoro::Task<void> bindHotkey(CancellationToken token);
    void setVisible(bool visible);
    void setCurrentContext(const KorvexCommandContext &context);
    void setSelectedIndex(qint64 index);
    void setResults(const QList<CommandResultType> &results);
    void setQuickActions(const QList<KorvexCommandDefinition> &actions);
    void setRecentItems(const QList<KorvexRecentItem> &items);
    void searchQueryDidChange();
    QCoro::Task<void> performSearch(CancellationToken token);
    QCoro::Task<void> loadRecentItems();
    void showDefaultResults();
    QCoro::Task<void> performResult(CommandResultType row);
    void executeSelected();
    void broadcastState();

    // The natural-language flow and its tool runs.
    QCoro::Task<std::optional<QString>> captureScreenForQuery();
    QCoro::Task<std::optional<QString>> searchDocumentsForContext(QString query);
    QCoro::Task<void> answerConversationally(quint64 requestId, QString query, KorvexCommandContext context,
                                             bool captureScreen);
    QCoro::Task<void> actOnIntent(quint64 requestId, QString query, IntentResult intent,
                                  KorvexCommandContext requestContext);
    /// Shows the tool's status and runs it; a thrown failure is delivered as the request's error. None then,
    /// or when the command bar went away meanwhile.
    QCoro::Task<std::optional<KorvexCommandResult>> runTool(quint64 requestId, QString commandId,
                                                            QVariantMap arguments);
    QCoro::Task<void> executeCommand(quint64 requestId, QString commandId, QMap<QString, QString> parameters);
    QCoro::Task<void> executeAndContinue(quint64 requestId, QString query, QString commandId,
                                         QMap<QString, QString> parameters, QString toolCallId,
                                         KorvexCommandContext requestContext);
    QString commandName(const QString &commandId) const;
    bool debugLogging() const;
    void logUserText(const QString &prefix, const QString &text, qsizetype shownCharacters,
                     const QString &suffix) const;

    // Chat-state updates, each queued behind the ones before.
    void setPanelLoading(quint64 requestId, bool loading);
    void setPanelToolStatus(quint64 requestId, const QString &status);
    void setPanelStreamingText(quint64 requestId, const QString &text);
    void deliverResponse(quint64 requestId, const ChatResponse &response);
    void deliverError(quint64 requestId, const QString &message);
    void postResponse(quint64 requestId, const QString &text, const std::optional<ActionConfirmation> &card);

    Parts m_parts;
    CommandRegistry m_registry;
    CommandExecutor m_executor;
    ContextEngine m_contextEngine;
    std::unique_ptr<CommandBarPresenter> m_panel;
    std::unique_ptr<GlobalHotkey> m_hotkey;
    LatestRequest m_search;
    LatestRequest m_hotkeyBinding;

    CommandConfiguration m_configuration = CommandConfiguration::defaultConfiguration();
    bool m_isVisible = false;
    KorvexCommandContext m_currentContext;
    QString m_searchQuery;
    qint64 m_selectedIndex = 0;
    QList<CommandResultType> m_results;
    QList<KorvexCommandDefinition> m_quickActions;
    QList<KorvexRecentItem> m_recentItems;
    std::optional<qint64> m_lastActivation;
};

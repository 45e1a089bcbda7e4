/*
 * Runs the command bar: its hotkey, its visibility, the query, the rows shown and the selected
 * row. Notifications from the panel are checked on arrival and handled on a later turn of the
 * event loop. A changed query either restores the default rows or starts a search under a new
 * token, and an answer whose token was cancelled is dropped. Coroutines watch the object through a
 * QPointer, since it may be gone when a wait ends. State goes out through change signals and, on
 * request, as a set of notifications.
 */
#include "KorvexCommand/KorvexCommand.h"

#include "CommandCore/FuzzySearchEngine.h"
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarState.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {
/// Default rows show at most this many quick actions, whatever the configuration.
constexpr int defaultQuickActionCount = 5;

QVariantList variantList(const auto &values)
{
    QVariantList list;
    for (const auto &value : values)
        list.append(QVariant::fromValue(value));
    return list;
}

/// Starts a coroutine on the next turn of the event loop, as the handlers' work must not run inside the
/// posting call; it runs to its end on its own.
template <typename Start>
void startTask(QObject *owner, Start start)
{
    // The owner is the context of the queued call, so Qt drops the call if the owner is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        owner, [start = std::move(start)]() mutable { start(); }, Qt::QueuedConnection);
}
} // namespace

// The executor and the context engine are built from m_parts, because parts has already been moved
// from. This needs m_parts to be declared before both of them.
KorvexCommand::KorvexCommand(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_executor(m_parts.center)
    , m_contextEngine(m_parts.activeWindows)
{
    if (!m_parts.monotonicMsecs)
        m_parts.monotonicMsecs = &KorvexCommand::steadyMsecs;
    observePanel();
}

KorvexCommand::~KorvexCommand() = default;

// Counts from the first call, so only the difference between two readings has a meaning.
qint64 KorvexCommand::steadyMsecs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// Each observer copies what it needs out of the notification before queueing, as the work runs
// after the posting call has returned.
void KorvexCommand::observePanel()
{
    NotificationCenter &center = m_parts.center;
    center.observe(CommandBarNotifications::hide, this, [this](const Notification &) {
        startTask(this, [self = QPointer(this)] {
            if (self)
                self->hidePanel();
        });
    });
    center.observe(CommandBarNotifications::executeSelected, this, [this](const Notification &) {
        startTask(this, [self = QPointer(this)] {
            if (self)
                self->executeSelected();
        });
    });
    center.observe(CommandBarNotifications::queryChanged, this, [this](const Notification &notification) {
        const QVariant query = notification.userInfo.value(QStringLiteral("query"));
        // A missing key gives an invalid variant, which fails this test too, so such a
        // notification is ignored.
        if (query.typeId() != QMetaType::QString)
            return;
        startTask(this, [self = QPointer(this), text = query.toString()] {
            if (self)
                self->setSearchQuery(text);
        });
    });
    center.observe(CommandBarNotifications::requestData, this, [this](const Notification &) {
        startTask(this, [self = QPointer(this)] {
            if (self)
                self->broadcastState();
        });
    });
    center.observe(CommandBarNotifications::execute, this, [this](const Notification &notification) {
        const QVariant result = notification.userInfo.value(QStringLiteral("result"));
        // The exact type is required: a value that could merely be converted to a row is ignored.
        if (!result.canConvert<CommandResultType>() || result.metaType() != QMetaType::fromType<CommandResultType>())
            return;
        startTask(this, [self = QPointer(this), row = result.value<CommandResultType>()] {
            if (self)
                self->executeResult(row);
        });
    });
    center.observe(CommandBarNotifications::processNaturalLanguage, this, [this](const Notification &notification) {
        const QVariant query = notification.userInfo.value(QStringLiteral("query"));
        if (query.typeId() != QMetaType::QString)
            return;
        // A missing or non-numeric id becomes 0.
        const quint64 requestId = notification.userInfo.value(QStringLiteral("requestId")).toULongLong();
        startTask(this, [self = QPointer(this), text = query.toString(), requestId] {
            if (self)
                self->processNaturalLanguageQuery(text, requestId);
        });
    });
}

void KorvexCommand::configure(const CommandConfiguration &configuration)
{
    if (!(m_configuration == configuration)) {
        m_configuration = configuration;
        Q_EMIT configurationChanged();
    }
    // Runs for an unchanged configuration as well, so calling configure again binds the hotkey
    // anew without a change signal.
    registerHotkey();
}

void KorvexCommand::registerHotkey()
{
    // The registration before is released first: the desktop refuses a second grab of the same keys.
    m_hotkey.reset();
    if (m_parts.hotkeys)
        bindHotkey(m_hotkeyBinding.begin());
}

QCoro::Task<void> KorvexCommand::bindHotkey(CancellationToken token)
{
    const QPointer<KorvexCommand> self(this);
    // The local copy keeps the registrar alive during the wait, even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<HotkeyRegistrar> hotkeys = m_parts.hotkeys;
    // The callback may outlive this object, so it holds a QPointer and then does nothing.
    const std::function<void()> onPress = [self] {
        if (self)
            self->togglePanel();
    };
    std::unique_ptr<GlobalHotkey> hotkey;
    try {
        hotkey = co_await hotkeys->registerHotkey(m_configuration.primaryHotkey, onPress);
    } catch (...) {
        // A binding superseded by a newer configuration reports nothing.
        if (self && !token.isCancelled()) {
            Log::line(QStringLiteral("KorvexCommand: Could not register hotkey Ctrl+Space: ")
                      + errorDescription(std::current_exception()));
        }
        co_return;
    }
    // The new registration is still held by the local pointer here, so leaving early destroys it
    // instead of replacing that of a newer configuration.
    if (!self || token.isCancelled())
        co_return;
    m_hotkey = std::move(hotkey);
    Log::line(QStringLiteral("KorvexCommand: Registered hotkey Ctrl+Space"));
}

void KorvexCommand::registerProvider(std::shared_ptr<KorvexCommandProvider> provider)
{
    m_registry.registerProvider(std::move(provider));
    // Takes the whole command list; the limit on quick actions is applied in showDefaultResults.
    // The rows already shown are not rebuilt here.
    setQuickActions(m_registry.allCommands());
}

void KorvexCommand::unregisterProvider(const QString &appId)
{
    m_registry.unregisterProvider(appId);
    setQuickActions(m_registry.allCommands());
}

void KorvexCommand::setLLMService(std::shared_ptr<KorvexLLMService> service, const IntentConfiguration &configuration)
{
    // The service is shared by both parts, so it is copied here first and moved only in the last
    // call.
    m_parts.intentService->configure(service, configuration);
    m_parts.vision->setLLMService(std::move(service));
}

bool KorvexCommand::isLLMAvailable() const
{
    return m_parts.intentService->isLLMAvailable();
}

void KorvexCommand::showPanel()
{
    if (m_isVisible)
        return;
    const qint64 now = m_parts.monotonicMsecs();
    // The interval runs from the last accepted showing, as a refused call does not move
    // m_lastActivation. With 0.3 seconds and a showing at 1000 ms, a call at 1250 is ignored and
    // one at 1300 is accepted.
    if (m_lastActivation && now - *m_lastActivation < qint64(m_configuration.debounceInterval * 1000))
        return;
    m_lastActivation = now;
    // The window in front is read before the panel takes the focus, while it is still the user's.
    m_contextEngine.noteActiveWindow();
    // The capture waits for the next turn, so the panel can appear before m_currentContext is
    // renewed.
    startTask(this, [self = QPointer(this)] {
        if (self)
            self->setCurrentContext(self->m_contextEngine.captureContext());
    });
    startTask(this, [self = QPointer(this)] {
        if (self)
            self->loadRecentItems();
    });
    // The panel is made at the first showing, with the sizes configured at that time, and reused
    // afterwards. Without a factory the state below still changes, only no panel appears.
    if (!m_panel && m_parts.makePanel) {
        m_panel = m_parts.makePanel(m_configuration.panelWidth, m_configuration.maxPanelHeight,
                                    m_configuration.verticalOffset);
    }
    if (m_panel)
        m_panel->present();
    setVisible(true);
    setSearchQuery(QString());
    setSelectedIndex(0);
    // Needed although the query was just cleared: setSearchQuery returns early when the query is
    // already empty, and then the rows would not be rebuilt.
    showDefaultResults();
}

void KorvexCommand::hidePanel()
{
    if (!m_isVisible)
        return;
    if (m_panel)
        m_panel->dismiss();
    setVisible(false);
    setSearchQuery(QString());
    // Must follow the clearing of the query, which fills the list with the default rows when there
    // was a query before.
    setResults({});
    m_search.cancel();
}

void KorvexCommand::togglePanel()
{
    if (m_isVisible)
        hidePanel();
    else
        showPanel();
}

void KorvexCommand::selectNext()
{
    // The check also keeps the modulo from dividing by zero. With 4 rows, index 3 goes on to 0.
    if (!m_results.isEmpty())
        setSelectedIndex((m_selectedIndex + 1) % m_results.size());
}

void KorvexCommand::selectPrevious()
{
    // The size is added first so that the left side never turns negative: with 4 rows, index 0
    // gives (0 + 4 - 1) % 4 = 3.
    if (!m_results.isEmpty())
        setSelectedIndex((m_selectedIndex + m_results.size() - 1) % m_results.size());
}

void KorvexCommand::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
    searchQueryDidChange();
}

void KorvexCommand::searchQueryDidChange()
{
    // The token is taken at once while the search starts a turn later, so of several edits within
    // one turn only the last still has a valid token when its search begins.
    const CancellationToken token = m_search.begin();
    if (m_searchQuery.isEmpty()) {
        // An empty query needs no search, but its token was still begun above so that an earlier
        // search is superseded.
        m_search.cancel();
        showDefaultResults();
        return;
    }
    startTask(this, [self = QPointer(this), token] {
        if (self)
            self->performSearch(token);
    });
}

QCoro::Task<void> KorvexCommand::performSearch(CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    const QString query = m_searchQuery;
    // The commands are matched before the wait, with the same copy of the query that the providers
    // get, so both halves of the answer belong together.
    const QList<KorvexCommandDefinition> matched = FuzzySearchEngine::search(query, m_registry.allCommands());
    const QPointer<KorvexCommand> self(this);
    const QList<KorvexSearchResult> found = co_await m_registry.search(query, int(m_configuration.maxSearchResults));
    // A newer query or the hiding superseded this search: its answer is dropped.
    if (!self || token.isCancelled())
        co_return;
    // Matching commands come before the providers' results. The configured maximum is passed to
    // the providers' search only; the command matches are not cut here.
    QList<CommandResultType> rows;
    for (const KorvexCommandDefinition &command : matched)
        rows.append(command);
    for (const KorvexSearchResult &result : found)
        rows.append(result);
    setResults(rows);
    setSelectedIndex(0);
}

QCoro::Task<void> KorvexCommand::loadRecentItems()
{
    const QPointer<KorvexCommand> self(this);
    const QList<KorvexRecentItem> items = co_await m_registry.recentItems(int(m_configuration.maxRecentItems));
    if (!self)
        co_return;
    setRecentItems(items);
    // If the user has typed meanwhile, the rows belong to the search. showDefaultResults would
    // leave them alone, but it would still set the selection back to the first row.
    if (m_searchQuery.isEmpty())
        showDefaultResults();
}

void KorvexCommand::showDefaultResults()
{
    // With 7 quick actions and 3 recent items this gives 8 rows: the first 5 actions, then the
    // items.
    if (m_searchQuery.isEmpty()) {
        QList<CommandResultType> rows;
        for (const KorvexCommandDefinition &action : m_quickActions.mid(0, defaultQuickActionCount))
            rows.append(action);
        for (const KorvexRecentItem &item : m_recentItems)
            rows.append(item);
        setResults(rows);
    }
    setSelectedIndex(0);
}

void KorvexCommand::executeResult(const CommandResultType &row)
{
    // The row is captured by copy, because the caller may pass a reference into m_results, which
    // can change before the queued call runs.
    startTask(this, [self = QPointer(this), row] {
        if (self)
            self->performResult(row);
    });
}

// Takes the row by value so that it lives in the coroutine's own frame. The panel is hidden only
// after the execution has finished.
QCoro::Task<void> KorvexCommand::performResult(CommandResultType row)
{
    const QPointer<KorvexCommand> self(this);
    co_await m_executor.execute(std::move(row), m_registry, m_currentContext);
    if (self)
        hidePanel();
}

void KorvexCommand::executeSelected()
{
    // Covers an empty list as well, where the index 0 points at no row.
    if (m_selectedIndex < 0 || m_selectedIndex >= m_results.size())
        return;
    executeResult(m_results.at(m_selectedIndex));
}

// Sends the present state whether or not it has changed, which serves a listener that was not
// there for earlier changes.
void KorvexCommand::broadcastState()
{
    NotificationCenter &center = m_parts.center;
    center.post(CommandBarNotifications::quickActionsUpdated, nullptr,
                {{QStringLiteral("quickActions"), QVariant::fromValue(m_quickActions)}});
    center.post(CommandBarNotifications::recentItemsUpdated, nullptr,
                {{QStringLiteral("recentItems"), QVariant::fromValue(m_recentItems)}});
    center.post(CommandBarNotifications::resultsUpdated, nullptr,
                {{QStringLiteral("results"), QVariant::fromValue(m_results)}});
    center.post(CommandBarNotifications::llmAvailabilityUpdated, nullptr,
                {{QStringLiteral("isLLMAvailable"), isLLMAvailable()}});
}

void KorvexCommand::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    // As in the other setters, the member is stored before the signal, so that a slot reading it
    // gets the new value.
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

void KorvexCommand::setCurrentContext(const KorvexCommandContext &context)
{
    // There is no comparison with the old context, so each capture emits the signal, even with
    // equal content.
    m_currentContext = context;
    Q_EMIT currentContextChanged();
}

void KorvexCommand::setSelectedIndex(qint64 index)
{
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

void KorvexCommand::setResults(const QList<CommandResultType> &results)
{
    if (m_results == results)
        return;
    m_results = results;
    Q_EMIT resultsChanged();
}

void KorvexCommand::setQuickActions(const QList<KorvexCommandDefinition> &actions)
{
    // Emits on each call without comparing, unlike setResults and setRecentItems.
    m_quickActions = actions;
    Q_EMIT quickActionsChanged();
}

void KorvexCommand::setRecentItems(const QList<KorvexRecentItem> &items)
{
    if (m_recentItems == items)
        return;
    m_recentItems = items;
    Q_EMIT recentItemsChanged();
}

void KorvexCommand::setPanelLoading(quint64 requestId, bool loading)
{
    // This and the following calls are queued on the same object, and Qt delivers them in posting
    // order: text streamed before a response also reaches the chat state before it. The request id
    // goes along so that the state can tell which query is meant.
    startTask(this, [state = &m_parts.chatState, requestId, loading] { state->setLoading(requestId, loading); });
}

void KorvexCommand::setPanelToolStatus(quint64 requestId, const QString &status)
{
    startTask(this, [state = &m_parts.chatState, requestId, status] { state->updateToolStatus(requestId, status); });
}

void KorvexCommand::setPanelStreamingText(quint64 requestId, const QString &text)
{
    startTask(this, [state = &m_parts.chatState, requestId, text] { state->updateStreamingText(requestId, text); });
}

void KorvexCommand::deliverResponse(quint64 requestId, const ChatResponse &response)
{
    startTask(this, [state = &m_parts.chatState, requestId, response] { state->completeQuery(requestId, response); });
}

void KorvexCommand::deliverError(quint64 requestId, const QString &message)
{
    startTask(this, [state = &m_parts.chatState, requestId, message] { state->failQuery(requestId, message); });
}

void KorvexCommand::postResponse(quint64 requestId, const QString &text, const std::optional<ActionConfirmation> &card)
{
    // Wraps the text and the optional card in a response with a fresh random id and the current
    // clock's time, then delivers it by the same queued path.
    deliverResponse(requestId, ChatResponse{Uuid::random(), text, card, std::nullopt, Clock::current().now()});
}

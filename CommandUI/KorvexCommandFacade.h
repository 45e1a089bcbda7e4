#pragma once

#include "KorvexCommandKit/CommandResultType.h"
#include "KorvexCommandKit/IntentState.h"

#include <QList>
#include <QObject>
#include <QString>

class NotificationCenter;

/// The panel's handle on the controller: its key actions as notifications, a query text and a selection over
/// a list of results. The controller never calls it. Main thread only.
class KorvexCommandFacade : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QList<CommandResultType> results READ results WRITE setResults NOTIFY resultsChanged)
    Q_PROPERTY(bool isVisible READ isVisible WRITE setVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(IntentState intentState READ intentState WRITE setIntentState NOTIFY intentStateChanged)
    Q_PROPERTY(bool isLLMAvailable READ isLLMAvailable WRITE setLLMAvailable NOTIFY isLLMAvailableChanged)

public:
    explicit KorvexCommandFacade(NotificationCenter &center, QObject *parent = nullptr);

    /// The panel's one facade, on the default notification centre, made on first use.
    static KorvexCommandFacade &shared();

    NotificationCenter &center() const { return m_center; }
    QString searchQuery() const { return m_searchQuery; }
    int selectedIndex() const { return m_selectedIndex; }
    QList<CommandResultType> results() const { return m_results; }
    bool isVisible() const { return m_isVisible; }
    IntentState intentState() const { return m_intentState; }
    bool isLLMAvailable() const { return m_isLLMAvailable; }

    void setResults(const QList<CommandResultType> &results);
    void setVisible(bool visible);
    void setIntentState(const IntentState &state);
    void setLLMAvailable(bool available);

    /// Posts "CommandBarHide".
    void hide();
    /// Posts "CommandBarExecuteSelected".
    void executeSelected();
    /// Keeps the query and posts "CommandBarQueryChanged" with it, also when it did not change.
    void updateQuery(const QString &query);
    /// Posts "CommandBarProcessNaturalLanguage" with the request's text and id.
    void processNaturalLanguage(const QString &query, unsigned long long requestId);
    /// The selection one row up, from the first to the last; nothing over an empty list.
    void moveSelectionUp();
    /// The selection one row down, from the last to the first; nothing over an empty list.
    void moveSelectionDown();

Q_SIGNALS:
    void searchQueryChanged();
    void selectedIndexChanged();
    void resultsChanged();
    void isVisibleChanged();
    void intentStateChanged();
    void isLLMAvailableChanged();

private:
    void setSelectedIndex(int index);

    NotificationCenter &m_center;
    QString m_searchQuery;
    int m_selectedIndex = 0;
    QList<CommandResultType> m_results;
    bool m_isVisible = false;
    IntentState m_intentState;
    bool m_isLLMAvailable = false;
};

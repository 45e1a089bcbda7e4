/*
 * Holds the panel's query, results, selection and flags, and turns its actions into posts on the
 * notification centre. The setters pass their field and its change signal to assignObserved. hide,
 * executeSelected and processNaturalLanguage change no field and only post.
 */
#include "CommandUI/KorvexCommandFacade.h"

#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/ObservedField.h"
#include "platform/NotificationCenter.h"

// Only a reference is kept, so the centre must outlive the facade.
KorvexCommandFacade::KorvexCommandFacade(NotificationCenter &center, QObject *parent) : QObject(parent), m_center(center)
{
}

KorvexCommandFacade &KorvexCommandFacade::shared()
{
    // Created on first use and never deleted, so no destructor runs for it as the program exits.
    static KorvexCommandFacade *const instance = new KorvexCommandFacade(NotificationCenter::defaultCenter());
    return *instance;
}

void KorvexCommandFacade::setResults(const QList<CommandResultType> &results)
{
    assignObserved(this, m_results, results, &KorvexCommandFacade::resultsChanged);
}

void KorvexCommandFacade::setVisible(bool visible)
{
    assignObserved(this, m_isVisible, visible, &KorvexCommandFacade::isVisibleChanged);
}

void KorvexCommandFacade::setIntentState(const IntentState &state)
{
    assignObserved(this, m_intentState, state, &KorvexCommandFacade::intentStateChanged);
}

void KorvexCommandFacade::setLLMAvailable(bool available)
{
    assignObserved(this, m_isLLMAvailable, available, &KorvexCommandFacade::isLLMAvailableChanged);
}

void KorvexCommandFacade::setSelectedIndex(int index)
{
    assignObserved(this, m_selectedIndex, index, &KorvexCommandFacade::selectedIndexChanged);
}

void KorvexCommandFacade::hide()
{
    m_center.post(CommandBarNotifications::hide);
}

void KorvexCommandFacade::executeSelected()
{
    m_center.post(CommandBarNotifications::executeSelected);
}

void KorvexCommandFacade::updateQuery(const QString &query)
{
    // Stored before the post, so that an observer that reads searchQuery gets the new text.
    assignObserved(this, m_searchQuery, query, &KorvexCommandFacade::searchQueryChanged);
    m_center.post(CommandBarNotifications::queryChanged, nullptr, {{QStringLiteral("query"), query}});
}

void KorvexCommandFacade::processNaturalLanguage(const QString &query, unsigned long long requestId)
{
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("query"), query);
    userInfo.insert(QStringLiteral("requestId"), QVariant::fromValue(quint64(requestId)));
    m_center.post(CommandBarNotifications::processNaturalLanguage, nullptr, userInfo);
}

// The remainder of a negative number is negative in C++, hence the added count: from row 0 of 5,
// -1 % 5 is -1, and -1 + 5 gives row 4.
void KorvexCommandFacade::moveSelectionUp()
{
    const int count = int(m_results.size());
    // An index beyond a list that has since shrunk is brought back into range by the move.
    if (count > 0)
        setSelectedIndex(((m_selectedIndex - 1) % count + count) % count);
}

void KorvexCommandFacade::moveSelectionDown()
{
    const int count = int(m_results.size());
    // The index starts at 0 and no move makes it negative, so a plain remainder will do: row 4 of
    // 5 goes to 0, and a leftover 7 over 3 rows to 2.
    if (count > 0)
        setSelectedIndex((m_selectedIndex + 1) % count);
}

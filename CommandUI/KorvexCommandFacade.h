#pragma once

class NotificationCenter;
class QString;

/// The panel's handle on the controller: its key actions as notifications.
class KorvexCommandFacade
{
public:
    explicit KorvexCommandFacade(NotificationCenter &center) : m_center(center) {}

    /// Posts "CommandBarHide".
    void hide();
    /// Posts "CommandBarExecuteSelected".
    void executeSelected();
    /// Posts "CommandBarProcessNaturalLanguage" with the request's text and id.
    void processNaturalLanguage(const QString &query, unsigned long long requestId);

private:
    NotificationCenter &m_center;
};

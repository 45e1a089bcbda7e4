#include "CommandUI/KorvexCommandFacade.h"

#include "CommandUI/CommandBarNotifications.h"
#include "platform/NotificationCenter.h"

void KorvexCommandFacade::hide()
{
    m_center.post(CommandBarNotifications::hide);
}

void KorvexCommandFacade::executeSelected()
{
    m_center.post(CommandBarNotifications::executeSelected);
}

void KorvexCommandFacade::processNaturalLanguage(const QString &query, unsigned long long requestId)
{
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("query"), query);
    userInfo.insert(QStringLiteral("requestId"), QVariant::fromValue(quint64(requestId)));
    m_center.post(CommandBarNotifications::processNaturalLanguage, nullptr, userInfo);
}

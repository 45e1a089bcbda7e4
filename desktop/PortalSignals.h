/*
 * Turns D-Bus signals of the desktop portal into something the callers can use. PortalResponse
 * stores a request's answer and then announces it, so a caller can either look at the stored flag
 * or wait for the signal. PortalActivation filters by session and shortcut before it runs the
 * callback.
 */
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <functional>

/// Receives the Response of one portal request.
class PortalResponse : public QObject
{
    Q_OBJECT
public:
    bool received = false;
    uint code = 2;
    QVariantMap results;

public Q_SLOTS:
    void onResponse(uint responseCode, const QVariantMap &responseResults)
    {
        // The fields are filled before the signal goes out, because a waiting coroutine may resume
        // inside the emit and read them.
        received = true;
        code = responseCode;
        results = responseResults;
        Q_EMIT arrived();
    }

Q_SIGNALS:
    void arrived();
};

/// Receives the portal's Activated signals and answers those of one session's shortcut.
class PortalActivation : public QObject
{
    Q_OBJECT
public:
    PortalActivation(QString session, QString shortcutId, std::function<void()> onPress)
        : m_session(std::move(session))
        , m_shortcutId(std::move(shortcutId))
        , m_onPress(std::move(onPress))
    {
    }

public Q_SLOTS:
    void onActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong, const QVariantMap &)
    {
        if (session.path() == m_session && shortcutId == m_shortcutId)
            m_onPress();
    }

private:
    QString m_session;
    QString m_shortcutId;
    std::function<void()> m_onPress;
};

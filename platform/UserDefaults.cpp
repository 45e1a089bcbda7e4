/*
 * Keeps preferences in a QSettings INI file and announces changes to them. Writers compare with
 * the stored value first and emit changed() after the store is updated, so a slot that reads the
 * key back sees the new state. The typed readers go through value() and convert what it returns.
 */
#include "platform/UserDefaults.h"

#include "platform/Paths.h"

#include <QDir>

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults &UserDefaults::standard()
{
    // Made on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static UserDefaults *instance = [] {
        QDir().mkpath(Paths::dataDir());
        return new UserDefaults(QDir(Paths::dataDir()).filePath(QStringLiteral("settings.ini")));
    }();
    return *instance;
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (m_settings->contains(key) && m_settings->value(key) == value)
        return;
    m_settings->setValue(key, value);
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    Q_EMIT changed(key);
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    // Only a missing key gives the fallback: stored text "false", "0" or "" reads as false.
    return v.isValid() ? v.toBool() : fallback;
}

double UserDefaults::doubleValue(const QString &key, double fallback) const
{
    bool ok = false;
    // Values loaded from an INI file are text: "1.5" converts, while "abc" or a missing key leaves
    // ok false and gives the fallback.
    const double d = value(key).toDouble(&ok);
    return ok ? d : fallback;
}

qint64 UserDefaults::intValue(const QString &key, qint64 fallback) const
{
    bool ok = false;
    const qint64 i = value(key).toLongLong(&ok);
    return ok ? i : fallback;
}

QString UserDefaults::stringValue(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

QStringList UserDefaults::stringListValue(const QString &key) const
{
    return value(key).toStringList();
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

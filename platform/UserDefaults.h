#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>

/// The user's preferences under plain keys ("suggestionsEnabled", "editorZoomLevel", ...), kept in an
/// INI file. The shared instance lives in the application data folder; tests make their own over a
/// throwaway file.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);

    /// The application's defaults: "settings.ini" in the data folder (see Paths::dataDir).
    static UserDefaults &standard();

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    bool boolValue(const QString &key, bool fallback = false) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    qint64 intValue(const QString &key, qint64 fallback = 0) const;
    QString stringValue(const QString &key, const QString &fallback = {}) const;
    QStringList stringListValue(const QString &key) const;

    /// Writes pending changes to the file.
    void sync();
    QString filePath() const;

Q_SIGNALS:
    /// A key was set to a different value or removed.
    void changed(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
};

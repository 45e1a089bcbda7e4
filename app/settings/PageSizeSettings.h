#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class NotificationCenter;
class UserDefaults;

/// The page size the word count estimates pages with, as the "Editor" card edits it: a named size or a custom
/// width and height in inches, kept in the user defaults the word-count service reads. Every change the user
/// makes is stored at once and announced once with WordCountService::settingsChangedNotification. Main thread.
class PageSizeSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pageSize READ pageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(bool useCustomSize READ useCustomSize WRITE setUseCustomSize NOTIFY useCustomSizeChanged)

public:
    PageSizeSettings(UserDefaults &defaults, NotificationCenter &center, QObject *parent = nullptr);

    /// The named sizes offered, in order.
    static QStringList pageSizeOptions();

    /// The chosen named size; "A4" while none is stored.
    QString pageSize() const;
    /// Whether the custom width and height apply.
    bool useCustomSize() const;
    /// The stored custom sides; 8.5 and 11 while none is stored.
    double customWidth() const;
    double customHeight() const;

    /// Chooses a named size: stores it, turns the custom size off and announces the change (also when the
    /// name was already chosen).
    void selectPageSize(const QString &name);
    /// Turns the custom size on or off; a real change is stored and announced. Turned on with no side stored,
    /// the sides shown (8.5 × 11) are stored, so that the counts use the size the fields show.
    void setUseCustomSize(bool use);
    /// Stores a typed width when it is a dimension (PageDimensions) and announces it; anything else is ignored.
    void applyCustomWidth(const QString &text);
    /// The same for the height.
    void applyCustomHeight(const QString &text);

Q_SIGNALS:
    void pageSizeChanged();
    void useCustomSizeChanged();

private:
    void applySide(const QString &key, const QString &text);
    void announce();

    UserDefaults &m_defaults;
    NotificationCenter &m_center;
};

/*
 * Reads and writes the page size directly in the user defaults and keeps no copy, so a getter
 * gives what is stored at that moment. The setters write first, then emit their Qt signals, then
 * post the notification, so a listener that reads back finds the new values. A changed custom side
 * has no Qt signal and is told by the notification alone.
 */
#include "app/settings/PageSizeSettings.h"

#include "app/settings/PageDimensions.h"
#include "app/state/WordCountService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

PageSizeSettings::PageSizeSettings(UserDefaults &defaults, NotificationCenter &center, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_center(center)
{
}

QStringList PageSizeSettings::pageSizeOptions()
{
    return {QStringLiteral("A4"), QStringLiteral("Letter"), QStringLiteral("Legal")};
}

QString PageSizeSettings::pageSize() const
{
    return m_defaults.stringValue(WordCountService::pageSizeKey, QStringLiteral("A4"));
}

bool PageSizeSettings::useCustomSize() const
{
    return m_defaults.boolValue(WordCountService::useCustomSizeKey);
}

double PageSizeSettings::customWidth() const
{
    return m_defaults.doubleValue(WordCountService::customWidthKey, PageDimensions::defaultWidth);
}

double PageSizeSettings::customHeight() const
{
    return m_defaults.doubleValue(WordCountService::customHeightKey, PageDimensions::defaultHeight);
}

void PageSizeSettings::selectPageSize(const QString &name)
{
    // Both old states are read before the writes below; afterwards the getters would return the
    // new values and no change would be seen.
    const bool nameChanged = name != pageSize();
    const bool customWasOn = useCustomSize();
    m_defaults.setValue(WordCountService::pageSizeKey, name);
    m_defaults.setValue(WordCountService::useCustomSizeKey, false);
    if (nameChanged)
        Q_EMIT pageSizeChanged();
    if (customWasOn)
        Q_EMIT useCustomSizeChanged();
    // One announcement for the one change the user made, even when it also turned the custom size off.
    announce();
}

void PageSizeSettings::setUseCustomSize(bool use)
{
    // Setting the value already in force ends here, without a write, a signal or a notification.
    if (use == useCustomSize())
        return;
    if (use) {
        // The fields show 8.5 × 11 while nothing is stored; the counts are to use what the user sees.
        if (!m_defaults.contains(WordCountService::customWidthKey))
            m_defaults.setValue(WordCountService::customWidthKey, PageDimensions::defaultWidth);
        // Each side is checked on its own: a stored width of 6 stays while a missing height
        // becomes 11.
        if (!m_defaults.contains(WordCountService::customHeightKey))
            m_defaults.setValue(WordCountService::customHeightKey, PageDimensions::defaultHeight);
    }
    m_defaults.setValue(WordCountService::useCustomSizeKey, use);
    Q_EMIT useCustomSizeChanged();
    announce();
}

void PageSizeSettings::applyCustomWidth(const QString &text)
{
    applySide(WordCountService::customWidthKey, text);
}

void PageSizeSettings::applyCustomHeight(const QString &text)
{
    applySide(WordCountService::customHeightKey, text);
}

void PageSizeSettings::applySide(const QString &key, const QString &text)
{
    // "8.5" is stored as the number 8.5, while "0.5", "51" or an empty field gives none and leaves
    // the last good side in place. This lets a field pass on its text while the user is still
    // typing.
    const std::optional<double> inches = PageDimensions::dimension(text);
    if (!inches)
        return;
    m_defaults.setValue(key, *inches);
    // Posted for each accepted text, even when the number equals the stored one.
    announce();
}

void PageSizeSettings::announce()
{
    m_center.post(WordCountService::settingsChangedNotification);
}

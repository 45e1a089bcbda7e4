#include "app/state/ZoomSettings.h"

#include <algorithm>
#include <cmath>

const QString ZoomSettings::zoomLevelKey = QStringLiteral("editorZoomLevel");

namespace {
/// The stored level brought into range; 1.0 for none, a value that is not a number, or one not above 0.
double startLevel(const QVariant &stored)
{
    bool isNumber = false;
    const double level = stored.toDouble(&isNumber);
    if (!isNumber || !(level > 0))
        return 1.0;
    return std::clamp(level, ZoomSettings::minZoom, ZoomSettings::maxZoom);
}

/// Rounded to one decimal, halves away from zero, so that repeated steps land on exact tenths.
double toTenths(double level)
{
    return std::round(level * 10) / 10;
}
} // namespace

ZoomSettings::ZoomSettings(UserDefaults &defaults, std::chrono::milliseconds indicatorHideDelay, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_zoomLevel(startLevel(defaults.value(zoomLevelKey)))
{
    m_indicatorTimer.setSingleShot(true);
    m_indicatorTimer.setInterval(indicatorHideDelay);
    connect(&m_indicatorTimer, &QTimer::timeout, this, [this] { setShowIndicator(false); });
}

ZoomSettings &ZoomSettings::shared()
{
    static ZoomSettings *instance = new ZoomSettings();
    return *instance;
}

void ZoomSettings::setZoomLevel(double level)
{
    if (m_zoomLevel != level) {
        m_zoomLevel = level;
        Q_EMIT zoomLevelChanged();
    }
    m_defaults.setValue(zoomLevelKey, level);
}

void ZoomSettings::setShowIndicator(bool show)
{
    if (m_showIndicator == show)
        return;
    m_showIndicator = show;
    Q_EMIT showIndicatorChanged();
}

void ZoomSettings::zoomIn()
{
    setZoomLevel(toTenths(std::min(m_zoomLevel + zoomStep, maxZoom)));
    flashIndicator();
}

void ZoomSettings::zoomOut()
{
    setZoomLevel(toTenths(std::max(m_zoomLevel - zoomStep, minZoom)));
    flashIndicator();
}

void ZoomSettings::resetZoom()
{
    setZoomLevel(1.0);
    flashIndicator();
}

void ZoomSettings::flashIndicator()
{
    setShowIndicator(true);
    m_indicatorTimer.start();
}

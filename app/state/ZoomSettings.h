#pragma once

#include "platform/UserDefaults.h"

#include <QObject>
#include <QTimer>

#include <chrono>

/// The editor's zoom level, the factor by which it scales its body text, kept in the user defaults under
/// "editorZoomLevel", and the flag that asks the editor screen to show the zoom indicator after each zoom.
/// Used on the main thread.
class ZoomSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(bool showIndicator READ showIndicator WRITE setShowIndicator NOTIFY showIndicatorChanged)

public:
    /// The user-defaults key of the level.
    static const QString zoomLevelKey;
    /// The smallest level zooming out reaches.
    static constexpr double minZoom = 0.5;
    /// The largest level zooming in reaches.
    static constexpr double maxZoom = 2.0;
    /// The change of one zoom in or out.
    static constexpr double zoomStep = 0.1;
    /// How long the indicator stays after the last zoom: about a second shown and half a second fading.
    static constexpr std::chrono::milliseconds defaultIndicatorHideDelay{1500};

    /// Starts from the stored level, brought into range (1.0 when none or not positive).
    explicit ZoomSettings(UserDefaults &defaults = UserDefaults::standard(),
                          std::chrono::milliseconds indicatorHideDelay = defaultIndicatorHideDelay,
                          QObject *parent = nullptr);

    /// The application's instance, made on first use.
    static ZoomSettings &shared();

    /// The scale factor of the editor's body text; 1.0 is 100 %.
    double zoomLevel() const { return m_zoomLevel; }
    /// Sets the level without a bound check and stores it, also when unchanged.
    void setZoomLevel(double level);
    /// True while the zoom indicator should be shown.
    bool showIndicator() const { return m_showIndicator; }
    /// Sets the indicator flag.
    void setShowIndicator(bool show);

    /// One step larger, at most maxZoom; shows the indicator.
    void zoomIn();
    /// One step smaller, at least minZoom; shows the indicator.
    void zoomOut();
    /// Back to 100 %; shows the indicator.
    void resetZoom();

Q_SIGNALS:
    void zoomLevelChanged();
    void showIndicatorChanged();

private:
    /// Shows the indicator and restarts its hide delay.
    void flashIndicator();

    UserDefaults &m_defaults;
    QTimer m_indicatorTimer;
    double m_zoomLevel = 1.0;
    bool m_showIndicator = false;
};

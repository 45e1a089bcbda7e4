#pragma once

#include <QPainterPath>
#include <QSizeF>

/// The check mark of the last onboarding page drawn up to `progress` in a box of the size (y grows downwards):
/// from (0.25, 0.52) down to the corner (0.42, 0.68) over the first 40 % of the progress, then up towards
/// (0.75, 0.35) over the rest. Empty at 0 or below; not clamped above 1 (the long stroke runs on).
QPainterPath checkmarkPath(qreal progress, const QSizeF &size);

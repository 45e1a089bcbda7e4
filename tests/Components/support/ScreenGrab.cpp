/*
 * Shows a widget without a window on screen, so its layout is done before the picture is taken.
 */
#include "tests/Components/support/ScreenGrab.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

bool saveScreenGrab(QWidget &widget, const QSize &size, const QString &path) {
  widget.resize(size);
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  QApplication::processEvents();
  return widget.grab().save(path, "PNG");
}

#include "ui/widget_paint.h"

#include <QWidget>

#include "ui/qt_operator_interaction.h"

void Paint(QWidget* widget, QPalette::ColorRole role, int32_t color) {
  // A label or sample panel has no background of its own until it is told to fill it.
  if (role == QPalette::Window) widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  if (palette.color(role) == ToQColor(color)) return;
  palette.setColor(role, ToQColor(color));
  widget->setPalette(palette);
}

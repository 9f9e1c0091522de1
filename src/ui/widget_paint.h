#pragma once
// Colours of the windows' panels and labels, as the options store them (0x00BBGGRR).
#include <cstdint>

#include <QPalette>

class QWidget;

// Sets one colour role of the widget's palette; nothing, and no repaint, when it has that colour
// already: the periodic refreshes call this every 0.2 s. A background colour fills the widget.
void Paint(QWidget* widget, QPalette::ColorRole role, int32_t color);

#include "ui/application_font.h"

#include <QApplication>
#include <QFont>

namespace {

constexpr const char* kWindowsFamily = "Arial";
constexpr const char* kStandInFamily = "Liberation Sans";
constexpr int kWindowsPointSize = 8;

}  // namespace

void ApplyApplicationFont() {
  // Every QFont("Arial", ...) the windows make resolves to the stand-in when Arial is missing.
  QFont::insertSubstitution(kWindowsFamily, kStandInFamily);
  QFont font(kWindowsFamily, kWindowsPointSize);
  font.setFamilies({kWindowsFamily, kStandInFamily});
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
}

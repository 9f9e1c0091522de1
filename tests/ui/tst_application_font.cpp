// The application font with only the package's declared fonts installed: a private font
// configuration that knows the Liberation fonts alone, and no aliases, as on a minimal station.
#include <cstdlib>
#include <fstream>

#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QToolTip>
#include <QtTest>

#include "test_support/temp_folder.h"
#include "ui/application_font.h"

namespace {

constexpr const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation";

// Written before the application starts, so that the font database reads only it.
void UseOnlyTheDeclaredFonts(const TempFolder& folder) {
  folder.Write("fonts.conf", std::string("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>") +
                                 kLiberationFolder + "</dir>\n  <cachedir>" + folder.File("cache") +
                                 "</cachedir>\n</fontconfig>\n");
  setenv("FONTCONFIG_FILE", folder.File("fonts.conf").c_str(), 1);
}

void ExpectWindowsFont(const QFont& font, const char* what) {
  const QFontInfo info(font);
  QVERIFY2(info.family() == "Liberation Sans" || info.family() == "Arial",
           qPrintable(QString("%1 renders in %2").arg(what, info.family())));
  QVERIFY2(!info.fixedPitch(), what);
  QCOMPARE(font.pointSize(), 8);
}

}  // namespace

class ApplicationFontTest : public QObject {
  Q_OBJECT

 private slots:
  void PopupsAndWindowsTakeTheWindowsFont() {
    QWidget window;
    QMenu popup(&window);
    popup.addAction("Save Setup");
    popup.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    ExpectWindowsFont(popup.font(), "a popup menu");
    ExpectWindowsFont(window.font(), "a window");
    QMessageBox box(QMessageBox::Warning, "WARNING", "text", QMessageBox::Ok);
    ExpectWindowsFont(box.font(), "a message box");
    ExpectWindowsFont(QToolTip::font(), "a tooltip");
  }

  void WindowsNamingArialGetASansFace() { ExpectWindowsFont(QFont("Arial", 8), "a window naming Arial"); }
};

int main(int argc, char** argv) {
  TempFolder fonts;
  if (!QFileInfo::exists(kLiberationFolder)) {
    std::printf("SKIPPED: no %s (fonts-liberation)\n", kLiberationFolder);
    return 0;
  }
  UseOnlyTheDeclaredFonts(fonts);
  QApplication application(argc, argv);
  ApplyApplicationFont();
  ApplicationFontTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_application_font.moc"

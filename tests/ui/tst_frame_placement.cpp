// Window placement by the frame on a real X server with a window manager (run by
// tests/e2e/window_manager_run.sh under Xvfb and openbox): the frame's extents arrive after the
// window is shown, and the placement is made again with them one event later. The window ends at
// the frame it was placed at, and a position recorded on the way is that frame, not the toolkit's
// frame of that moment.
#include <functional>

#include <QGuiApplication>
#include <QList>
#include <QPoint>
#include <QWidget>
#include <QtTest>

#include "ui/frame_placement.h"

namespace {

// A window placed by its frame from its first show, as the factory windows are.
class PlacedWindow : public QWidget {
 public:
  explicit PlacedWindow(const QRect& frame) : frame_(frame) {}
  QRect Recorded() const { return placed_.Recorded(this); }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    placed_.Place(this, frame_, [this](const QMargins& margins) {
      resize(frame_.width() - margins.left() - margins.right(),
             frame_.height() - margins.top() - margins.bottom());
      MoveFrameTo(this, margins, frame_.left(), frame_.top());
    });
  }

 private:
  QRect frame_;
  PlacedFrame placed_;
};

// Calls back at every event of the window, as a position record may come at any of them.
class EveryEvent : public QObject {
 public:
  EveryEvent(QWidget* window, std::function<void()> seen) : window_(window), seen_(std::move(seen)) {
    window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) seen_();
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  std::function<void()> seen_;
};

}  // namespace

class TestFramePlacement : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != "xcb")
      QSKIP("needs an X server with a window manager: tests/e2e/window_manager_run.sh runs it");
  }

  // The toolkit's frame passes through the client origin less the extents (699, 280 for 700, 300
  // under openbox), and takes the extents in before the placement is made again on some showings
  // only, after it on others: twelve windows are shown one after the other.
  void aPositionRecordedBeforeTheFrameIsKnownIsThePlacedFrame() {
    const QRect placed(700, 300, 420, 360);
    int strayed = 0;
    for (int showing = 0; showing < 12; ++showing) {
      PlacedWindow window(placed);
      QList<QPoint> toolkitFrames;  // each top-left corner the toolkit's frame had, in order
      QList<QPoint> recorded;
      window.show();  // placed by its frame, the extents not known yet
      EveryEvent watcher(&window, [&] {
        if (toolkitFrames.isEmpty() || toolkitFrames.back() != window.frameGeometry().topLeft())
          toolkitFrames.append(window.frameGeometry().topLeft());
        if (recorded.isEmpty() || recorded.back() != window.Recorded().topLeft())
          recorded.append(window.Recorded().topLeft());
      });
      QTRY_VERIFY_WITH_TIMEOUT(!FramePlacement::FrameMarginsOf(&window).isNull(), 5000);
      QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry().topLeft(), placed.topLeft(), 5000);
      QTRY_COMPARE_WITH_TIMEOUT(window.Recorded(), window.frameGeometry(), 5000);  // the placement is done
      if (toolkitFrames.size() > 1) ++strayed;
      QCOMPARE(recorded, QList<QPoint>{placed.topLeft()});
      QCOMPARE(window.frameGeometry().topLeft(), placed.topLeft());
    }
    qInfo() << "showings in which the toolkit's frame strayed from the placed one:" << strayed << "of 12";
  }
};

QTEST_MAIN(TestFramePlacement)
#include "tst_frame_placement.moc"

#include "ui/frame_placement.h"

#include <functional>

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
// A window manager frames a new window at once; past this, the window has no frame to wait for.
constexpr int kFrameWaitMs = 3000;
}  // namespace

FramePlacement::FramePlacement(QWidget* window, Apply apply)
    : QObject(window), window_(window), apply_(std::move(apply)) {
  const QMargins frame = FrameMarginsOf(window_);
  apply_(frame);
  if (!frame.isNull()) {
    deleteLater();
    return;
  }
  window_->installEventFilter(this);
  QTimer::singleShot(kFrameWaitMs, this, [this] { deleteLater(); });
}

QMargins FramePlacement::FrameMarginsOf(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle != nullptr && window->isVisible() ? handle->frameMargins() : QMargins();
}

bool FramePlacement::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show ||
                             type == QEvent::Expose || type == QEvent::WindowActivate)) {
    if (!applying_ && !FrameMarginsOf(window_).isNull()) {
      applying_ = true;
      // After the event: the toolkit is still handling the window manager's own placement. Made
      // again after each later move or resize until the wait ends: a configure request the
      // toolkit sent before the extents were known (the resize of a window's first show) can
      // arrive after the placement and put the client area back where the frame was meant to go.
      QTimer::singleShot(0, this, [this] {
        applying_ = false;
        const QMargins frame = FrameMarginsOf(window_);
        if (!frame.isNull()) apply_(frame);
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

void PlacedFrame::Place(QWidget* window, const QRect& frame, FramePlacement::Apply apply) {
  placed_ = frame;
  // Lives until the wait for the frame ends (at once when the frame is already known).
  placement_ = new FramePlacement(window, std::move(apply));
}

QRect PlacedFrame::Recorded(const QWidget* window) const {
  // Built from the extents while they are known, for the reason MoveFrameTo gives.
  const QMargins frame = FramePlacement::FrameMarginsOf(window);
  const QRect now = frame.isNull() ? window->frameGeometry() : window->geometry().marginsAdded(frame);
  if (placement_.isNull()) return now;
  return {placed_.topLeft(), placed_.size().isEmpty() ? now.size() : placed_.size()};
}

void MoveFrameTo(QWidget* window, const QMargins& frame, int left, int top) {
  if (frame.isNull()) {
    window->move(left, top);
    return;
  }
  // Corrected by what the frame really is, whichever way the toolkit took the position. The
  // frame is the client area grown by the extents: the toolkit's own frame geometry may not have
  // taken in the extents yet, and a correction measured on it would leave the window a title bar
  // too high.
  const QRect now = window->geometry().marginsAdded(frame);
  const QPoint shift(left - now.left(), top - now.top());
  if (!shift.isNull()) window->move(window->pos() + shift);
}

namespace {

// Calls back after each resize of the window for as long as a window manager may still be
// framing it.
class ResizeFollower : public QObject {
 public:
  ResizeFollower(QWidget* window, std::function<void()> resized)
      : QObject(window), window_(window), resized_(std::move(resized)) {
    window_->installEventFilter(this);
    QTimer::singleShot(kFrameWaitMs, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize)
      QTimer::singleShot(0, this, [this] { resized_(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  std::function<void()> resized_;
};

}  // namespace

void CentreDialogOnScreen(QWidget* window) {
  // The layout would otherwise keep resetting the minimum size below the fixed one.
  if (window->layout() != nullptr) window->layout()->setSizeConstraint(QLayout::SetFixedSize);
  window->adjustSize();
  window->setFixedSize(window->size());
  const auto centre = [window](const QMargins& frame) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    const QSize outer = window->size().grownBy(frame);
    MoveFrameTo(window, frame, area.left() + (area.width() - outer.width()) / 2,
                area.top() + (area.height() - outer.height()) / 2);
  };
  new FramePlacement(window, centre);
  // Its layout settles at the first show, and the size with it: centred again then.
  new ResizeFollower(window, [window, centre] { centre(FramePlacement::FrameMarginsOf(window)); });
}

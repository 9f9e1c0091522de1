#pragma once
// Places a top-level window by its outer frame, the convention of the window records.
//
// Until a window manager has framed the window, its frame margins are unknown and the toolkit
// places the client area where the frame was meant to go. The placement is therefore applied
// once now and again as soon as the margins are known and after each move or resize while the
// window manager may still be framing the window, so that a window that was not moved comes back
// at exactly its stored numbers, with or without a window manager.
#include <functional>

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

class FramePlacement : public QObject {
 public:
  // apply: places the window given its frame margins (zero while they are unknown).
  using Apply = std::function<void(const QMargins& frame)>;
  FramePlacement(QWidget* window, Apply apply);

  static QMargins FrameMarginsOf(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  Apply apply_;
  bool applying_ = false;  // a placement waits for the end of its event
};

// The frame a window records, for the window position store. Until the window manager has told
// the window's frame extents and the placement made again with them has been carried out, the
// toolkit's frame is not yet the window's (the client area, or the client area less extents the
// placement has not allowed for yet): recorded then, the window would come back a title bar
// higher at the next start. While the placement waits, the window records the frame it was
// placed at.
class PlacedFrame {
 public:
  // Places the window's frame at frame's top-left corner now and once the window manager has
  // framed it, through apply; an empty size in frame stands for the window's own size.
  void Place(QWidget* window, const QRect& frame, FramePlacement::Apply apply);
  QRect Recorded(const QWidget* window) const;

 private:
  QRect placed_;
  QPointer<FramePlacement> placement_;
};

// Moves the window so that its frame's top-left corner is at left, top.
void MoveFrameTo(QWidget* window, const QMargins& frame, int left, int top);

// Sizes the dialog to its contents and fixes that size, as a dialog border does (so that no window
// manager offers to resize or maximise it), then centres its frame on the screen it is on (the
// primary screen before it is shown), whatever its owner.
void CentreDialogOnScreen(QWidget* window);

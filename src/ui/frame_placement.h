#pragma once
// Places a top-level window by its outer frame, the convention of the window records.
//
// Until a window manager has framed the window, its frame margins are unknown and the toolkit
// places the client area where the frame was meant to go. The placement is therefore applied
// once now and once more as soon as the margins are known, so that a window that was not moved
// comes back at exactly its stored numbers, with or without a window manager.
#include <functional>

#include <QMargins>
#include <QObject>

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
};

// Moves the window so that its frame's top-left corner is at left, top.
void MoveFrameTo(QWidget* window, const QMargins& frame, int left, int top);

// Sizes the dialog to its contents and fixes that size, as a dialog border does (so that no window
// manager offers to resize or maximise it), then centres its frame on the screen it is on (the
// primary screen before it is shown), whatever its owner.
void CentreDialogOnScreen(QWidget* window);

#pragma once
// The nested event loops a view runs (modal dialogs, popup menus, a pending-message pass), as the
// station sees them: while one runs nothing may be destroyed, so the close waits and remote
// settings wait in their sessions.
class NestedLoops {
 public:
  virtual ~NestedLoops() = default;
  virtual bool Running() const = 0;
  // Closes the innermost loop as Cancel; the next call closes the one below it.
  virtual void CancelInnermost() = 0;
};

#pragma once
// Long driver work (an FPGA image load takes minutes on a real card) run on a thread of its own
// while the calling thread goes on serving its pending events: the master timer's liveness duty,
// remote queries, repaints. The caller's own state is what it was when the call began, so only
// work that shares no data with the event handlers may run this way; operator input stays
// excluded (the pending-message pass), and settings wait as they do for a dialog.
#include <functional>

bool CallWhileServingEvents(const std::function<bool()>& work);

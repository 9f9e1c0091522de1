#pragma once
// Avahi's client library driven by the Qt event loop: its descriptors watched by socket notifiers,
// its time-outs by single-shot timers, so that DNS-SD never blocks the windows.
#include <avahi-common/watch.h>

// The poll table for avahi_client_new; valid for the program's life.
const AvahiPoll* QtAvahiPoll();

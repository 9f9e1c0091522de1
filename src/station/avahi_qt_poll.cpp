/*
 * Implements Avahi's poll interface on the Qt event loop. Each watch gets a read and a write
 * socket notifier on its descriptor, enabled according to the events Avahi asks for. Each time-out
 * gets a single-shot QTimer. Signals reach the Avahi callbacks through lambdas that hold the raw
 * struct pointers. For that reason the free functions disable and disconnect those objects before
 * deleting the struct. QtAvahiPoll hands Avahi the table of these functions.
 */
#include "station/avahi_qt_poll.h"

#include <sys/time.h>

#include <memory>

#include <QSocketNotifier>
#include <QTimer>

// Avahi declares these opaque: the poll implementation defines them. A notifier or timer may be
// the very sender of the callback that frees its owner, so it is deleted later, never at once.
struct AvahiWatch {
  int fd = -1;
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  AvahiWatchEvent events = AvahiWatchEvent(0);
  // Set just before the callback runs, and returned by WatchGetEvents.
  AvahiWatchEvent happened = AvahiWatchEvent(0);  // while its callback runs
  QSocketNotifier* read = nullptr;
  QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
  QTimer* timer = nullptr;
};

namespace {

void WatchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
  watch->events = events;
  // For example, events of AVAHI_WATCH_IN alone enable read and disable write. Events of zero
  // disable both, but the watch stays alive.
  watch->read->setEnabled((events & AVAHI_WATCH_IN) != 0);
  watch->write->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

// The callback may free the watch: nothing of it is touched afterwards.
void Fire(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->happened = event;
  watch->callback(watch, watch->fd, event, watch->userdata);
}

AvahiWatch* WatchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
  auto* watch = new AvahiWatch;
  watch->fd = fd;
  watch->callback = callback;
  watch->userdata = userdata;
  // The notifiers have no parent: the watch owns them, and WatchFree deletes them.
  watch->read = new QSocketNotifier(fd, QSocketNotifier::Read);
  watch->write = new QSocketNotifier(fd, QSocketNotifier::Write);
  QObject::connect(watch->read, &QSocketNotifier::activated, watch->read,
                   [watch] { Fire(watch, AVAHI_WATCH_IN); });
  QObject::connect(watch->write, &QSocketNotifier::activated, watch->write,
                   [watch] { Fire(watch, AVAHI_WATCH_OUT); });
  WatchUpdate(watch, events);
  return watch;
}

// Gives the event that started the current callback, not the events asked for.
AvahiWatchEvent WatchGetEvents(AvahiWatch* watch) { return watch->happened; }

void WatchFree(AvahiWatch* watch) {
  for (QSocketNotifier* notifier : {watch->read, watch->write}) {
    notifier->setEnabled(false);
    // Disconnecting stops any later activation from calling a lambda that holds the freed watch.
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
  }
  delete watch;
}

void TimeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) {
  if (when == nullptr) {
    timeout->timer->stop();
    return;
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  // For example, a deadline of 3.1 s with now at 2.9 s gives 1000 + (100000 − 900000)/1000 = 200
  // ms.
  const long long ms = (when->tv_sec - now.tv_sec) * 1000LL + (when->tv_usec - now.tv_usec) / 1000;
  // The value is clamped to 0 through 3600000 so it fits an int. A deadline already past gives 0,
  // which fires as soon as the loop gets to it.
  timeout->timer->start(static_cast<int>(ms < 0 ? 0 : ms > 3600000 ? 3600000 : ms));
}

AvahiTimeout* TimeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* timeout = new AvahiTimeout;
  timeout->callback = callback;
  timeout->userdata = userdata;
  // Has no parent; TimeoutFree deletes it.
  timeout->timer = new QTimer;
  timeout->timer->setSingleShot(true);
  QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                   [timeout] { timeout->callback(timeout, timeout->userdata); });
  TimeoutUpdate(timeout, when);
  return timeout;
}

void TimeoutFree(AvahiTimeout* timeout) {
  timeout->timer->stop();
  QObject::disconnect(timeout->timer, nullptr, nullptr, nullptr);
  timeout->timer->deleteLater();
  delete timeout;
}

}  // namespace

const AvahiPoll* QtAvahiPoll() {
  // The first field is Avahi's userdata, which these functions do not use.
  static const AvahiPoll poll = {nullptr,   WatchNew,   WatchUpdate,   WatchGetEvents,
                                 WatchFree, TimeoutNew, TimeoutUpdate, TimeoutFree};
  return &poll;
}

#include "setup/last_state_keeper.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace kx24 {
namespace {

// The shortest time between the starts of two writes: no file is written more than once a second.
// Measured from the start, not the end, so that a change made just after a write began is on the
// disk about a second later, not a second plus the write's own time.
constexpr std::chrono::seconds kWritePause{1};

}  // namespace

LastStateKeeper::~LastStateKeeper() { Stop(); }

void LastStateKeeper::Offer(const LastStateSnapshot& snapshot) {
  if (snapshot.count < 0 || snapshot.count > kMaxCards) return;  // the close logs such a count
  // A card's file is written when its setup changed, the list when the cards or the path did.
  const bool samePath = handedOver_ && handed_.path == snapshot.path;
  Job job;
  job.list = !samePath || handed_.count != snapshot.count;
  for (size_t card = 0; card < snapshot.cards.size(); ++card)
    if (!samePath || card >= handed_.cards.size() || handed_.cards[card] != snapshot.cards[card])
      job.cards.push_back(static_cast<int32_t>(card));
  if (!job.list && job.cards.empty()) return;
  handed_ = snapshot;
  handedOver_ = true;

  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_) return;
  if (pending_) {
    // Not begun yet: the newer snapshot goes instead, with the files of both.
    job.list = job.list || job_.list;
    for (const int32_t card : job_.cards)
      if (std::find(job.cards.begin(), job.cards.end(), card) == job.cards.end()) job.cards.push_back(card);
  }
  job.snapshot = snapshot;
  job_ = std::move(job);
  pending_ = true;
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void LastStateKeeper::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    pending_ = false;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
  idle_.notify_all();
}

void LastStateKeeper::WaitUntilWritten() {
  std::unique_lock<std::mutex> hold(mutex_);
  idle_.wait(hold, [this] { return stopping_ || (!pending_ && !writing_); });
}

LastStateKeeper::Writes LastStateKeeper::WritesDone() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return writes_;
}

void LastStateKeeper::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  std::optional<std::chrono::steady_clock::time_point> lastStart;
  while (true) {
    wake_.wait(hold, [this] { return pending_ || stopping_; });
    // A newer snapshot handed over during the pause replaces the one waiting.
    if (lastStart) wake_.wait_until(hold, *lastStart + kWritePause, [this] { return stopping_; });
    if (stopping_) return;
    const Job job = std::move(job_);
    pending_ = false;
    writing_ = true;
    lastStart = std::chrono::steady_clock::now();
    hold.unlock();
    Write(job);
    hold.lock();
    writing_ = false;
    if (job.list) ++writes_.list;
    for (const int32_t card : job.cards) ++writes_.cards[static_cast<size_t>(card)];
    idle_.notify_all();
  }
}

void LastStateKeeper::Write(const Job& job) { WriteLastState(job.snapshot, job.list, job.cards); }

}  // namespace kx24

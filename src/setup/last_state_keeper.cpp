#include "setup/last_state_keeper.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace kx24 {
namespace {

// The shortest time between two handovers, so that no file is written more than once a second.
constexpr double kHandoverSeconds = 1.0;
// And between the end of one write and the start of the next: a write that took long (a slow
// disk) or started late must not bring the next one closer than a second.
constexpr std::chrono::seconds kWritePause{1};

}  // namespace

LastStateKeeper::~LastStateKeeper() { Stop(); }

void LastStateKeeper::Offer(const LastStateSnapshot& snapshot, double now) {
  if (snapshot.count < 0 || snapshot.count > kMaxCards) return;  // the close logs such a count
  if (handedOver_ && now - handedAt_ < kHandoverSeconds) return;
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
  handedAt_ = now;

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
  std::optional<std::chrono::steady_clock::time_point> lastEnd;
  while (true) {
    wake_.wait(hold, [this] { return pending_ || stopping_; });
    // A newer snapshot handed over during the pause replaces the one waiting.
    if (lastEnd) wake_.wait_until(hold, *lastEnd + kWritePause, [this] { return stopping_; });
    if (stopping_) return;
    const Job job = std::move(job_);
    pending_ = false;
    writing_ = true;
    hold.unlock();
    Write(job);
    lastEnd = std::chrono::steady_clock::now();
    hold.lock();
    writing_ = false;
    if (job.list) ++writes_.list;
    for (const int32_t card : job.cards) ++writes_.cards[static_cast<size_t>(card)];
    idle_.notify_all();
  }
}

void LastStateKeeper::Write(const Job& job) { WriteLastState(job.snapshot, job.list, job.cards); }

}  // namespace kx24

#pragma once
// Keeps the last-state files in step with the cards while the program runs, so that a kill or a
// power cut brings the station back with the setups it last acknowledged, not those of its last
// orderly close. The station's status poll (5 times a second) offers a snapshot of the cards'
// setups; when it differs from the one handed over last, the files that changed are written on a
// thread of the keeper's own, atomically and synced as every settings file is, the starts of two
// writes a second apart at least. So each file is written at most once a second, about a second after a
// change at the latest, and the station's thread never waits for a disk.
// The close and the start-up read and write the files as they always have.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/driver_records.h"
#include "setup/setup_files.h"

namespace kx24 {

class LastStateKeeper {
 public:
  // How many times each file was written: the main last-state file and each card's own.
  struct Writes {
    int list = 0;
    std::array<int, kMaxCards> cards{};
  };

  LastStateKeeper() = default;
  ~LastStateKeeper();
  LastStateKeeper(const LastStateKeeper&) = delete;
  LastStateKeeper& operator=(const LastStateKeeper&) = delete;

  // From the station's thread, as often as its status poll: hands the snapshot over when it
  // differs from the last one handed over; one not yet written gives way to it.
  void Offer(const LastStateSnapshot& snapshot);
  // Lets a write under way finish and drops one not begun; nothing is written after it returns.
  // The close calls it before it writes the files itself.
  void Stop();
  // Returns once everything handed over is written.
  void WaitUntilWritten();
  Writes WritesDone() const;

 private:
  struct Job {
    LastStateSnapshot snapshot;
    bool list = false;
    std::vector<int32_t> cards;
  };
  void Run();
  void Write(const Job& job);

  // The station's thread only.
  bool handedOver_ = false;
  LastStateSnapshot handed_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool pending_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  Job job_;
  Writes writes_;
  std::thread worker_;  // started at the first handover
};

}  // namespace kx24

#pragma once
// The program's error log: one time-stamped line per call, one file per run.
//
// Callers use the free line functions below; they also sound the speaker signals and show the
// boxes. Lines are "%06d" number, two spaces, "%03d:%02d:%02d:%09.6f" stamp, two spaces, text,
// repair notes, CR LF.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "support/timers.h"

// The sd-daemon priorities of the lines a service's journal receives.
inline constexpr int kLogError = 3;
inline constexpr int kLogWarning = 4;
inline constexpr int kLogInfo = 6;

// The most a log file may grow to. A station runs for weeks and writes well under a megabyte a
// day; only something logging in a loop gets near this. At the ceiling one line says so, the file
// is kept as the .BAK (the .BAK before it becomes .1, .1 becomes .2) and a new log begins, so that
// a flood neither fills the disk that also holds the setups nor erases what came before it: the
// log files together stay within kKeptLogFiles times the ceiling.
inline constexpr uint64_t kMaxLogBytes = 64ull * 1024 * 1024;
// The log, its .BAK, .1 and .2.
inline constexpr int kKeptLogFiles = 4;
inline constexpr const char* kLogCeilingText =
    "ERROR LOG FULL: the log reached its ceiling; it is kept as the .BAK and a new log begins";
inline constexpr const char* kLogContinuedText =
    "ERROR LOG CONTINUED: the lines before these are in the .BAK";

class veskerrorlog {
 public:
  // Creates the file empty and starts the timer. A non-empty older file becomes path + ".BAK",
  // the .BAK before it path + ".1", and so on up to kKeptLogFiles files; maxBytes is the ceiling.
  explicit veskerrorlog(const std::string& path, const platform::TimeSource& source = platform::SystemTime(),
                        uint64_t maxBytes = kMaxLogBytes);
  ~veskerrorlog();
  veskerrorlog(const veskerrorlog&) = delete;
  veskerrorlog& operator=(const veskerrorlog&) = delete;

  // Appends one line. A line whose lock cannot be had within 100 ms is dropped. With an echo
  // descriptor the line also goes there, as one line with the sd-daemon priority prefix.
  void WriteLine(const std::string& text, int32_t number, int priority = kLogInfo);
  void EchoTo(int fd) { echoFd_ = fd; }
  void CloseFile();
  double Seconds();

  const std::string& Path() const { return path_; }
  // Bytes written to the current file, and how many times the ceiling moved the log aside.
  uint64_t BytesWritten() const { return written_; }
  int Rotations() const { return rotations_; }
  // Lines written in this run, and the last few of them as written (without their CR LF), for the
  // status a web page shows. Both are read from other threads than the writer's, under the lock.
  static constexpr size_t kRecentLines = 20;
  uint64_t LinesWritten();
  std::deque<std::string> RecentLines();
  // The lock held while a line is written (tests hold it to see the 100 ms bound).
  std::timed_mutex& LineLock() { return mutex_; }
  Ctimerclass& Timer() { return *timer_; }

 private:
  bool OpenFile();
  // The ceiling is reached: the line that says so ends the file, which moves aside.
  void StartNewFile();
  double StampTime(bool& reinitialised, bool& replaced);
  void FormatLine(const std::string& text, int32_t number);
  void Remember(const std::string& line);

  const platform::TimeSource& source_;
  std::timed_mutex mutex_;
  std::unique_ptr<Ctimerclass> timer_;
  int fd_ = -1;
  int echoFd_ = -1;
  std::string path_;
  std::string line_;
  uint64_t maxBytes_;
  uint64_t written_ = 0;
  int rotations_ = 0;
  uint64_t lines_ = 0;
  std::deque<std::string> recent_;
};

// The log the free functions below write to. Every layer, and the toolkit's message handler,
// logs through them, so the log its owner holds is installed here for as long as it runs.
veskerrorlog* InstalledErrorLog();
// The program folder, where every layer's files are: set by the log's start, read-only otherwise.
const std::string& StartDir();

// Returns the process to the start folder; failures are ignored.
void RestoreStartDir();

// isLibrary selects the "DLL" banners. A missing baseName, subFolder and fallbackName together
// mean no log at all (nullptr); a missing fallbackName alone counts as "LogFile". The caller owns
// the log; it stays installed until ErrLogEnd or its end.
[[nodiscard]] std::unique_ptr<veskerrorlog> ErrLogStart(bool isLibrary, const std::string& version,
                                                        void* mainWindow,
                                                        const std::optional<std::string>& baseName,
                                                        const std::optional<std::string>& subFolder,
                                                        const std::optional<std::string>& fallbackName);
void ErrLogEnd(bool isLibrary);
// Service mode: every log line from the next ErrLogStart on is also written to fd (standard error
// under systemd, so that the journal holds it with its priority). -1 turns the echo off.
void ErrLogEchoTo(int fd);
double ErrLogSeconds();

// The log file's path for a start folder, as ErrLogStart composes it; nothing when no log is made.
std::optional<std::string> ErrLogPath(const std::string& startDir, const std::optional<std::string>& baseName,
                                      const std::optional<std::string>& subFolder,
                                      const std::optional<std::string>& fallbackName);

void ErrLogLine(const std::string& text, int32_t number);
void ErrLogInfo(const std::string& text, int32_t number, bool show);
void ErrLogInfoCrLf(const std::string& text, int32_t number, bool show);
void ErrLogWarning(const std::string& text, int32_t number, bool show);
void ErrLogError(const std::string& text, int32_t number, bool show);
void ErrLogErrorCrLf(const std::string& text, int32_t number, bool show);

// A system error code and its text.
class Csysermsg {
 public:
  explicit Csysermsg(int32_t code);
  const std::string& text() const { return text_; }
  int32_t code() const { return code_; }

 private:
  int32_t code_;
  std::string text_;
};

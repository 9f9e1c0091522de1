#include "support/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/working_directory.h"
#include "support/calendar.h"
#include "support/formatting.h"
#include "support/operator_interaction.h"
#include "support/speaker.h"

namespace {

// Set by ErrLogStart, cleared by ErrLogEnd or by the installed log's end. Installed rather than
// handed down: every layer, the card threads and the toolkit's message handler write lines.
veskerrorlog* gErrorLog = nullptr;

// Every file name of every layer is built on the program folder, so it stays reachable from all
// of them; only ErrLogStart writes it.
std::string gStartDir;

constexpr size_t kLineBufferSize = 16384;
constexpr auto kLineLockBound = std::chrono::milliseconds(100);
constexpr const char* kReinitNote = "  >>>> HAD TO REINIT ErrorLog TIMER";
constexpr const char* kCpuTimeNote = "  >>>> HAD TO USE THE CPU TIME";

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // write errors are ignored
    done += static_cast<size_t>(written);
  }
}

// The previous run's log is the only evidence of a crash, or of the run before an automatic
// restart: it stays beside the new one as the .BAK, and the logs before it as .1 and .2, so that
// two restarts in a row do not lose it. An empty log holds nothing worth more than the older
// files it would push out.
void KeepPreviousLog(const std::string& path) {
  const std::string previous = platform::ResolvePath(path);
  struct stat info {};
  if (lstat(previous.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  // Oldest first: .2 goes, .1 becomes .2, the .BAK .1, the log the .BAK.
  std::vector<std::string> names = {previous, platform::ResolvePath(path + ".BAK")};
  for (int i = 1; i <= kKeptLogFiles - 2; ++i)
    names.push_back(platform::ResolvePath(path + "." + std::to_string(i)));
  std::remove(names.back().c_str());
  for (size_t i = names.size() - 1; i > 0; --i) std::rename(names[i - 1].c_str(), names[i].c_str());
}

// Each line echoed there as well (the journal under systemd), for the same writers as the log.
int gEchoFd = -1;

void WriteIfLogged(const std::string& text, int32_t number, int priority = kLogInfo) {
  RestoreStartDir();
  if (gErrorLog != nullptr) gErrorLog->WriteLine(text, number, priority);
}

// The journal reads one line per entry: the text's own line ends become spaces.
std::string EchoLine(int priority, const std::string& line) {
  // Appended piece by piece: GCC 12 at -O3 takes "<" + ... + ">" for an overlapping copy.
  std::string echo(1, '<');
  echo += std::to_string(priority);
  echo += '>';
  for (char c : line) echo += (c == '\r' || c == '\n') ? ' ' : c;
  while (echo.back() == ' ') echo.pop_back();
  echo += '\n';
  return echo;
}

}  // namespace

veskerrorlog::veskerrorlog(const std::string& path, const platform::TimeSource& source, uint64_t maxBytes)
    : source_(source),
      timer_(std::make_unique<Ctimerclass>(source)),
      path_(path.empty() ? "ErrorLog.Log" : path),
      maxBytes_(maxBytes) {
  line_.reserve(kLineBufferSize);
  KeepPreviousLog(path_);
  if (OpenFile()) CloseFile();
}

veskerrorlog::~veskerrorlog() {
  if (gErrorLog == this) gErrorLog = nullptr;
  CloseFile();
}

veskerrorlog* InstalledErrorLog() { return gErrorLog; }

bool veskerrorlog::OpenFile() {
  if (fd_ >= 0) return true;
  fd_ = open(platform::ResolvePath(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void veskerrorlog::CloseFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// The timer's reading, repaired when it ran past 367 days or could not be had.
double veskerrorlog::StampTime(bool& reinitialised, bool& replaced) {
  double t = timer_->GetTime();
  reinitialised = t > kMaxSecondsOfYear;
  if (reinitialised) {
    timer_->Restart();
    t = timer_->GetTime();
  }
  replaced = t < 0.000001;
  if (replaced) {
    timer_ = std::make_unique<Ctimerclass>(source_);
    t = timer_->GetTime();
  }
  return t;
}

void veskerrorlog::WriteLine(const std::string& text, int32_t number, int priority) {
  // The uncontended lock is taken without reading the clock for a deadline.
  if (!mutex_.try_lock() && !mutex_.try_lock_for(kLineLockBound)) return;
  std::lock_guard<std::timed_mutex> hold(mutex_, std::adopt_lock);
  if (!OpenFile()) return;
  FormatLine(text, number);
  // Room is kept for the line that says the ceiling was reached.
  if (written_ + line_.size() + kLineBufferSize > maxBytes_) {
    StartNewFile();
    if (!OpenFile()) return;
    FormatLine(text, number);
  }
  WriteAll(fd_, line_);
  written_ += line_.size();
  ++lines_;
  Remember(line_);
  if (echoFd_ >= 0) WriteAll(echoFd_, EchoLine(priority, line_));
}

void veskerrorlog::StartNewFile() {
  FormatLine(kLogCeilingText, 255);
  WriteAll(fd_, line_);
  if (echoFd_ >= 0) WriteAll(echoFd_, EchoLine(kLogError, line_));
  CloseFile();
  KeepPreviousLog(path_);
  ++rotations_;
  written_ = 0;
  if (!OpenFile()) return;
  FormatLine(kLogContinuedText, 255);
  WriteAll(fd_, line_);
  written_ += line_.size();
}

void veskerrorlog::Remember(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (recent_.size() == kRecentLines) recent_.pop_front();
  recent_.push_back(std::move(text));
}

uint64_t veskerrorlog::LinesWritten() {
  std::lock_guard<std::timed_mutex> hold(mutex_);
  return lines_;
}

std::deque<std::string> veskerrorlog::RecentLines() {
  std::lock_guard<std::timed_mutex> hold(mutex_);
  return recent_;
}

void veskerrorlog::FormatLine(const std::string& text, int32_t number) {
  bool reinitialised = false;
  bool replaced = false;
  const double t = StampTime(reinitialised, replaced);

  line_.clear();
  AppendZeroPadded(line_, number, 6);
  line_ += "  ";
  AppendSecondsOfYearStamp(line_, t);
  line_ += "  ";
  line_ += text;
  if (reinitialised) line_ += kReinitNote;
  if (replaced) line_ += kCpuTimeNote;
  line_ += "\r\n";
}

double veskerrorlog::Seconds() {
  std::lock_guard<std::timed_mutex> hold(mutex_);
  return timer_->GetTime();
}

const std::string& StartDir() { return gStartDir; }

void RestoreStartDir() {
  // Failures are ignored: the caller goes on in whatever folder it is in.
  if (!gStartDir.empty()) platform::EnterDirectory(gStartDir);
}

std::optional<std::string> ErrLogPath(const std::string& startDir, const std::optional<std::string>& baseName,
                                      const std::optional<std::string>& subFolder,
                                      const std::optional<std::string>& fallbackName) {
  if (!baseName && !subFolder && !fallbackName) return std::nullopt;
  if (subFolder && !subFolder->empty()) {
    const std::string folder = platform::ResolvePath(platform::JoinPath(startDir, *subFolder));
    if (platform::IsFolder(folder)) return folder + "/" + baseName.value_or("") + ".Log";
  }
  return platform::JoinPath(startDir, fallbackName.value_or("LogFile") + ".Log");
}

// Byte-exact: see docs/compatibility.md#log-texts
// The main window's handle is part of the call only: on this platform the program's own messages
// reach the window through the message interface, not through a handle.
std::unique_ptr<veskerrorlog> ErrLogStart(bool isLibrary, const std::string& version, void* /*mainWindow*/,
                                          const std::optional<std::string>& baseName,
                                          const std::optional<std::string>& subFolder,
                                          const std::optional<std::string>& fallbackName) {
  gStartDir = platform::DirectoryLastEntered();

  std::unique_ptr<veskerrorlog> log;
  if (const std::optional<std::string> path = ErrLogPath(gStartDir, baseName, subFolder, fallbackName)) {
    log = std::make_unique<veskerrorlog>(*path);
    log->EchoTo(gEchoFd);
    gErrorLog = log.get();
  }
  ErrLogLine(isLibrary ? "--------------------DLL START----------------------"
                       : "------------------PROGRAM START--------------------",
             0);
  ErrLogLine((isLibrary ? "DLL Version " : "Program Version ") + version, 0);
  CreateSpeaker();
  return log;
}

void ErrLogEnd(bool isLibrary) {
  const char* banner = isLibrary ? "--------------------DLL END----------------------"
                                 : "------------------PROGRAM END--------------------";
  DestroySpeaker();
  ErrLogLine(banner, 0);
  if (gErrorLog != nullptr) {
    gErrorLog->CloseFile();
    gErrorLog = nullptr;
  }
}

void ErrLogEchoTo(int fd) { gEchoFd = fd; }

double ErrLogSeconds() { return gErrorLog != nullptr ? gErrorLog->Seconds() : 0; }

void ErrLogLine(const std::string& text, int32_t number) { WriteIfLogged(text, number); }

void ErrLogInfo(const std::string& text, int32_t number, bool show) {
  WriteIfLogged(text, number);
  if (show && gErrorLog != nullptr) Operator().ShowMessage("INFO", text, BoxIcon::Information);
}

void ErrLogInfoCrLf(const std::string& text, int32_t number, bool show) {
  const std::string withLineEnd = text + "\r\n";
  WriteIfLogged(withLineEnd, number);
  if (show) Operator().ShowMessage("INFO", withLineEnd, BoxIcon::Information);
}

void ErrLogWarning(const std::string& text, int32_t number, bool show) {
  SpeakerWarning();
  WriteIfLogged(text, number, kLogWarning);
  if (show) Operator().ShowMessage("WARNING", text, BoxIcon::Warning);
}

void ErrLogError(const std::string& text, int32_t number, bool show) {
  SpeakerError();
  WriteIfLogged(text, number, kLogError);
  if (show) Operator().ShowMessage("ERROR", text, BoxIcon::Error);
}

void ErrLogErrorCrLf(const std::string& text, int32_t number, bool show) {
  const std::string withLineEnd = text + "\r\n";
  SpeakerError();
  WriteIfLogged(withLineEnd, number, kLogError);
  if (show) Operator().ShowMessage("ERROR", withLineEnd, BoxIcon::Error);
}

Csysermsg::Csysermsg(int32_t code) : code_(code) {
  const std::optional<std::string> text = platform::SystemErrorText(code);
  text_ = text ? *text : CFormat("Error %i occurred (no further info)", code);
}

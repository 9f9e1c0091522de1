#pragma once
// The program's SCPI commands over the core rules: a remote change goes through the same rules
// as the operator's (the channel panel, the setup files), is sent to the card at once and marks
// the card's setup edited. Toolkit-free; the socket side lives in src/ui.
#include <cstdint>
#include <deque>
#include <string>

#include "remote/exclusive_lock.h"
#include "remote/scpi_parser.h"
#include "remote/setting_log.h"

namespace kx24::remote {

// What a remote change asks of the windows.
class RemoteHost {
 public:
  virtual ~RemoteHost() = default;
  // The card's setup changed (edited) or was saved or recalled (not edited): an open card setup
  // window shows it at once.
  virtual void SetupChanged(int32_t card, bool edited) = 0;
};

inline constexpr const char* kIdentity = "KX-24,Kx24UDCvt,0,2.12";

// The standard errors of the queue.
enum ScpiErrorCode {
  kNoError = 0,
  kSyntaxError = -102,
  kCommandProtected = -203,
  kTooMuchData = -223,
  kDataTypeError = -104,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kSettingsConflict = -221,
  kDataOutOfRange = -222,
  kIllegalParameterValue = -224,
  kHardwareMissing = -241,
  kFileNameNotFound = -256,
  kQueueOverflow = -350,
  kQueryInterrupted = -410,
};
const char* ErrorText(int code);

// One per connection: its own error queue, as each client sees its own instrument.
class ScpiExecutor {
 public:
  explicit ScpiExecutor(RemoteHost* host = nullptr) : host_(host) {}

  // The exclusive lock this client shares with the others, and its number there: while another
  // client holds the lock, a command that changes something is refused (-203).
  void UseLock(ExclusiveLock* lock, int client) {
    lock_ = lock;
    lockClient_ = client;
  }

  // Runs one line; the answer is the responses of its queries joined by ";" (empty: no query).
  // client names the peer in the log lines of setting commands.
  std::string Execute(const std::string& line, const std::string& client);

  void PushError(int code);
  // The oldest error as "<code>,\"<text>\"", "0,\"No error\"" when the queue is empty.
  std::string NextError();
  size_t QueuedErrors() const { return errors_.size(); }

 private:
  // Sets answer (for a query) or queues an error.
  void Run(const ScpiCommand& command, const std::string& client, std::string& answer);
  void RunCard(const ScpiCommand& command, const std::string& client, std::string& answer);
  void RunChannel(const ScpiCommand& command, int32_t card, const std::string& client, std::string& answer);
  void RunSetupFile(const ScpiCommand& command, int32_t card, const std::string& client, std::string& answer);
  void Log(const ScpiCommand& command, int32_t card, const std::string& client);
  // SYSTem:LOCK:REQuest?, :RELease, :OWNer?; false for any other command.
  bool RunLock(const ScpiCommand& command, const std::string& client, std::string& answer);

  RemoteHost* host_;
  std::deque<int> errors_;
  ExclusiveLock* lock_ = nullptr;
  int lockClient_ = 0;
  SettingLog settingLog_;
};

}  // namespace kx24::remote

#pragma once
// The program's SCPI commands over the core rules: one table of headers, each with its parameter
// kind and its handler. A remote change goes through the same rules as the operator's (the
// channel panel, the card setup window, the setup files), is sent to the card at once and marks
// the card's setup edited. Toolkit-free; the sockets live in the transports.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/version.h"
#include "remote/exclusive_lock.h"
#include "remote/instrument_state.h"
#include "remote/scpi_numbers.h"
#include "remote/scpi_parser.h"
#include "remote/setting_log.h"

class kx24optionclass;

namespace kx24 {
class kx24rtlmgrclass;
}

namespace kx24::remote {

// What a remote change asks of the windows, and what the windows are doing.
class RemoteHost {
 public:
  virtual ~RemoteHost() = default;
  // The card manager the commands work on; null before start-up has made it and after the close.
  virtual kx24rtlmgrclass* Rtl24Mgr() const = 0;
  // The card's setup changed (edited) or was saved or recalled (not edited): an open card setup
  // window shows it at once.
  virtual void SetupChanged(int32_t card, bool edited) = 0;
  // An operator dialog, a box, a menu or a pending-message pass runs a nested loop (OPERation
  // bit 8).
  virtual bool NestedLoopRunning() const { return false; }
  // A setting command was carried out (monitoring counts them).
  virtual void SettingApplied() {}
  // The operator's preferences, whose fudge factors the levels are read with (nullptr: none).
  virtual const kx24optionclass* Options() const { return nullptr; }
};

inline constexpr const char* kIdentity = "KX-24,Kx24UDCvt,0," KX_VERSION_TEXT;

// The standard errors of the queue.
enum ScpiErrorCode {
  kNoError = 0,
  kInvalidCharacter = -101,
  kSyntaxError = -102,
  kDataTypeError = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kHeaderSuffixOutOfRange = -114,
  kInvalidSuffix = -131,
  kSuffixNotAllowed = -138,
  kCommandProtected = -203,
  kSettingsConflict = -221,
  kDataOutOfRange = -222,
  kTooMuchData = -223,
  kIllegalParameterValue = -224,
  kHardwareMissing = -241,
  kMassStorageError = -250,
  kMediaFull = -254,
  kFileNameNotFound = -256,
  kFileNameError = -257,
  kMediaProtected = -258,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
  kQueryInterrupted = -410,
  kQueryUnterminated = -420,
};
const char* ErrorText(int code);

// What a header takes after it.
enum class ParameterKind {
  None,       // nothing (-108 for a parameter)
  Numeric,    // one number (see scpi_numbers.h); on a query: optionally MIN, MAX or DEF
  Character,  // one word
  String,     // one quoted string
};

// One row of the command table, as docs/remote-control.md lists it: the header in SCPI notation
// ("CARD<n>:CHANnel<m>:FREQuency", optional nodes in brackets) and whether it is the query form.
struct CommandHeader {
  std::string header;
  bool query;
  ParameterKind parameter;
  const NumericRule* rule;  // the numeric parameter's range, default and step; null without one
};
std::vector<CommandHeader> CommandTable();

// The self-test bits *TST? answers (0: every check held).
inline constexpr int kSelfTestNoLibrary = 1;       // the driver library is not bound
inline constexpr int kSelfTestCardNotOpen = 2;     // a card did not open or does not talk
inline constexpr int kSelfTestImageNotLoaded = 4;  // a card's FPGAs hold no image
inline constexpr int kSelfTestStatusUnread = 8;    // a channel's status cannot be read

// One per session: its own status registers and error queue, as each client sees its own
// instrument.
class ScpiExecutor {
 public:
  explicit ScpiExecutor(RemoteHost* host = nullptr) : host_(host) {}

  // The exclusive lock this client shares with the others, and its number there: while another
  // client holds the lock, a command that changes the instrument is refused (-203).
  void UseLock(ExclusiveLock* lock, int client) {
    lock_ = lock;
    lockClient_ = client;
  }

  // Runs one line; the answer is the responses of its queries joined by ";" (empty: no query; a
  // query in error adds neither a response nor a separator). client names the peer in the log
  // lines of setting commands.
  std::string Execute(const std::string& line, const std::string& client);

  void PushError(int code) { state_.PushError(code); }
  // The oldest error as "<code>,\"<text>\"", "0,\"No error\"" when the queue is empty.
  std::string NextError();
  size_t QueuedErrors() const { return state_.Errors().Count(); }
  InstrumentState& State() { return state_; }
  const InstrumentState& State() const { return state_; }
  // The device bits of the OPERation and QUEStionable conditions as the program's state is now.
  void UpdateConditions();

  struct Call;
  using Handler = int (ScpiExecutor::*)(Call& call);

  // The handlers the command table names: each sets its answer or returns the error.

  int ClearStatus(Call& call);
  int SetEventEnable(Call& call);
  int EventEnable(Call& call);
  int EventStatus(Call& call);
  int Identity(Call& call);
  int OperationComplete(Call& call);
  int OperationCompleteQuery(Call& call);
  int Reset(Call& call);
  int SetServiceRequestEnable(Call& call);
  int ServiceRequestEnable(Call& call);
  int StatusByte(Call& call);
  int SelfTest(Call& call);
  int Wait(Call& call);

  int NextErrorQuery(Call& call);
  int ErrorCount(Call& call);
  int AllErrors(Call& call);
  int Version(Call& call);
  int LockRequest(Call& call);
  int LockRelease(Call& call);
  int LockOwner(Call& call);

  int RegisterEvent(Call& call);
  int RegisterCondition(Call& call);
  int SetRegisterEnable(Call& call);
  int RegisterEnable(Call& call);
  int SetPositiveTransition(Call& call);
  int PositiveTransition(Call& call);
  int SetNegativeTransition(Call& call);
  int NegativeTransition(Call& call);
  int StatusPreset(Call& call);

  int CardCount(Call& call);
  int Designation(Call& call);
  int Dual(Call& call);
  int Simulated(Call& call);
  int FpgaLoaded(Call& call);
  int FpgaReload(Call& call);
  int CardReset(Call& call);
  int SetupSave(Call& call);
  int SetupRecall(Call& call);
  int SetupFile(Call& call);

  int SetMode(Call& call);
  int Mode(Call& call);
  int SetFrequency(Call& call);
  int Frequency(Call& call);
  int SetPreset(Call& call);
  int PresetQuery(Call& call);
  int SetLevel(Call& call);
  int Level(Call& call);
  int ChannelStatus(Call& call);

 private:
  int Run(const ScpiCommand& command, const std::string& client, std::string& answer);
  void Log(const ScpiCommand& command, int32_t card, const std::string& client);
  void Edited(int32_t card);
  const kx24optionclass* Options() const { return host_ != nullptr ? host_->Options() : nullptr; }
  // The host's card manager, null without a host or a manager.
  kx24rtlmgrclass* Manager() const;
  // That manager where the command's card was found fitted (see CheckScope): it is there.
  kx24rtlmgrclass& Cards() const { return *Manager(); }

  RemoteHost* host_;
  InstrumentState state_;
  ExclusiveLock* lock_ = nullptr;
  int lockClient_ = 0;
  SettingLog settingLog_;
};

}  // namespace kx24::remote

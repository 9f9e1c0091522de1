/*
 * Runs SCPI program messages against the cards, as one client session. Execute parses a line and
 * runs each command through Run, which finds the first kCommands entry whose header pattern and
 * query form match. It then checks the exclusive lock, that the card and channel suffixes name
 * fitted hardware, and the parameter count, and turns a numeric parameter into a number within the
 * entry's rule. After those checks it calls the entry's member handler with a Call. Errors go to
 * the session's error queue and query answers are joined with ";". Handlers that change a card go
 * through the same ChannelPanel and SetupWindow paths as the window, then log the command and tell
 * the host.
 */
#include "remote/scpi_commands.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <optional>

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "remote/device_conditions.h"
#include "remote/scpi_numbers.h"
#include "settings_file/settings_file.h"
#include "setup/channel_panel.h"
#include "setup/channel_rules.h"
#include "setup/setup_files.h"
#include "setup/setup_window.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24::remote {
namespace {

// Longest name SetupSave and SetupRecall accept.
constexpr size_t kMaxSetupName = 64;
// Upper bound for the CHANnel suffix in CheckScope.
constexpr int kMaxChannels = 2;

// The numeric settings: ranges, defaults (the setup defaults with the direction rule applied:
// down-convert at 5 kHz, level 2.0, no preset) and steps.
constexpr NumericRule kFrequencyRule{kOperatorFrequencyRange.minHz, kOperatorFrequencyRange.maxHz,
                                     kDefaultOperatorFrequencyHz, kOperatorFrequencyStepHz,
                                     NumericUnit::Hertz};
// The default is a default-built ChannelSetup's Scale; the 0.1 step matches SetLevel's conversion
// to tenths.
constexpr NumericRule kLevelRule{kMinScale, kMaxScale, ChannelSetup{}.Scale, 0.1};
// DEF: a typed frequency, no preset.
constexpr NumericRule kPresetRule{1, kPresetCount - 1, kCustomPreset, 1};
// *ESE and *SRE take one byte.
constexpr NumericRule kByteRule{0, 255, 0, 1};
constexpr NumericRule kRegisterRule{0, kScpiRegisterMask, 0, 1};
// The only register rule whose default is the full mask; the others default to 0.
constexpr NumericRule kPositiveTransitionRule{0, kScpiRegisterMask, kScpiRegisterMask, 1};

// Where a header's suffixes point: checked before its handler runs.
enum class Scope { Instrument, Card, Channel };

// One row per header and form: a setting and its query are separate rows, and Run skips rows whose
// query flag differs from the typed command.
struct Entry {
  const char* header;  // "#": a node that takes a numeric suffix; "[...]": an optional node
  bool query;
  ParameterKind parameter;
  // Set on numeric settings and on the queries of those settings, where it lets the query take
  // MIN, MAX or DEF.
  const NumericRule* rule;
  // Tells CheckScope how many suffixes must name fitted hardware.
  Scope scope;
  ScpiExecutor::Handler handler;
};

using E = ScpiExecutor;
using P = ParameterKind;

}  // namespace

// The context a handler gets for one command; it holds references into Run's arguments, so it
// lives no longer than that Run.
struct ScpiExecutor::Call {
  const ScpiCommand& command;
  const std::string& client;
  int32_t card = 0;  // from CARD<n>, counted from 0
  // From CHANnel<m>, counted from 0.
  int32_t channel = 0;
  double number = 0;  // a numeric parameter, rounded and in range
  // Filled by query handlers; Run hands it on only when the handler succeeds.
  std::string answer;
};

namespace {

// clang-format off
const Entry kCommands[] = {
    {"*CLS", false, P::None, nullptr, Scope::Instrument, &E::ClearStatus},
    {"*ESE", false, P::Numeric, &kByteRule, Scope::Instrument, &E::SetEventEnable},
    {"*ESE", true, P::None, nullptr, Scope::Instrument, &E::EventEnable},
    {"*ESR", true, P::None, nullptr, Scope::Instrument, &E::EventStatus},
    {"*IDN", true, P::None, nullptr, Scope::Instrument, &E::Identity},
    {"*OPC", false, P::None, nullptr, Scope::Instrument, &E::OperationComplete},
    {"*OPC", true, P::None, nullptr, Scope::Instrument, &E::OperationCompleteQuery},
    {"*RST", false, P::None, nullptr, Scope::Instrument, &E::Reset},
    {"*SRE", false, P::Numeric, &kByteRule, Scope::Instrument, &E::SetServiceRequestEnable},
    {"*SRE", true, P::None, nullptr, Scope::Instrument, &E::ServiceRequestEnable},
    {"*STB", true, P::None, nullptr, Scope::Instrument, &E::StatusByte},
    {"*TST", true, P::None, nullptr, Scope::Instrument, &E::SelfTest},
    {"*WAI", false, P::None, nullptr, Scope::Instrument, &E::Wait},
    {"SYSTem:ERRor[:NEXT]", true, P::None, nullptr, Scope::Instrument, &E::NextErrorQuery},
    {"SYSTem:ERRor:COUNt", true, P::None, nullptr, Scope::Instrument, &E::ErrorCount},
    {"SYSTem:ERRor:ALL", true, P::None, nullptr, Scope::Instrument, &E::AllErrors},
    {"SYSTem:VERSion", true, P::None, nullptr, Scope::Instrument, &E::Version},
    {"SYSTem:LOCK:REQuest", true, P::None, nullptr, Scope::Instrument, &E::LockRequest},
    {"SYSTem:LOCK:RELease", false, P::None, nullptr, Scope::Instrument, &E::LockRelease},
    {"SYSTem:LOCK:OWNer", true, P::None, nullptr, Scope::Instrument, &E::LockOwner},
    {"STATus:OPERation[:EVENt]", true, P::None, nullptr, Scope::Instrument, &E::RegisterEvent},
    {"STATus:OPERation:CONDition", true, P::None, nullptr, Scope::Instrument, &E::RegisterCondition},
    {"STATus:OPERation:ENABle", false, P::Numeric, &kRegisterRule, Scope::Instrument, &E::SetRegisterEnable},
    {"STATus:OPERation:ENABle", true, P::None, nullptr, Scope::Instrument, &E::RegisterEnable},
    {"STATus:OPERation:PTRansition", false, P::Numeric, &kPositiveTransitionRule, Scope::Instrument, &E::SetPositiveTransition},
    {"STATus:OPERation:PTRansition", true, P::None, nullptr, Scope::Instrument, &E::PositiveTransition},
    {"STATus:OPERation:NTRansition", false, P::Numeric, &kRegisterRule, Scope::Instrument, &E::SetNegativeTransition},
    {"STATus:OPERation:NTRansition", true, P::None, nullptr, Scope::Instrument, &E::NegativeTransition},
    {"STATus:QUEStionable[:EVENt]", true, P::None, nullptr, Scope::Instrument, &E::RegisterEvent},
    {"STATus:QUEStionable:CONDition", true, P::None, nullptr, Scope::Instrument, &E::RegisterCondition},
    {"STATus:QUEStionable:ENABle", false, P::Numeric, &kRegisterRule, Scope::Instrument, &E::SetRegisterEnable},
    {"STATus:QUEStionable:ENABle", true, P::None, nullptr, Scope::Instrument, &E::RegisterEnable},
    {"STATus:QUEStionable:PTRansition", false, P::Numeric, &kPositiveTransitionRule, Scope::Instrument, &E::SetPositiveTransition},
    {"STATus:QUEStionable:PTRansition", true, P::None, nullptr, Scope::Instrument, &E::PositiveTransition},
    {"STATus:QUEStionable:NTRansition", false, P::Numeric, &kRegisterRule, Scope::Instrument, &E::SetNegativeTransition},
    {"STATus:QUEStionable:NTRansition", true, P::None, nullptr, Scope::Instrument, &E::NegativeTransition},
    {"STATus:PRESet", false, P::None, nullptr, Scope::Instrument, &E::StatusPreset},
    {"CARD:COUNt", true, P::None, nullptr, Scope::Instrument, &E::CardCount},
    {"CARD#:DESignation", true, P::None, nullptr, Scope::Card, &E::Designation},
    {"CARD#:DUAL", true, P::None, nullptr, Scope::Card, &E::Dual},
    {"CARD#:SIMulated", true, P::None, nullptr, Scope::Card, &E::Simulated},
    {"CARD#:FPGA:LOADed", true, P::None, nullptr, Scope::Card, &E::FpgaLoaded},
    {"CARD#:FPGA:RELoad", false, P::None, nullptr, Scope::Card, &E::FpgaReload},
    {"CARD#:RESet", false, P::None, nullptr, Scope::Card, &E::CardReset},
    {"CARD#:SETup:SAVE", false, P::String, nullptr, Scope::Card, &E::SetupSave},
    {"CARD#:SETup:RECall", false, P::String, nullptr, Scope::Card, &E::SetupRecall},
    {"CARD#:SETup:FILE", true, P::None, nullptr, Scope::Card, &E::SetupFile},
    {"CARD#:CHANnel#:MODE", false, P::Character, nullptr, Scope::Channel, &E::SetMode},
    {"CARD#:CHANnel#:MODE", true, P::None, nullptr, Scope::Channel, &E::Mode},
    {"CARD#:CHANnel#:FREQuency", false, P::Numeric, &kFrequencyRule, Scope::Channel, &E::SetFrequency},
    {"CARD#:CHANnel#:FREQuency", true, P::Numeric, &kFrequencyRule, Scope::Channel, &E::Frequency},
    {"CARD#:CHANnel#:PRESet", false, P::Numeric, &kPresetRule, Scope::Channel, &E::SetPreset},
    {"CARD#:CHANnel#:PRESet", true, P::Numeric, &kPresetRule, Scope::Channel, &E::PresetQuery},
    {"CARD#:CHANnel#:LEVel", false, P::Numeric, &kLevelRule, Scope::Channel, &E::SetLevel},
    {"CARD#:CHANnel#:LEVel", true, P::Numeric, &kLevelRule, Scope::Channel, &E::Level},
    {"CARD#:CHANnel#:STATus", true, P::None, nullptr, Scope::Channel, &E::ChannelStatus},
};
// clang-format on

struct PatternNode {
  std::string mnemonic;  // as written: upper case is the short form
  // From a bracketed node, which the typed header may leave out.
  bool optional = false;
  // From a trailing '#': the typed node may carry a number.
  bool suffix = false;
};

// Example: "SYSTem:ERRor[:NEXT]" becomes SYSTem, ERRor and an optional NEXT; "CARD#:CHANnel#:MODE"
// becomes CARD and CHANnel, both taking suffixes, then MODE.
std::vector<PatternNode> Pattern(const char* header) {
  std::vector<PatternNode> nodes;
  const std::string text = header;
  size_t start = 0;
  while (start < text.size()) {
    PatternNode node;
    if (text[start] == '[') {
      node.optional = true;
      // Every optional node in the table is written as "[:NAME]", so two characters are skipped.
      start += 2;  // "[:"
    } else if (text[start] == ':') {
      ++start;
    }
    size_t end = text.find_first_of(":[]", start);
    if (end == std::string::npos) end = text.size();
    node.mnemonic = text.substr(start, end - start);
    if (!node.mnemonic.empty() && node.mnemonic.back() == '#') {
      node.mnemonic.pop_back();
      node.suffix = true;
    }
    nodes.push_back(node);
    // A closing ']' is stepped over; a ':' is left for the next node's leading-colon skip.
    start = end < text.size() && text[end] == ']' ? end + 1 : end;
  }
  return nodes;
}

// Built once on first use, with the same index as kCommands so Run can pair entry i with pattern
// i.
const std::vector<std::vector<PatternNode>>& Patterns() {
  static const std::vector<std::vector<PatternNode>> patterns = [] {
    std::vector<std::vector<PatternNode>> all;
    for (const Entry& entry : kCommands) all.push_back(Pattern(entry.header));
    return all;
  }();
  return patterns;
}

// kNoError with the suffixes (1 when left out) when the typed header is the pattern's;
// kHeaderSuffixOutOfRange when only a suffix is wrong; kUndefinedHeader otherwise.
int Match(const std::vector<ScpiNode>& typed, const std::vector<PatternNode>& pattern,
          std::vector<int>& suffixes) {
  // Suffixes are listed in pattern order, so index 0 is the card and index 1 the channel.
  suffixes.clear();
  bool suffixWrong = false;
  size_t at = 0;
  for (const PatternNode& node : pattern) {
    // Common commands such as *IDN must match exactly; other nodes accept the short or long form
    // through MatchesMnemonic.
    const bool common = node.mnemonic[0] == '*';
    if (at < typed.size() && (common ? typed[at].mnemonic == node.mnemonic
                                     : MatchesMnemonic(typed[at].mnemonic, node.mnemonic.c_str()))) {
      const int suffix = typed[at].suffix;
      if (node.suffix)
        suffixes.push_back(suffix == kNoSuffix ? 1 : suffix);
      else if (suffix != kNoSuffix)
        suffixWrong = true;
      ++at;
    } else if (node.optional) {
      // A left-out optional suffixed node still gets its default suffix of 1, keeping the suffix
      // positions fixed.
      if (node.suffix) suffixes.push_back(1);
    } else {
      return kUndefinedHeader;
    }
  }
  // Typed nodes beyond the pattern make it no match; "CARD2:CHAN:FREQ" against
  // "CARD#:CHANnel#:FREQuency" gives suffixes 2 and 1.
  if (at != typed.size()) return kUndefinedHeader;
  return suffixWrong ? kHeaderSuffixOutOfRange : kNoError;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  // Embedded quotes are doubled: a"b becomes "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps a negative char value out of toupper, which would be
  // undefined.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Number(const NumericRule& rule, double value) {
  // Rules stepping by 1 or more answer a whole number, as "FREQ? MAX" does; the 0.1-step level
  // goes through FixedText.
  return rule.step >= 1.0 ? CFormat("%.0f", value) : FixedText(18, 1, value);
}

std::string Whole(long value) { return std::to_string(value); }

// Letters, digits, '_' and '-' only, 1 to 64 characters: "lab_1" passes, "../x" fails at its first
// '.'.
bool ValidSetupName(const std::string& name) {
  if (name.empty() || name.size() > kMaxSetupName) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

kx24cardclass* CardAt(const kx24rtlmgrclass* manager, int32_t card) {
  // Null for a missing manager, a negative index, or one at or past the fitted card count or
  // kMaxCards.
  if (manager == nullptr || card < 0 || card >= manager->CardCount || card >= kMaxCards) return nullptr;
  return manager->CardObject(card);
}

std::string Bool(bool value) { return value ? "1" : "0"; }

// A command that changes the instrument (a card's setup, or all of them): refused while another
// client holds the exclusive lock. The session's own registers stay the client's to change.
bool ChangesInstrument(const Entry& entry) {
  // Every non-query card or channel command counts, plus *RST because it resets all cards; for
  // example CARD1:RESet counts, *ESE 32 does not.
  return !entry.query && (entry.scope != Scope::Instrument || std::string(entry.header) == "*RST");
}

// The suffixes name a card (1..6) and a channel (1..2) in range: -114 outside it, -241 for one
// that is not fitted.
int CheckScope(const kx24rtlmgrclass* manager, Scope scope, const std::vector<int>& suffixes) {
  // Instrument commands carry no card suffix and need no hardware.
  if (scope == Scope::Instrument) return kNoError;
  // Card and channel patterns start with CARD#, so suffixes[0] always exists here.
  if (suffixes[0] < 1 || suffixes[0] > kMaxCards) return kHeaderSuffixOutOfRange;
  if (scope == Scope::Channel && (suffixes[1] < 1 || suffixes[1] > kMaxChannels))
    return kHeaderSuffixOutOfRange;
  const int32_t card = suffixes[0] - 1;
  // A card counts as fitted only with both a card object and a setup; for example CARD3 with two
  // cards fitted gives -241, while CARD7 already gave -114.
  if (CardAt(manager, card) == nullptr || manager->CardSetupOf(card) == nullptr) return kHardwareMissing;
  // Channel 2 exists only on a dual-channel card.
  if (scope == Scope::Channel && suffixes[1] == 2 && !manager->IsDualChannel(card)) return kHardwareMissing;
  return kNoError;
}

// The parameter count the kind allows; the query form of a numeric setting takes MIN, MAX or DEF.
int CheckParameters(const Entry& entry, const ScpiCommand& command) {
  size_t allowed = 0;
  size_t needed = 0;
  // "FREQ? MAX" passes with one parameter, "*IDN? 1" fails with -108, and "CARD1:CHAN1:FREQ" with
  // no value fails with -109.
  if (entry.query)
    allowed = entry.rule != nullptr ? 1 : 0;
  else if (entry.parameter != ParameterKind::None)
    allowed = needed = 1;
  const size_t count = command.parameters.size();
  if (count < needed) return kMissingParameter;
  return count > allowed ? kParameterNotAllowed : kNoError;
}

}  // namespace

// Unknown codes get the plain text "Error".
const char* ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kInvalidCharacter:
      return "Invalid character";
    case kSyntaxError:
      return "Syntax error";
    case kDataTypeError:
      return "Data type error";
    case kParameterNotAllowed:
      return "Parameter not allowed";
    case kMissingParameter:
      return "Missing parameter";
    case kUndefinedHeader:
      return "Undefined header";
    case kHeaderSuffixOutOfRange:
      return "Header suffix out of range";
    case kInvalidSuffix:
      return "Invalid suffix";
    case kSuffixNotAllowed:
      return "Suffix not allowed";
    case kCommandProtected:
      return "Command protected";
    case kSettingsConflict:
      return "Settings conflict";
    case kDataOutOfRange:
      return "Data out of range";
    case kTooMuchData:
      return "Too much data";
    case kIllegalParameterValue:
      return "Illegal parameter value";
    case kHardwareMissing:
      return "Hardware missing";
    case kMassStorageError:
      return "Mass storage error";
    case kMediaFull:
      return "Media full";
    case kFileNameNotFound:
      return "File name not found";
    case kFileNameError:
      return "File name error";
    case kMediaProtected:
      return "Media protected";
    case kQueueOverflow:
      return "Queue overflow";
    case kInputBufferOverrun:
      return "Input buffer overrun";
    case kQueryInterrupted:
      return "Query INTERRUPTED";
    case kQueryUnterminated:
      return "Query UNTERMINATED";
    default:
      return "Error";
  }
}

// For display: the first '#' becomes <n>, later ones <m>, and queries get a trailing '?', so the
// MODE query reads "CARD<n>:CHANnel<m>:MODE?".
std::vector<CommandHeader> CommandTable() {
  std::vector<CommandHeader> table;
  for (const Entry& entry : kCommands) {
    std::string header;
    int suffixes = 0;
    for (const char* c = entry.header; *c != '\0'; ++c)
      header += *c == '#' ? (suffixes++ == 0 ? "<n>" : "<m>") : std::string(1, *c);
    table.push_back({header + (entry.query ? "?" : ""), entry.query, entry.parameter, entry.rule});
  }
  return table;
}

// Takes one entry off the error queue, as in -114,"Header suffix out of range".
std::string ScpiExecutor::NextError() {
  const int code = state_.Errors().Pop();
  return std::to_string(code) + "," + Quoted(ErrorText(code));
}

// Null when there is no host; handlers that can run without cards check for it.
kx24rtlmgrclass* ScpiExecutor::Manager() const { return host_ != nullptr ? host_->Rtl24Mgr() : nullptr; }

void ScpiExecutor::UpdateConditions() {
  // The host's nested loop running counts as a dialog in the operation condition.
  const bool dialog = host_ != nullptr && host_->NestedLoopRunning();
  const kx24rtlmgrclass* manager = Manager();
  state_.SetConditions(OperationCondition(manager, dialog), QuestionableCondition(manager));
}

std::string ScpiExecutor::Execute(const std::string& line, const std::string& client) {
  int error = kNoError;
  const std::optional<std::vector<ScpiCommand>> commands = ParseProgramMessage(line, &error);
  // A line that does not parse runs none of its commands and pushes a single error.
  if (!commands) {
    PushError(error);
    return "";
  }
  std::string answers;
  for (const ScpiCommand& command : *commands) {
    // The device bits as they are now, before each command: a status query sees the effect of
    // the commands before it.
    UpdateConditions();
    std::string answer;
    error = Run(command, client, answer);
    if (error != kNoError) {
      PushError(error);
      continue;  // a query in error adds no response and no separator
    }
    // Settings that succeed add nothing, so "*IDN?;*ESE 1;*ESE?" answers the identity, then ";1".
    if (!command.query) continue;
    if (!answers.empty()) answers += ";";
    answers += answer;
  }
  return answers;
}

int ScpiExecutor::Run(const ScpiCommand& command, const std::string& client, std::string& answer) {
  const Entry* found = nullptr;
  std::vector<int> suffixes;
  int mismatch = kUndefinedHeader;
  // The first full match wins; a suffix-only mismatch is remembered but the search goes on, so a
  // later full match still runs.
  for (size_t i = 0; i < std::size(kCommands) && found == nullptr; ++i) {
    if (kCommands[i].query != command.query) continue;
    const int result = Match(command.nodes, Patterns()[i], suffixes);
    if (result == kNoError)
      found = &kCommands[i];
    else if (result == kHeaderSuffixOutOfRange)
      mismatch = result;
  }
  if (found == nullptr) return mismatch;
  // The lock is checked before scope and parameters, so a locked-out client gets -203 even for a
  // card that is not fitted.
  if (ChangesInstrument(*found) && lock_ != nullptr && lock_->HeldByOther(lockClient_))
    return kCommandProtected;
  if (const int error = CheckScope(Manager(), found->scope, suffixes); error != kNoError) return error;
  if (const int error = CheckParameters(*found, command); error != kNoError) return error;
  Call call{command, client, 0, 0, 0, {}};
  // Suffixes are counted from 1 as typed; handlers index from 0.
  if (found->scope != Scope::Instrument) call.card = suffixes[0] - 1;
  if (found->scope == Scope::Channel) call.channel = suffixes[1] - 1;
  // The rule turns the text into a number in range; a query's single parameter, MIN, MAX or DEF,
  // is answered from the rule alone and the handler never runs.
  if (found->rule != nullptr && !command.parameters.empty()) {
    const int error = found->query ? QueryLimit(command.parameters[0], *found->rule, call.number)
                                   : NumericValue(command.parameters[0], *found->rule, call.number);
    if (error != kNoError) return error;
    if (found->query) {  // "FREQ? MAX": the limit itself
      answer = Number(*found->rule, call.number);
      return kNoError;
    }
  }
  // Calls the matched member handler on this session.
  const int error = (this->*found->handler)(call);
  if (error == kNoError) answer = std::move(call.answer);
  return error;
}

// Rebuilds the command from its parsed nodes as typed, so "CARD1:CHAN2:FREQ 5000" is logged like
// that; card + 1 gives the log the card counted from 1, and *RST's -1 becomes 0.
void ScpiExecutor::Log(const ScpiCommand& command, int32_t card, const std::string& client) {
  std::string text;
  for (const ScpiNode& node : command.nodes)
    text += (text.empty() ? "" : ":") + node.mnemonic + (node.suffix >= 0 ? std::to_string(node.suffix) : "");
  for (size_t i = 0; i < command.parameters.size(); ++i) text += (i == 0 ? " " : ",") + command.parameters[i];
  settingLog_.Write(client, text, card + 1);
  if (host_ != nullptr) host_->SettingApplied();
}

void ScpiExecutor::Edited(int32_t card) {
  // Marks the card's setup as changed; SetupSave and SetupRecall pass false instead.
  if (host_ != nullptr) host_->SetupChanged(card, true);
}

// ---- IEEE 488.2 common commands

int ScpiExecutor::ClearStatus(Call&) {
  state_.Clear();
  return kNoError;
}

int ScpiExecutor::SetEventEnable(Call& call) {
  // kByteRule keeps the number within 0 to 255, so the cast loses nothing.
  state_.eventStatusEnable = static_cast<uint8_t>(call.number);
  return kNoError;
}

int ScpiExecutor::EventEnable(Call& call) {
  call.answer = Whole(state_.eventStatusEnable);
  return kNoError;
}

int ScpiExecutor::EventStatus(Call& call) {
  call.answer = Whole(state_.TakeEventStatus());
  return kNoError;
}

int ScpiExecutor::Identity(Call& call) {
  call.answer = kIdentity;
  return kNoError;
}

// A line runs only once nothing it could wait for is pending (see OnlyReads), so by the time
// these run every earlier operation has completed.
int ScpiExecutor::OperationComplete(Call&) {
  state_.SetEvent(kEsrOperationComplete);
  return kNoError;
}

int ScpiExecutor::OperationCompleteQuery(Call& call) {
  // Always 1, for the same reason *OPC sets its bit at once.
  call.answer = "1";
  return kNoError;
}

// Nothing is pending by the time a line runs, so there is nothing to wait for.
int ScpiExecutor::Wait(Call&) { return kNoError; }

int ScpiExecutor::Reset(Call& call) {
  kx24rtlmgrclass* manager = Manager();
  // Without the card library *RST succeeds and changes nothing.
  if (manager == nullptr) return kNoError;
  // Logged once for the whole instrument before the per-card resets.
  Log(call.command, -1, call.client);
  for (int32_t card = 0; card < manager->CardCount && card < kMaxCards; ++card) {
    // Only cards whose setup was reset are marked as changed.
    if (!ResetCardSetup(*manager, card)) continue;
    Edited(card);
  }
  return kNoError;
}

int ScpiExecutor::SetServiceRequestEnable(Call& call) {
  // Bit 6 summarises the others and cannot be enabled.
  state_.serviceRequestEnable = static_cast<uint8_t>(static_cast<int>(call.number) & ~kStbMasterSummary);
  return kNoError;
}

int ScpiExecutor::ServiceRequestEnable(Call& call) {
  call.answer = Whole(state_.serviceRequestEnable);
  return kNoError;
}

int ScpiExecutor::StatusByte(Call& call) {
  call.answer = Whole(state_.StatusByte(false));
  return kNoError;
}

int ScpiExecutor::SelfTest(Call& call) {
  kx24rtlmgrclass* manager = Manager();
  // Without a manager the answer is kSelfTestNoLibrary instead of a test result.
  call.answer = Whole(manager != nullptr ? SelfTestResult(*manager) : kSelfTestNoLibrary);
  return kNoError;
}

// ---- SYSTem

int ScpiExecutor::NextErrorQuery(Call& call) {
  call.answer = NextError();
  return kNoError;
}

int ScpiExecutor::ErrorCount(Call& call) {
  call.answer = Whole(static_cast<long>(state_.Errors().Count()));
  return kNoError;
}

int ScpiExecutor::AllErrors(Call& call) {
  // The first entry is always taken, so the answer is never empty; the loop then empties the
  // queue, joining entries with ','.
  call.answer = NextError();
  while (state_.Errors().Count() > 0) call.answer += "," + NextError();
  return kNoError;
}

int ScpiExecutor::Version(Call& call) {
  // The SCPI standard version this command set follows.
  call.answer = "1999.0";
  return kNoError;
}

int ScpiExecutor::LockRequest(Call& call) {
  // Without a shared lock the lock commands answer -113, as if they were not defined.
  if (lock_ == nullptr) return kUndefinedHeader;
  // 1 when this session now holds the lock, 0 when another client does.
  call.answer = Bool(lock_->Acquire(lockClient_, call.client));
  return kNoError;
}

int ScpiExecutor::LockRelease(Call&) {
  if (lock_ == nullptr) return kUndefinedHeader;
  lock_->Release(lockClient_);  // releasing a lock one does not hold changes nothing
  return kNoError;
}

int ScpiExecutor::LockOwner(Call& call) {
  if (lock_ == nullptr) return kUndefinedHeader;
  // "SELF" for this session, "NONE" when free, otherwise the holder's name.
  call.answer = Quoted(lock_->HeldBy(lockClient_) ? "SELF" : lock_->Free() ? "NONE" : lock_->OwnerName());
  return kNoError;
}

// ---- STATus: the register is the one the header's second node names

namespace {

StatusRegister& RegisterOf(InstrumentState& state, const ScpiCommand& command) {
  // Every STATus row routed here has at least two nodes, so nodes[1] exists; anything but
  // OPERation in its short or long form selects the questionable register.
  return MatchesMnemonic(command.nodes[1].mnemonic, "OPERation") ? state.operation : state.questionable;
}

}  // namespace

int ScpiExecutor::RegisterEvent(Call& call) {
  call.answer = Whole(RegisterOf(state_, call.command).TakeEvent());
  return kNoError;
}

int ScpiExecutor::RegisterCondition(Call& call) {
  call.answer = Whole(RegisterOf(state_, call.command).condition);
  return kNoError;
}

int ScpiExecutor::SetRegisterEnable(Call& call) {
  // kRegisterRule keeps the value within kScpiRegisterMask before the narrowing cast.
  RegisterOf(state_, call.command).enable = static_cast<uint16_t>(call.number);
  return kNoError;
}

int ScpiExecutor::RegisterEnable(Call& call) {
  call.answer = Whole(RegisterOf(state_, call.command).enable);
  return kNoError;
}

int ScpiExecutor::SetPositiveTransition(Call& call) {
  RegisterOf(state_, call.command).positiveTransition = static_cast<uint16_t>(call.number);
  return kNoError;
}

int ScpiExecutor::PositiveTransition(Call& call) {
  call.answer = Whole(RegisterOf(state_, call.command).positiveTransition);
  return kNoError;
}

int ScpiExecutor::SetNegativeTransition(Call& call) {
  RegisterOf(state_, call.command).negativeTransition = static_cast<uint16_t>(call.number);
  return kNoError;
}

int ScpiExecutor::NegativeTransition(Call& call) {
  call.answer = Whole(RegisterOf(state_, call.command).negativeTransition);
  return kNoError;
}

int ScpiExecutor::StatusPreset(Call&) {
  state_.Preset();
  return kNoError;
}

// ---- CARD

int ScpiExecutor::CardCount(Call& call) {
  const kx24rtlmgrclass* manager = Manager();
  call.answer = Whole(manager != nullptr ? manager->CardCount : 0);
  return kNoError;
}

int ScpiExecutor::Designation(Call& call) {
  call.answer = Quoted(CardDesignation(Cards(), call.card));
  return kNoError;
}

int ScpiExecutor::Dual(Call& call) {
  call.answer = Bool(Cards().IsDualChannel(call.card));
  return kNoError;
}

int ScpiExecutor::Simulated(Call& call) {
  call.answer = Bool(Cards().Modes().SimulateHardware);
  return kNoError;
}

int ScpiExecutor::FpgaLoaded(Call& call) {
  // CheckScope has already made sure the card exists, so CardAt does not return null here; the
  // answer is the first FpgaInfo entry's ready flag.
  call.answer = Bool(CardAt(&Cards(), call.card)->FpgaInfo[0].ready != 0);
  return kNoError;
}

int ScpiExecutor::FpgaReload(Call& call) {
  Log(call.command, call.card, call.client);
  SetupWindow(Cards(), call.card).ReloadFpga(false);
  return kNoError;
}

int ScpiExecutor::CardReset(Call& call) {
  Log(call.command, call.card, call.client);
  SetupWindow(Cards(), call.card).Reset();
  return kNoError;
}

namespace {

// The SCPI error of a setup file that could not be written or read.
int FileError(int failure) {
  // Maps an errno from saving or reading a setup file: for example EROFS gives -258, Media
  // protected; unlisted values give Mass storage error.
  switch (failure) {
    case ENOENT:
      return kFileNameNotFound;
    case ENOSPC:
    case EDQUOT:
      return kMediaFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kMediaProtected;
    case ELOOP:
    case EISDIR:
    case EINVAL:
    case ENAMETOOLONG:
      return kFileNameError;
    default:
      return kMassStorageError;
  }
}

}  // namespace

int ScpiExecutor::SetupSave(Call& call) {
  // The name must be a quoted string; an unquoted word is a data type error.
  const std::optional<std::string> name = UnquotedString(call.command.parameters[0]);
  if (!name) return kDataTypeError;
  // Only plain names: every file stays in the setup folder.
  if (!ValidSetupName(*name)) return kIllegalParameterValue;
  // A failed save returns before anything is logged or recorded.
  if (const int failure = SaveSetupInFolder(Cards(), call.card, *name); failure != 0)
    return FileError(failure);
  // Records the saved file as the last one used.
  SaveLastSetupFile(Cards());
  Log(call.command, call.card, call.client);
  if (host_ != nullptr) host_->SetupChanged(call.card, false);
  return kNoError;
}

int ScpiExecutor::SetupRecall(Call& call) {
  const std::optional<std::string> name = UnquotedString(call.command.parameters[0]);
  if (!name) return kDataTypeError;
  if (!ValidSetupName(*name)) return kIllegalParameterValue;
  if (const int failure = RecallSetupInFolder(Cards(), call.card, *name); failure != 0)
    return FileError(failure);
  Log(call.command, call.card, call.client);
  if (host_ != nullptr) host_->SetupChanged(call.card, false);
  return kNoError;
}

int ScpiExecutor::SetupFile(Call& call) {
  // The card's current setup file, reduced by FileStem.
  call.answer = Quoted(FileStem(Cards().SetupFileNames[call.card]));
  return kNoError;
}

// ---- CARD<n>:CHANnel<m>: through the channel panel's rules

namespace {

ChannelSetup& ChannelOf(kx24rtlmgrclass& manager, int32_t card, int32_t channel) {
  // CheckScope has already checked that the card has a setup, so CardSetupOf is not null here.
  return manager.CardSetupOf(card)->UDConverter[channel];
}

}  // namespace

int ScpiExecutor::SetMode(Call& call) {
  // Case-insensitive: "up", "UPCONVERT", "down" and "DOWNCONVERT" are all accepted.
  const std::string mode = Upper(call.command.parameters[0]);
  const bool up = mode == "UP" || mode == "UPCONVERT";
  if (!up && mode != "DOWN" && mode != "DOWNCONVERT") return kIllegalParameterValue;
  // Up-conversion depends on the channel; asking for it where MayUpConvert refuses gives -221.
  if (up && !MayUpConvert(call.channel)) return kSettingsConflict;
  ChannelPanel(Cards(), call.card, call.channel, Options()).DirectionClicked(up);
  Log(call.command, call.card, call.client);
  Edited(call.card);
  return kNoError;
}

int ScpiExecutor::Mode(Call& call) {
  call.answer = ChannelOf(Cards(), call.card, call.channel).ModeUpConvert ? "UP" : "DOWN";
  return kNoError;
}

int ScpiExecutor::SetFrequency(Call& call) {
  // A frequency the panel refuses answers -222 and leaves the setup unlogged and unmarked.
  if (!ChannelPanel(Cards(), call.card, call.channel, Options()).SetCustomKiloHertz(KiloHertzOf(call.number)))
    return kDataOutOfRange;
  Log(call.command, call.card, call.client);
  Edited(call.card);
  return kNoError;
}

int ScpiExecutor::Frequency(Call& call) {
  const ChannelSetup& values = ChannelOf(Cards(), call.card, call.channel);
  // The carrier in when up-converting, the carrier out when down-converting.
  call.answer = CFormat("%.0f", values.ModeUpConvert ? values.CarrierInHz : values.CarrierOutHz);
  return kNoError;
}

int ScpiExecutor::SetPreset(Call& call) {
  ChannelPanel panel(Cards(), call.card, call.channel, Options());
  const int index = static_cast<int>(call.number);
  // DEF resolves to kCustomPreset, which types the default frequency in rather than choosing a
  // preset.
  if (index == kCustomPreset)
    panel.SetCustomKiloHertz(KiloHertzOf(kFrequencyRule.byDefault));  // DEF: the default, typed
  else
    panel.ChoosePreset(index);
  Log(call.command, call.card, call.client);
  Edited(call.card);
  return kNoError;
}

int ScpiExecutor::PresetQuery(Call& call) {
  // The stored preset selection, as the PRESet setting takes it.
  call.answer = Whole(ChannelOf(Cards(), call.card, call.channel).FreqSelType);
  return kNoError;
}

int ScpiExecutor::SetLevel(Call& call) {
  ChannelPanel(Cards(), call.card, call.channel, Options())
      .ScrollBarChanged(static_cast<int>(std::lround(call.number * 10)));
  Log(call.command, call.card, call.client);
  Edited(call.card);
  return kNoError;
}

int ScpiExecutor::Level(Call& call) {
  // One decimal place, as the level's 0.1 step needs.
  call.answer = FixedText(4, 1, ChannelOf(Cards(), call.card, call.channel).Scale);
  return kNoError;
}

int ScpiExecutor::ChannelStatus(Call& call) {
  // The two status values rounded to whole numbers, then the panel's level text, as in
  // "12,340,text".
  const kx24::ChannelStatus& status = Cards().StatusValues[call.card][call.channel];
  call.answer = CFormat("%.0f,%.0f,", status.value[0], status.value[1]) +
                ChannelPanel(Cards(), call.card, call.channel, Options()).StatusView().level;
  return kNoError;
}

}  // namespace kx24::remote

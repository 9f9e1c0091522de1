#include "remote/scpi_commands.h"

#include <cctype>
#include <cmath>
#include <optional>

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "settings/settings_file.h"
#include "setup/channel_panel.h"
#include "setup/setup_files.h"
#include "setup/setup_window.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24::remote {
namespace {

constexpr size_t kMaxQueuedErrors = 16;
constexpr size_t kMaxSetupName = 64;

bool Is(const ScpiNode& node, const char* pattern) { return MatchesMnemonic(node.mnemonic, pattern); }

int SuffixOr1(const ScpiNode& node) { return node.suffix < 0 ? 1 : node.suffix; }

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A number with an optional frequency unit ("4.8MHZ", "4800 kHz", "4800000"), in Hz.
std::optional<double> FrequencyHz(const std::string& parameter) {
  const std::string text = Upper(parameter);
  static const std::pair<const char*, double> kUnits[] = {{"MHZ", 1e6}, {"KHZ", 1e3}, {"HZ", 1.0}};
  double scale = 1.0;
  std::string number = text;
  for (const auto& [unit, factor] : kUnits) {
    const size_t length = std::char_traits<char>::length(unit);
    if (text.size() > length && text.compare(text.size() - length, length, unit) == 0) {
      number = text.substr(0, text.size() - length);
      scale = factor;
      break;
    }
  }
  while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) number.pop_back();
  double value = 0;
  if (number.empty() || !TextToDouble(number, value)) return std::nullopt;
  return value * scale;
}

std::optional<double> Number(const std::string& parameter) {
  double value = 0;
  if (!TextToDouble(parameter, value)) return std::nullopt;
  return value;
}

bool ValidSetupName(const std::string& name) {
  if (name.empty() || name.size() > kMaxSetupName) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

kx24cardclass* CardAt(int32_t card) {
  if (gRtl24Mgr == nullptr || card < 0 || card >= gRtl24Mgr->CardCount || card >= kMaxCards) return nullptr;
  return gRtl24Mgr->CardObject(card);
}

std::string Bool(bool value) { return value ? "1" : "0"; }

}  // namespace

const char* ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kSyntaxError:
      return "Syntax error";
    case kDataTypeError:
      return "Data type error";
    case kMissingParameter:
      return "Missing parameter";
    case kUndefinedHeader:
      return "Undefined header";
    case kSettingsConflict:
      return "Settings conflict";
    case kDataOutOfRange:
      return "Data out of range";
    case kIllegalParameterValue:
      return "Illegal parameter value";
    case kHardwareMissing:
      return "Hardware missing";
    case kFileNameNotFound:
      return "File name not found";
    case kQueueOverflow:
      return "Queue overflow";
    case kCommandProtected:
      return "Command protected";
    case kTooMuchData:
      return "Too much data";
    case kQueryInterrupted:
      return "Query INTERRUPTED";
    default:
      return "Error";
  }
}

void ScpiExecutor::PushError(int code) {
  if (errors_.size() >= kMaxQueuedErrors) {
    errors_.back() = kQueueOverflow;  // the last place tells that errors were lost
    return;
  }
  errors_.push_back(code);
}

std::string ScpiExecutor::NextError() {
  int code = kNoError;
  if (!errors_.empty()) {
    code = errors_.front();
    errors_.pop_front();
  }
  return std::to_string(code) + "," + Quoted(ErrorText(code));
}

std::string ScpiExecutor::Execute(const std::string& line, const std::string& client) {
  const std::optional<std::vector<ScpiCommand>> commands = ParseProgramMessage(line);
  if (!commands) {
    PushError(kSyntaxError);
    return "";
  }
  std::string answers;
  for (const ScpiCommand& command : *commands) {
    std::string answer;
    Run(command, client, answer);
    if (!command.query) continue;
    if (!answers.empty()) answers += ";";
    answers += answer;
  }
  return answers;
}

void ScpiExecutor::Log(const ScpiCommand& command, int32_t card, const std::string& client) {
  std::string text;
  for (const ScpiNode& node : command.nodes)
    text += (text.empty() ? "" : ":") + node.mnemonic + (node.suffix >= 0 ? std::to_string(node.suffix) : "");
  for (size_t i = 0; i < command.parameters.size(); ++i) text += (i == 0 ? " " : ",") + command.parameters[i];
  settingLog_.Write(client, text, card + 1);
}

bool ScpiExecutor::RunLock(const ScpiCommand& command, const std::string& client, std::string& answer) {
  const std::vector<ScpiNode>& nodes = command.nodes;
  if (lock_ == nullptr || command.common || nodes.size() != 3 || !Is(nodes[0], "SYSTem") ||
      !Is(nodes[1], "LOCK"))
    return false;
  if (Is(nodes[2], "REQuest") && command.query) {
    answer = Bool(lock_->Acquire(lockClient_, client));
  } else if (Is(nodes[2], "RELease") && !command.query) {
    lock_->Release(lockClient_);  // releasing a lock one does not hold changes nothing
  } else if (Is(nodes[2], "OWNer") && command.query) {
    answer = Quoted(lock_->HeldBy(lockClient_) ? "SELF" : lock_->Free() ? "NONE" : lock_->OwnerName());
  } else {
    return false;
  }
  return true;
}

void ScpiExecutor::Run(const ScpiCommand& command, const std::string& client, std::string& answer) {
  const std::vector<ScpiNode>& nodes = command.nodes;
  if (RunLock(command, client, answer)) return;
  // The session's own registers stay the client's to change; the instrument is the lock holder's.
  const bool changesInstrument = !command.query && (!command.common || nodes[0].mnemonic == "*RST");
  if (changesInstrument && lock_ != nullptr && lock_->HeldByOther(lockClient_)) {
    PushError(kCommandProtected);
    return;
  }
  if (command.common) {
    const std::string& name = nodes[0].mnemonic;
    if (name == "*IDN" && command.query)
      answer = kIdentity;
    else if (name == "*OPC" && command.query)
      answer = "1";
    else if (name == "*CLS" && !command.query)
      errors_.clear();
    else
      PushError(kUndefinedHeader);
    return;
  }
  if (nodes.size() >= 2 && Is(nodes[0], "SYSTem") && command.query) {
    if (Is(nodes[1], "ERRor") && (nodes.size() == 2 || (nodes.size() == 3 && Is(nodes[2], "NEXT")))) {
      answer = NextError();
      return;
    }
    if (nodes.size() == 2 && Is(nodes[1], "VERSion")) {
      answer = "1999.0";
      return;
    }
  }
  if (!nodes.empty() && Is(nodes[0], "CARD")) {
    RunCard(command, client, answer);
    return;
  }
  PushError(kUndefinedHeader);
}

void ScpiExecutor::RunCard(const ScpiCommand& command, const std::string& client, std::string& answer) {
  const std::vector<ScpiNode>& nodes = command.nodes;
  if (nodes.size() == 2 && nodes[0].suffix < 0 && Is(nodes[1], "COUNt") && command.query) {
    answer = std::to_string(gRtl24Mgr != nullptr ? gRtl24Mgr->CardCount : 0);
    return;
  }
  if (nodes.size() < 2) {
    PushError(kUndefinedHeader);
    return;
  }
  const int32_t card = SuffixOr1(nodes[0]) - 1;
  kx24cardclass* object = CardAt(card);
  if (object == nullptr) {
    PushError(kHardwareMissing);
    return;
  }
  const ScpiNode& what = nodes[1];
  if (Is(what, "CHANnel") && nodes.size() == 3) {
    RunChannel(command, card, client, answer);
  } else if (nodes.size() == 2 && command.query && Is(what, "DESignation")) {
    answer = Quoted(CardDesignation(card));
  } else if (nodes.size() == 2 && command.query && Is(what, "DUAL")) {
    answer = Bool(gRtl24Mgr->IsDualChannel(card));
  } else if (nodes.size() == 2 && command.query && Is(what, "SIMulated")) {
    answer = Bool(gSimulateHardware);
  } else if (nodes.size() == 3 && Is(what, "FPGA") && Is(nodes[2], "LOADed") && command.query) {
    answer = Bool(object->FpgaInfo[0].ready != 0);
  } else if (nodes.size() == 3 && Is(what, "FPGA") && Is(nodes[2], "RELoad") && !command.query) {
    Log(command, card, client);
    if (!gSimulateHardware) {
      gRtl24Mgr->ForceLoad[card] = true;
      object->LoadFpgas();
    }
    gRtl24Mgr->SendCardSetup(card);
  } else if (nodes.size() == 2 && Is(what, "RESet") && !command.query) {
    Log(command, card, client);
    object->ResetConverter(0);
    if (gRtl24Mgr->IsDualChannel(card)) object->ResetConverter(1);
  } else if (nodes.size() == 3 && Is(what, "SETup")) {
    RunSetupFile(command, card, client, answer);
  } else {
    PushError(kUndefinedHeader);
  }
}

void ScpiExecutor::RunChannel(const ScpiCommand& command, int32_t card, const std::string& client,
                              std::string& answer) {
  const int32_t channel = SuffixOr1(command.nodes[1]) - 1;
  if (channel < 0 || channel > 1 || (channel == 1 && !gRtl24Mgr->IsDualChannel(card))) {
    PushError(kHardwareMissing);
    return;
  }
  CardSetup* setup = gRtl24Mgr->CardSetupOf(card);
  if (setup == nullptr) {
    PushError(kHardwareMissing);
    return;
  }
  ChannelSetup& values = setup->UDConverter[channel];
  ChannelPanel panel(card, channel);
  const ScpiNode& what = command.nodes[2];
  if (command.query) {
    if (Is(what, "MODE"))
      answer = values.ModeUpConvert ? "UP" : "DOWN";
    else if (Is(what, "FREQuency"))
      answer = CFormat("%.0f", values.ModeUpConvert ? values.CarrierInHz : values.CarrierOutHz);
    else if (Is(what, "PRESet"))
      answer = std::to_string(values.FreqSelType);
    else if (Is(what, "LEVel"))
      answer = FixedText(4, 1, values.Scale);
    else if (Is(what, "STATus")) {
      const ChannelStatus& status = gRtl24Mgr->StatusValues[card][channel];
      answer = CFormat("%.0f,%.0f,", status.value[0], status.value[1]) + panel.StatusView().level;
    } else
      PushError(kUndefinedHeader);
    return;
  }
  if (command.parameters.size() != 1) {
    PushError(command.parameters.empty() ? kMissingParameter : kSyntaxError);
    return;
  }
  const std::string& parameter = command.parameters[0];
  if (Is(what, "MODE")) {
    const std::string mode = Upper(parameter);
    const bool up = mode == "UP" || mode == "UPCONVERT";
    if (!up && mode != "DOWN" && mode != "DOWNCONVERT") return PushError(kIllegalParameterValue);
    if (up && channel == 1) return PushError(kSettingsConflict);  // channel 2 never up-converts
    panel.DirectionClicked(up);
  } else if (Is(what, "FREQuency")) {
    const std::optional<double> hz = FrequencyHz(parameter);
    if (!hz) return PushError(kDataTypeError);
    if (!panel.SetCustomKiloHertz(*hz / 1000.0)) return PushError(kDataOutOfRange);
  } else if (Is(what, "PRESet")) {
    const std::optional<double> index = Number(parameter);
    if (!index || *index != std::floor(*index)) return PushError(kDataTypeError);
    if (*index < 1 || *index >= kPresetCount) return PushError(kDataOutOfRange);
    panel.ChoosePreset(static_cast<int>(*index));
  } else if (Is(what, "LEVel")) {
    const std::optional<double> level = Number(parameter);
    if (!level) return PushError(kDataTypeError);
    if (!InRange(*level, kMinScale, kMaxScale)) return PushError(kDataOutOfRange);
    panel.ScrollBarChanged(FloorToInt(*level * 10 + 1e-9));  // steps of 0.1, as the scroll bar
  } else {
    return PushError(kUndefinedHeader);
  }
  Log(command, card, client);
  if (host_ != nullptr) host_->SetupChanged(card, true);
}

void ScpiExecutor::RunSetupFile(const ScpiCommand& command, int32_t card, const std::string& client,
                                std::string& answer) {
  const ScpiNode& what = command.nodes[2];
  std::string& recorded = gRtl24Mgr->SetupFileNames[card];
  if (command.query) {
    if (Is(what, "FILE"))
      answer = Quoted(FileStem(recorded));
    else
      PushError(kUndefinedHeader);
    return;
  }
  if (!Is(what, "SAVE") && !Is(what, "RECall")) return PushError(kUndefinedHeader);
  if (command.parameters.size() != 1)
    return PushError(command.parameters.empty() ? kMissingParameter : kSyntaxError);
  const std::optional<std::string> name = UnquotedString(command.parameters[0]);
  if (!name) return PushError(kDataTypeError);
  // Only plain names: every file stays in the setup folder.
  if (!ValidSetupName(*name)) return PushError(kIllegalParameterValue);
  const std::string path = WithUpperCaseFileName(SetupFilePath(*name));
  if (Is(what, "SAVE")) {
    recorded = path;
    WriteSetupFile(card, recorded);
    SaveLastSetupFile();
  } else {
    if (!PathExists(path)) return PushError(kFileNameNotFound);
    const std::string old = recorded;
    recorded = path;
    if (!RecallCardSetup(card)) {
      recorded = old;
      return PushError(kFileNameNotFound);
    }
  }
  Log(command, card, client);
  if (host_ != nullptr) host_->SetupChanged(card, false);
}

}  // namespace kx24::remote

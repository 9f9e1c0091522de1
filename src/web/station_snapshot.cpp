/*
 * Copies the station's live state into the plain snapshot structs. TakeSnapshot reads the
 * identity, network facts, cards, lock, client ids and log; TakeCard and TakeChannel copy one card
 * and each of its channels. The channel's status texts come from the panel's ChannelStatusOf, so
 * both views show the same strings. A null source pointer simply leaves its fields at their
 * defaults. ProcessStartTime derives the process start from /proc.
 */
#include "web/station_snapshot.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "remote/exclusive_lock.h"
#include "remote/scpi_commands.h"
#include "setup/channel_panel.h"
#include "support/error_log.h"
#include "support/file_prompts.h"

namespace kx24::web {
namespace {

// Interfaces and routes change rarely; a page polled every second need not ask the system each time.
constexpr double kNetworkRefreshSeconds = 10.0;

// Wall-clock seconds since 1970 as a double, the same scale as takenAt, networkReadAt and
// startTime.
double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Only leading spaces are removed: "  12.5" becomes "12.5", and a text of spaces alone becomes
// empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

// card and channel are 0-based indexes; the snapshot's number is 1-based.
ChannelSnapshot TakeChannel(const kx24rtlmgrclass& manager, const kx24optionclass* options, int card,
                            int channel) {
  ChannelSnapshot taken;
  taken.number = channel + 1;
  // Without a setup, the setup fields keep their defaults, but the status values and texts are
  // still read.
  const CardSetup* setup = manager.CardSetupOf(card);
  if (setup != nullptr) {
    const ChannelSetup& values = setup->UDConverter[channel];
    taken.upConvert = values.ModeUpConvert;
    taken.preset = values.FreqSelType;
    taken.inputHz = values.CarrierInHz;
    taken.outputHz = values.CarrierOutHz;
    taken.level = values.Scale;
  }
  const ChannelStatus& status = manager.StatusValues[card][channel];
  for (size_t i = 0; i < taken.status.size(); ++i) taken.status[i] = status.value[i];
  taken.statusRead = manager.StatusRead[card][channel];
  // The panel's own texts, so that the page and the window never disagree.
  const ChannelStatusView view = ChannelStatusOf(manager, options, card, channel);
  taken.statusCarrierOut = Trimmed(view.carrierOut);
  taken.statusCarrierIn = Trimmed(view.carrierIn);
  taken.statusLevel = Trimmed(view.level);
  return taken;
}

CardSnapshot TakeCard(const kx24rtlmgrclass& manager, const kx24optionclass* options, int card) {
  CardSnapshot taken;
  taken.number = card + 1;
  taken.dual = manager.IsDualChannel(card);
  taken.fpgaLoading = manager.FpgaLoading[card];
  taken.setupFile = FileStem(manager.SetupFileNames[card]);
  const kx24cardclass* object = manager.CardObject(card);
  // A card counts as simulated if the manager simulates, the hardware modes say so, or the card
  // object itself simulates.
  taken.simulated = manager.Simulating || manager.Modes().SimulateHardware;
  if (object != nullptr) {
    taken.designation = object->CardSetup.Designation;
    taken.simulated = taken.simulated || object->Simulating;
    taken.usable = object->IsUsable();
    // fpgaLoaded follows only the ready flag of the first FpgaInfo entry.
    taken.fpgaLoaded = object->FpgaInfo[0].ready != 0;
    // Every fault kind's count is copied; the description of each active kind is collected, and
    // faulted is true only when at least one is active.
    for (int kind = 0; kind < kFaultKinds; ++kind) {
      const auto fault = static_cast<FaultKind>(kind);
      taken.faultsBegun[kind] = object->Faults.Began(fault);
      if (object->Faults.Active(fault)) taken.activeFaults.emplace_back(CardFaults::Describe(fault));
    }
    taken.faulted = !taken.activeFaults.empty();
  }
  const int channels = taken.dual ? 2 : 1;
  for (int channel = 0; channel < channels; ++channel)
    taken.channels.push_back(TakeChannel(manager, options, card, channel));
  return taken;
}

}  // namespace

// The identity is split on commas into the four fields in order; any text after a fourth comma is
// not read.
void SetIdentity(StationSnapshot& snapshot, const std::string& identity) {
  std::string* fields[] = {&snapshot.manufacturer, &snapshot.model, &snapshot.serial, &snapshot.firmware};
  std::istringstream text(identity);
  for (std::string* field : fields) std::getline(text, *field, ',');
}

// Any value outside the four named cases yields "other".
const char* FaultKindLabel(FaultKind kind) {
  switch (kind) {
    case FaultKind::StatusUnread:
      return "status_unread";
    case FaultKind::StatusImplausible:
      return "status_implausible";
    case FaultKind::ConverterRefused:
      return "converter_refused";
    case FaultKind::RegisterAccess:
      return "register_access";
  }
  return "other";
}

StationSnapshot TakeSnapshot(const SnapshotSources& sources, const StationSnapshot* previous) {
  StationSnapshot snapshot;
  snapshot.takenAt = Now();
  SetIdentity(snapshot, remote::kIdentity);
  // Network facts are reused while they are younger than kNetworkRefreshSeconds. For example,
  // facts read at 100.0 and a snapshot at 105.0 give 5 < 10, so they are reused and networkReadAt
  // stays 100.0; a snapshot at 110.0 reads them again.
  if (previous != nullptr && snapshot.takenAt - previous->networkReadAt < kNetworkRefreshSeconds) {
    snapshot.hostname = previous->hostname;
    snapshot.interfaces = previous->interfaces;
    snapshot.gateway = previous->gateway;
    snapshot.networkReadAt = previous->networkReadAt;
  } else {
    snapshot.hostname = platform::HostName();
    snapshot.interfaces = platform::NetworkInterfaces();
    snapshot.gateway = platform::DefaultGateway();
    snapshot.networkReadAt = snapshot.takenAt;
  }
  snapshot.scpiPort = sources.scpiPort;
  snapshot.vxi11 = sources.vxi11;
  // The card count is capped by both CardCount and kMaxCards.
  if (sources.manager != nullptr)
    for (int card = 0; card < sources.manager->CardCount && card < kMaxCards; ++card)
      snapshot.cards.push_back(TakeCard(*sources.manager, sources.options, card));
  snapshot.clients = sources.clients;
  if (sources.lock != nullptr) snapshot.lockHolder = sources.lock->OwnerName();
  if (sources.ids != nullptr) snapshot.remoteConnections = static_cast<uint64_t>(sources.ids->Issued());
  if (sources.log != nullptr) {
    // RecentLines returns a deque, which is copied into the snapshot's vector.
    const std::deque<std::string> recent = sources.log->RecentLines();
    snapshot.logLines.assign(recent.begin(), recent.end());
    snapshot.logLinesTotal = sources.log->LinesWritten();
  }
  snapshot.settingsApplied = sources.settingsApplied;
  snapshot.remoteRefusals = sources.remoteRefusals;
  snapshot.startTime = sources.startTime;
  return snapshot;
}

double ProcessStartTime() {
  // Field 22 of /proc/self/stat: the start in clock ticks after boot; the boot time is in /proc/stat.
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so the last ')' is searched
  // for; the text two characters later begins at field 3.
  const size_t end = text.rfind(')');
  double startTicks = 0.0;
  if (end != std::string::npos) {
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    // i is the field number, starting at 3. If the file cannot be read, startTicks stays 0.
    for (int i = 3; i <= 22 && fields >> field; ++i)
      if (i == 22) startTicks = std::stod(field);
  }
  std::ifstream system("/proc/stat");
  std::string line;
  double boot = 0.0;
  while (std::getline(system, line))
    if (line.rfind("btime ", 0) == 0) boot = std::stod(line.substr(6));
  // Without a btime line the boot time is unknown, so the current time is returned instead.
  if (boot == 0.0) return Now();
  // For example, btime 1000 and 500 ticks at 100 ticks per second give 1000 + 5 = 1005.
  return boot + startTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace kx24::web

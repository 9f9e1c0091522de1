#pragma once
// What the web pages show of the station, as plain data: taken on the station's thread from the
// runtime manager, the remote lock and the log, then handed whole to the HTTP server's thread.
// The pages render from a snapshot only, so no request ever calls a card: the channel values are
// those of the master timer's last poll.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/card_faults.h"
#include "platform/network_interfaces.h"

class kx24optionclass;
class veskerrorlog;

namespace kx24 {
class kx24rtlmgrclass;
}

namespace kx24::remote {
class ExclusiveLock;
class ClientIds;
}  // namespace kx24::remote

namespace kx24::web {

struct ChannelSnapshot {
  int number = 1;  // from 1, as the operator counts
  bool upConvert = false;
  int preset = 0;  // 0: a typed frequency
  // The setup: the carrier the channel takes in and the one it puts out, and the output level.
  double inputHz = 0.0;
  double outputHz = 0.0;
  double level = 0.0;
  // The card's status values as the last poll read them, and as the channel panel shows them.
  bool statusRead = true;
  std::array<double, 4> status = {};
  std::string statusCarrierOut;  // kHz, as the panel's label
  std::string statusCarrierIn;
  std::string statusLevel;
};

struct CardSnapshot {
  int number = 1;
  std::string designation;
  bool dual = false;
  bool usable = false;
  bool simulated = false;
  bool faulted = false;
  bool fpgaLoaded = false;
  bool fpgaLoading = false;
  std::string setupFile;  // the stem of the setup file in use; empty when none
  std::vector<std::string> activeFaults;
  std::array<uint64_t, kFaultKinds> faultsBegun = {};
  std::vector<ChannelSnapshot> channels;
};

struct StationSnapshot {
  // As *IDN? answers.
  std::string manufacturer;
  std::string model;
  std::string serial;
  std::string firmware;
  std::string hostname;
  std::vector<platform::NetworkInterface> interfaces;
  std::string gateway = "0.0.0.0";
  int scpiPort = 0;  // 0: no raw socket
  bool vxi11 = false;
  std::vector<CardSnapshot> cards;
  std::vector<std::string> clients;  // "address:port" of every remote client
  std::string lockHolder;            // empty: nobody holds the lock
  std::vector<std::string> logLines;
  uint64_t logLinesTotal = 0;
  uint64_t settingsApplied = 0;
  uint64_t remoteConnections = 0;
  uint64_t remoteRefusals = 0;
  uint64_t webRefusals = 0;
  double startTime = 0.0;  // seconds since 1970, the process's start
  double takenAt = 0.0;    // seconds since 1970
  double networkReadAt = 0.0;
};

// The identity fields of an *IDN? answer ("maker,model,serial,firmware").
void SetIdentity(StationSnapshot& snapshot, const std::string& identity);

// Where a snapshot's values live; the caller fills what its station has.
struct SnapshotSources {
  const kx24rtlmgrclass* manager = nullptr;
  const kx24optionclass* options = nullptr;
  const remote::ExclusiveLock* lock = nullptr;
  const remote::ClientIds* ids = nullptr;
  veskerrorlog* log = nullptr;
  std::vector<std::string> clients;
  uint64_t settingsApplied = 0;
  uint64_t remoteRefusals = 0;
  int scpiPort = 0;
  bool vxi11 = false;
  double startTime = 0.0;
};

// The metrics label of a fault kind ("status_unread").
const char* FaultKindLabel(FaultKind kind);

// Reads the cards, the lock and the log; on the thread that owns them. The network facts are
// read here too, at most every few seconds (previous carries the last ones).
StationSnapshot TakeSnapshot(const SnapshotSources& sources, const StationSnapshot* previous = nullptr);

// The process's start as seconds since 1970.
double ProcessStartTime();

}  // namespace kx24::web

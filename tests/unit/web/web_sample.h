/*
 * Builds one fixed StationSnapshot for the page tests. It holds identity, network settings, two
 * simulated cards with their channels, clients, log lines and counters. Markup-like text sits in
 * card 1's designation, its setup file, one client entry and the second log line.
 */
#pragma once
// A station snapshot with the texts an attacker would choose, for the page tests.
#include "web/station_snapshot.h"

namespace kx24::web {

inline constexpr const char* kHostileName = "<img src=x onerror=alert(1)>";

inline StationSnapshot SampleSnapshot() {
  StationSnapshot snapshot;
  SetIdentity(snapshot, "KX-24,Kx24UDCvt,0,2.12");
  snapshot.hostname = "station-7";
  snapshot.interfaces = {{"lo", "127.0.0.1", "255.0.0.0", "", true},
                         {"eth0", "192.0.2.1", "255.255.255.0", "02:00:00:00:00:01", false}};
  snapshot.gateway = "192.0.2.254";
  snapshot.scpiPort = 5025;
  snapshot.vxi11 = true;
  // Only card 2 is dual, so the inner loop gives card 1 one channel and card 2 two, three channels
  // in all.
  for (int number = 1; number <= 2; ++number) {
    CardSnapshot card;
    card.number = number;
    card.designation = number == 1 ? kHostileName : "UD Converter 2";
    card.dual = number == 2;
    card.simulated = true;
    card.fpgaLoaded = true;
    // Card 1 gets a setup file with an ampersand, a quote and angle brackets, and card 2 gets an
    // empty one.
    card.setupFile = number == 1 ? "A&B\"<x>" : "";
    card.faultsBegun[0] = static_cast<uint64_t>(number);
    for (int channel = 1; channel <= (card.dual ? 2 : 1); ++channel) {
      ChannelSnapshot values;
      values.number = channel;
      values.upConvert = channel == 1 && number == 1;
      values.inputHz = 70000000.0;
      // Adding the channel number keeps card 2's two channels apart, at 4800001 and 4800002 Hz.
      values.outputHz = 4800000.0 + channel;
      values.level = 2.5;
      values.status = {4800000.0, 70000000.0, 0.3, 0.6};
      values.statusCarrierOut = "4800.0";
      values.statusCarrierIn = "70000.0";
      values.statusLevel = "2.3";
      card.channels.push_back(values);
    }
    snapshot.cards.push_back(card);
  }
  snapshot.clients = {"192.0.2.7:40000", "<b>bold</b>:1"};
  snapshot.lockHolder = "192.0.2.7:40000";
  snapshot.logLines = {"000000  001:00:00:00.000000  started",
                       "000001  001:00:00:01.000000  </pre><script>x</script>"};
  snapshot.logLinesTotal = 2;
  snapshot.settingsApplied = 3;
  snapshot.remoteConnections = 4;
  snapshot.startTime = 1700000000.5;
  snapshot.takenAt = 1700000100.25;
  return snapshot;
}

}  // namespace kx24::web

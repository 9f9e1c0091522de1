/*
 * Writes the Prometheus text exposition from a snapshot into one string. A Writer appends a HELP
 * and TYPE pair for each family and then that family's samples. PerCard and PerChannel emit a
 * gauge family with one sample per card or per channel, labelled with the 1-based numbers the
 * snapshot carries. MetricsText fixes the order of the families and reads nothing but the
 * snapshot, so a scrape only builds text. Free-form texts go through LabelValue before they are
 * put in a label; numbers go in directly.
 */
#include "web/metrics_text.h"

#include <functional>

#include "web/web_text.h"

namespace kx24::web {
namespace {

// Writer holds a reference to the caller's string, so it must not outlive it. Family must be
// called before that family's Sample calls, because the format groups samples under the last TYPE
// line.
class Writer {
 public:
  explicit Writer(std::string& text) : text_(text) {}

  // name and help are appended unescaped; every help text passed in here is a literal.
  void Family(const char* name, const char* type, const char* help) {
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    text_ += help;
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
  }
  // labels is the text inside the braces, already joined with commas. An empty labels gives a bare
  // line, e.g. "kx24_cards 2" for two cards.
  void Sample(const char* name, const std::string& labels, double value) {
    text_ += name;
    if (!labels.empty()) {
      text_ += '{';
      text_ += labels;
      text_ += '}';
    }
    text_ += ' ';
    text_ += SampleValue(value);
    text_ += '\n';
  }

 private:
  std::string& text_;
};

// Card number 3 gives card="3".
std::string CardLabel(const CardSnapshot& card) { return "card=\"" + std::to_string(card.number) + "\""; }

// Card 2, channel 1 gives card="2",channel="1".
std::string ChannelLabels(const CardSnapshot& card, const ChannelSnapshot& channel) {
  return CardLabel(card) + ",channel=\"" + std::to_string(channel.number) + "\"";
}

// One family over every card.
void PerCard(Writer& out, const StationSnapshot& snapshot, const char* name, const char* help,
             const std::function<double(const CardSnapshot&)>& value) {
  // With no cards, only the HELP and TYPE lines are written.
  out.Family(name, "gauge", help);
  for (const CardSnapshot& card : snapshot.cards) out.Sample(name, CardLabel(card), value(card));
}

// One family over every channel of every card.
void PerChannel(Writer& out, const StationSnapshot& snapshot, const char* name, const char* help,
                const std::function<double(const ChannelSnapshot&)>& value) {
  out.Family(name, "gauge", help);
  // Samples run card by card, each card's channels in order: one sample for a single-channel card,
  // two for a dual one.
  for (const CardSnapshot& card : snapshot.cards)
    for (const ChannelSnapshot& channel : card.channels)
      out.Sample(name, ChannelLabels(card, channel), value(channel));
}

}  // namespace

std::string MetricsText(const StationSnapshot& snapshot) {
  std::string text;
  // This avoids repeated reallocation for a typical station; a larger text simply grows past the
  // reserve.
  text.reserve(4096);
  Writer out(text);
  // An info-style metric: the identity rides in the labels and the value is fixed at 1.
  out.Family("kx24_station_info", "gauge", "The station's identity as *IDN? answers it; always 1.");
  out.Sample("kx24_station_info",
             "manufacturer=\"" + LabelValue(snapshot.manufacturer) + "\",model=\"" +
                 LabelValue(snapshot.model) + "\",serial=\"" + LabelValue(snapshot.serial) + "\",version=\"" +
                 LabelValue(snapshot.firmware) + "\",hostname=\"" + LabelValue(snapshot.hostname) + "\"",
             1);
  out.Family("kx24_cards", "gauge", "Cards the station drives.");
  out.Sample("kx24_cards", "", static_cast<double>(snapshot.cards.size()));
  // Each boolean lambda returns the int 1 or 0, which the std::function converts to double.
  PerCard(out, snapshot, "kx24_card_usable", "1 when the card is open and talks.",
          [](const CardSnapshot& card) { return card.usable ? 1 : 0; });
  PerCard(out, snapshot, "kx24_card_simulated", "1 while the card is simulated.",
          [](const CardSnapshot& card) { return card.simulated ? 1 : 0; });
  PerCard(out, snapshot, "kx24_card_faulted", "1 while a fault of the card is under way.",
          [](const CardSnapshot& card) { return card.faulted ? 1 : 0; });
  PerCard(out, snapshot, "kx24_card_fpga_loaded", "1 when the card's FPGAs hold their image.",
          [](const CardSnapshot& card) { return card.fpgaLoaded ? 1 : 0; });
  PerChannel(out, snapshot, "kx24_channel_upconvert", "The direction: 1 up-converts, 0 down-converts.",
             [](const ChannelSnapshot& channel) { return channel.upConvert ? 1 : 0; });
  PerChannel(out, snapshot, "kx24_channel_input_frequency_hertz",
             "The carrier the channel takes in, as set up.",
             [](const ChannelSnapshot& channel) { return channel.inputHz; });
  PerChannel(out, snapshot, "kx24_channel_output_frequency_hertz",
             "The carrier the channel puts out, as set up.",
             [](const ChannelSnapshot& channel) { return channel.outputHz; });
  PerChannel(out, snapshot, "kx24_channel_level", "The output level as set up (1.0 to 4.0).",
             [](const ChannelSnapshot& channel) { return channel.level; });
  PerChannel(out, snapshot, "kx24_channel_status_read", "1 when the last poll read the channel's status.",
             [](const ChannelSnapshot& channel) { return channel.statusRead ? 1 : 0; });
  // Status slots 0 and 1 are exposed here under carrier names, and again as index 0 and 1 of
  // kx24_channel_status_value.
  PerChannel(out, snapshot, "kx24_channel_status_carrier_out_hertz", "The card's output carrier, last poll.",
             [](const ChannelSnapshot& channel) { return channel.status[0]; });
  PerChannel(out, snapshot, "kx24_channel_status_carrier_in_hertz", "The card's input carrier, last poll.",
             [](const ChannelSnapshot& channel) { return channel.status[1]; });
  out.Family("kx24_channel_status_value", "gauge",
             "The card's status values 0 to 3 as the last poll read them.");
  // Every status slot of every channel becomes one sample, four per channel since status is a
  // four-element array.
  for (const CardSnapshot& card : snapshot.cards)
    for (const ChannelSnapshot& channel : card.channels)
      for (size_t index = 0; index < channel.status.size(); ++index)
        out.Sample("kx24_channel_status_value",
                   ChannelLabels(card, channel) + ",index=\"" + std::to_string(index) + "\"",
                   channel.status[index]);
  out.Family("kx24_card_faults_total", "counter", "Faults of the card that began, by kind, since it opened.");
  // Every kind from 0 to kFaultKinds-1 gets a sample even while its count is zero, so each series
  // exists before its first fault.
  for (const CardSnapshot& card : snapshot.cards)
    for (int kind = 0; kind < kFaultKinds; ++kind)
      out.Sample("kx24_card_faults_total",
                 CardLabel(card) + ",kind=\"" + FaultKindLabel(static_cast<FaultKind>(kind)) + "\"",
                 static_cast<double>(card.faultsBegun[kind]));
  out.Family("kx24_settings_applied_total", "counter", "Setting commands carried out for remote clients.");
  out.Sample("kx24_settings_applied_total", "", static_cast<double>(snapshot.settingsApplied));
  out.Family("kx24_remote_connections_total", "counter",
             "Remote-control clients accepted (connections and links).");
  out.Sample("kx24_remote_connections_total", "", static_cast<double>(snapshot.remoteConnections));
  out.Family("kx24_remote_clients", "gauge", "Remote-control clients connected now.");
  out.Sample("kx24_remote_clients", "", static_cast<double>(snapshot.clients.size()));
  out.Family("kx24_remote_locked", "gauge", "1 while a client holds the exclusive lock.");
  // An empty lockHolder means no client holds the lock.
  out.Sample("kx24_remote_locked", "", snapshot.lockHolder.empty() ? 0 : 1);
  out.Family("kx24_refusals_total", "counter", "Connections turned away, by transport.");
  // One family with two samples, told apart only by the transport label.
  out.Sample("kx24_refusals_total", "transport=\"scpi\"", static_cast<double>(snapshot.remoteRefusals));
  out.Sample("kx24_refusals_total", "transport=\"http\"", static_cast<double>(snapshot.webRefusals));
  out.Family("kx24_log_lines_total", "counter", "Lines written to the error log in this run.");
  out.Sample("kx24_log_lines_total", "", static_cast<double>(snapshot.logLinesTotal));
  out.Family("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
  // Seconds since 1970, as ProcessStartTime computed them.
  out.Sample("process_start_time_seconds", "", snapshot.startTime);
  return text;
}

}  // namespace kx24::web

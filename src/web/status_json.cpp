/*
 * Builds the /status.json document by appending straight to one string. An Object appends '{' when
 * it is made and '}' when it is destroyed. Its Key method writes the comma and the quoted name,
 * then returns that same string so the caller can append one value. Nesting comes from scope: an
 * inner Object made on root.Key(...) must be destroyed before the outer one writes its next key.
 * Card and Channel each write one object and serve as List's write callbacks. The document ends
 * with a line feed.
 */
#include "web/status_json.h"

#include "web/web_text.h"

namespace kx24::web {
namespace {

class Object {
 public:
  // Keeps a reference to the caller's string, so the string must outlive the Object, and only the
  // current key's value may be appended between calls.
  explicit Object(std::string& json) : json_(json) { json_ += '{'; }
  // The closing brace comes from destruction, so an inner Object's lifetime must end before its
  // parent writes its next key.
  ~Object() { json_ += '}'; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The comma goes before every key but the first. The name is written without escaping, so it
  // must be a literal with no quote or backslash.
  std::string& Key(const char* name) {
    if (!first_) json_ += ',';
    first_ = false;
    json_ += '"';
    json_ += name;
    json_ += "\":";
    return json_;
  }
  void Text(const char* name, const std::string& value) { Key(name) += JsonString(value); }
  void Number(const char* name, double value) { Key(name) += JsonNumber(value); }
  void Flag(const char* name, bool value) { Key(name) += value ? "true" : "false"; }
  // A JSON array of the items, each written by write(json, item).
  template <typename Items, typename Write>
  void List(const char* name, const Items& items, Write write) {
    // Key has already written the separator before the list, so items are separated by the local
    // first flag instead of first_. An empty container gives [].
    std::string& json = Key(name);
    json += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) json += ',';
      first = false;
      write(json, item);
    }
    json += ']';
  }
  void Texts(const char* name, const std::vector<std::string>& values) {
    List(name, values, [](std::string& out, const std::string& value) { out += JsonString(value); });
  }

 private:
  std::string& json_;
  bool first_ = true;
};

void Channel(std::string& json, const ChannelSnapshot& channel) {
  Object object(json);
  object.Number("number", channel.number);
  object.Text("direction", channel.upConvert ? "up" : "down");
  object.Number("preset", channel.preset);
  object.Number("inputHz", channel.inputHz);
  object.Number("outputHz", channel.outputHz);
  object.Number("level", channel.level);
  object.Flag("statusRead", channel.statusRead);
  // Each status value goes through JsonNumber, so a NaN or infinite reading appears as null inside
  // the array.
  object.List("status", channel.status, [](std::string& out, double value) { out += JsonNumber(value); });
  object.Text("statusCarrierOut", channel.statusCarrierOut);
  object.Text("statusCarrierIn", channel.statusCarrierIn);
  object.Text("statusLevel", channel.statusLevel);
}

void Card(std::string& json, const CardSnapshot& card) {
  Object object(json);
  object.Number("number", card.number);
  object.Text("designation", card.designation);
  object.Flag("dual", card.dual);
  object.Flag("usable", card.usable);
  object.Flag("simulated", card.simulated);
  object.Flag("faulted", card.faulted);
  object.Flag("fpgaLoaded", card.fpgaLoaded);
  object.Text("fpgaState", FpgaState(card));
  object.Text("setupFile", card.setupFile);
  object.Texts("faults", card.activeFaults);
  object.List("channels", card.channels, Channel);
}

}  // namespace

const char* FpgaState(const CardSnapshot& card) {
  // fpgaLoading is checked first, so a card flagged both loading and loaded reads as "loading".
  if (card.fpgaLoading) return "loading";
  return card.fpgaLoaded ? "loaded" : "not loaded";
}

std::string StatusJson(const StationSnapshot& snapshot) {
  std::string json;
  json.reserve(4096);
  {
    Object root(json);
    {
      // The braces end identity, and write its '}', before root writes the hostname key.
      Object identity(root.Key("identity"));
      identity.Text("manufacturer", snapshot.manufacturer);
      identity.Text("model", snapshot.model);
      identity.Text("serial", snapshot.serial);
      identity.Text("firmware", snapshot.firmware);
    }
    root.Text("hostname", snapshot.hostname);
    root.Number("takenAt", snapshot.takenAt);
    root.List("cards", snapshot.cards, Card);
    root.Texts("clients", snapshot.clients);
    // An empty holder is written as "nobody", the same text the welcome page shows on first
    // render.
    root.Text("lockHolder", snapshot.lockHolder.empty() ? "nobody" : snapshot.lockHolder);
    root.Texts("log", snapshot.logLines);
    // No braces are needed here: counters is declared after root, so it is destroyed first and its
    // '}' lands before root's.
    Object counters(root.Key("counters"));
    // The counts are cast to double for JsonNumber, which prints 15 significant digits; a count
    // past 10^15 comes out in exponent form.
    counters.Number("logLines", static_cast<double>(snapshot.logLinesTotal));
    counters.Number("settingsApplied", static_cast<double>(snapshot.settingsApplied));
    counters.Number("remoteConnections", static_cast<double>(snapshot.remoteConnections));
    counters.Number("remoteRefusals", static_cast<double>(snapshot.remoteRefusals));
    counters.Number("webRefusals", static_cast<double>(snapshot.webRefusals));
  }
  json += '\n';
  return json;
}

}  // namespace kx24::web

/*
 * Renders the welcome page as HTML whose live fields carry data-k and data-f attributes. The
 * embedded script fetches /status.json every second and follows each data-k path through the JSON,
 * array indices included, to rewrite those fields. The paths built here must match the keys
 * StatusJson writes. The C++ formatters used for the first render must agree with the script's
 * format(), so values do not change when the first poll lands. The body's data-shape lists each
 * card's channel count; when a poll returns another shape, the script reloads the page instead of
 * patching it.
 */
#include "web/welcome_page.h"

#include "web/lxi_identification.h"
#include "web/status_json.h"
#include "web/web_text.h"

namespace kx24::web {
namespace {

// The script formats values exactly as Field() below does: kHz and levels with one decimal.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  var shape = document.body.getAttribute('data-shape');
  function get(object, path) {
    var parts = path.split('.');
    for (var i = 0; i < parts.length; ++i) {
      if (object === undefined || object === null) return undefined;
      object = object[parts[i]];
    }
    return object;
  }
  function format(value, kind) {
    if (value === undefined || value === null) return '-';
    switch (kind) {
      case 'khz': return (value / 1000).toFixed(1);
      case 'dec': return Number(value).toFixed(1);
      case 'yn': return value ? 'yes' : 'no';
      case 'dir': return value === 'up' ? 'Up' : 'Down';
      case 'list': return value.length ? value.join(', ') : 'none';
      case 'lines': return value.join('\n');
      case 'text': return value === '' ? '-' : String(value);
      default: return String(value);
    }
  }
  function shapeOf(status) {
    return status.cards.map(function (card) { return card.channels.length; }).join(',');
  }
  function update(status) {
    if (shapeOf(status) !== shape) { window.location.reload(); return; }
    var fields = document.querySelectorAll('[data-k]');
    for (var i = 0; i < fields.length; ++i) {
      var text = format(get(status, fields[i].getAttribute('data-k')), fields[i].getAttribute('data-f'));
      if (fields[i].textContent !== text) fields[i].textContent = text;
    }
    document.body.setAttribute('data-updated', String(status.takenAt));
  }
  function poll() {
    fetch('/status.json', {cache: 'no-store'})
      .then(function (response) { return response.json(); })
      .then(update)
      .catch(function () {})
      .then(function () { window.setTimeout(poll, 1000); });
  }
  window.setTimeout(poll, 1000);
})();
)JS";

// Served unchanged as /welcome.css through WelcomeStyle.
constexpr const char* kStyle =
    R"CSS(body { font-family: sans-serif; margin: 0 auto; max-width: 60em; padding: 0.5em; }
h1 { font-size: 1.4em; } h2 { font-size: 1.2em; border-bottom: 1px solid #888; } h3 { font-size: 1.05em; }
table { border-collapse: collapse; margin-bottom: 0.8em; } th, td { text-align: left; padding: 0.2em 0.6em 0.2em 0; vertical-align: top; }
.channels th, .channels td { border-bottom: 1px solid #ddd; }
.scroll { overflow-x: auto; } pre { white-space: pre-wrap; word-break: break-all; font-size: 0.8em; background: #f4f4f4; padding: 0.4em; }
)CSS";

// Builds markup in html; callers append to it directly between Row, Cell and Bind calls.
class Page {
 public:
  // A row of a two-column table; key: the status.json path that updates it, empty for fixed text.
  void Row(const char* title, const std::string& id, const std::string& value, const std::string& key = "",
           const char* format = "") {
    // The title and id are inserted without escaping, so both must be literals or built from
    // numbers.
    html += "<tr><th scope=\"row\">";
    html += title;
    html += "</th><td id=\"" + id + "\"";
    Bind(key, format);
    // Only the value is escaped, because it can come from a setup file or the network.
    html += ">" + HtmlEscaped(value) + "</td></tr>\n";
  }
  // A table cell bound to a status.json path.
  void Cell(const std::string& id, const std::string& value, const std::string& key, const char* format) {
    html += "<td id=\"" + id + "\"";
    Bind(key, format);
    html += ">" + HtmlEscaped(value) + "</td>";
  }
  void Bind(const std::string& key, const char* format) {
    if (key.empty()) return;
    // The key is not escaped; it is built only from literals and indices.
    html += " data-k=\"" + key + "\"";
    // With no format the script falls back to String(value), as the lock holder row does.
    if (*format != '\0') html += std::string(" data-f=\"") + format + "\"";
  }
  std::string html;
};

std::string YesNo(bool flag) { return flag ? "yes" : "no"; }
// Agrees with the script's 'text' format, which also shows an empty string as "-".
std::string TextOrDash(const std::string& text) { return text.empty() ? "-" : text; }

// For example, {"a", "b"} with ", " gives "a, b", and an empty list gives none, as the script's
// 'list' does.
std::string Joined(const std::vector<std::string>& items, const char* separator, const char* none) {
  if (items.empty()) return none;
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) joined += (i == 0 ? "" : separator) + items[i];
  return joined;
}

void Identity(Page& page, const StationSnapshot& snapshot, const WebRequest& request) {
  // Computed per request, so the address and MAC shown depend on the connection the client used.
  const ReachedStation reached = Reached(snapshot, request);
  page.html += "<h2>Instrument</h2>\n<table id=\"identity\">\n";
  page.Row("Model", "model", snapshot.model);
  page.Row("Manufacturer", "manufacturer", snapshot.manufacturer);
  page.Row("Serial Number", "serial-number", snapshot.serial);
  // Rows without a key are fixed text that the script never updates.
  page.Row("Description", "description", kDescription);
  page.Row("LXI Extended Functions", "lxi-extended-functions", "none");
  page.Row("LXI Version", "lxi-version", kLxiVersion);
  page.Row("Hostname", "hostname", snapshot.hostname);
  page.Row("MAC Address", "mac-address", reached.mac);
  page.Row("TCP/IP Address", "ip-address", reached.address);
  page.Row("Firmware Revision", "firmware-revision", snapshot.firmware);
  page.html += "<tr><th scope=\"row\">Instrument Address Strings</th><td id=\"address-strings\">";
  // Each string is escaped and separated by <br>; the cell is not bound, so it changes only on
  // reload.
  for (size_t i = 0; i < reached.addressStrings.size(); ++i)
    page.html += (i == 0 ? "" : "<br>") + HtmlEscaped(reached.addressStrings[i]);
  page.html += "</td></tr>\n</table>\n";
}

void Channels(Page& page, const CardSnapshot& card, size_t cardIndex) {
  page.html +=
      "<div class=\"scroll\"><table class=\"channels\"><tr><th>Channel</th><th>Direction</th>"
      "<th>Input (kHz)</th><th>Output (kHz)</th><th>Level</th><th>Status out (kHz)</th>"
      "<th>Status in (kHz)</th><th>Status level</th><th>Status read</th></tr>\n";
  for (size_t c = 0; c < card.channels.size(); ++c) {
    const ChannelSnapshot& channel = card.channels[c];
    // The id uses card and channel numbers, while the key uses vector positions, because the JSON
    // arrays are indexed by position.
    const std::string id =
        "card" + std::to_string(card.number) + "-ch" + std::to_string(channel.number) + "-";
    // For example, the second channel of the first card gives keys like
    // "cards.0.channels.1.inputHz".
    const std::string key = "cards." + std::to_string(cardIndex) + ".channels." + std::to_string(c) + ".";
    // The channel number cell is not bound.
    page.html += "<tr id=\"" + id + "row\"><td>" + std::to_string(channel.number) + "</td>";
    page.Cell(id + "direction", channel.upConvert ? "Up" : "Down", key + "direction", "dir");
    page.Cell(id + "input", KiloHertz(channel.inputHz), key + "inputHz", "khz");
    page.Cell(id + "output", KiloHertz(channel.outputHz), key + "outputHz", "khz");
    page.Cell(id + "level", OneDecimal(channel.level), key + "level", "dec");
    page.Cell(id + "status-out", TextOrDash(channel.statusCarrierOut), key + "statusCarrierOut", "text");
    page.Cell(id + "status-in", TextOrDash(channel.statusCarrierIn), key + "statusCarrierIn", "text");
    page.Cell(id + "status-level", TextOrDash(channel.statusLevel), key + "statusLevel", "text");
    page.Cell(id + "status-read", YesNo(channel.statusRead), key + "statusRead", "yn");
    page.html += "</tr>\n";
  }
  page.html += "</table></div>\n";
}

void Cards(Page& page, const StationSnapshot& snapshot) {
  page.html += "<h2>Cards</h2>\n";
  // With no cards the shape is empty, so cards appearing later change the shape and make the
  // script reload.
  if (snapshot.cards.empty()) page.html += "<p id=\"no-cards\">No cards.</p>\n";
  for (size_t i = 0; i < snapshot.cards.size(); ++i) {
    const CardSnapshot& card = snapshot.cards[i];
    const std::string id = "card" + std::to_string(card.number) + "-";
    const std::string key = "cards." + std::to_string(i) + ".";
    const std::string number = std::to_string(card.number);
    page.html.append("<section id=\"card").append(number).append("\"><h3>Card ").append(number);
    page.html.append(": <span id=\"").append(id).append("designation\"");
    // Binds the span so the designation in the heading updates while the card number stays fixed.
    page.Bind(key + "designation", "text");
    page.html.append(">").append(HtmlEscaped(TextOrDash(card.designation))).append("</span></h3>\n<table>\n");
    page.Row("Usable", id + "usable", YesNo(card.usable), key + "usable", "yn");
    page.Row("Simulated", id + "simulated", YesNo(card.simulated), key + "simulated", "yn");
    page.Row("Faulted", id + "faulted", YesNo(card.faulted), key + "faulted", "yn");
    page.Row("Faults", id + "faults", Joined(card.activeFaults, ", ", "none"), key + "faults", "list");
    // FpgaState also fills status.json's fpgaState, so the first render and later polls show the
    // same words.
    page.Row("FPGA", id + "fpga", FpgaState(card), key + "fpgaState", "text");
    page.Row("Setup file", id + "setup-file", TextOrDash(card.setupFile), key + "setupFile", "text");
    page.html += "</table>\n";
    Channels(page, card, i);
    page.html += "</section>\n";
  }
}

void Remote(Page& page, const StationSnapshot& snapshot) {
  page.html += "<h2>Remote control</h2>\n<table>\n";
  page.Row("Clients", "clients", Joined(snapshot.clients, ", ", "none"), "clients", "list");
  // The "nobody" here matches what StatusJson writes for an empty holder.
  page.Row("Lock held by", "lock-holder", snapshot.lockHolder.empty() ? "nobody" : snapshot.lockHolder,
           "lockHolder");
  // Bound as 'lines', so the script replaces the whole log by joining the JSON lines with line
  // feeds.
  page.html += "</table>\n<h2>Log</h2>\n<pre id=\"log\" data-k=\"log\" data-f=\"lines\">" +
               HtmlEscaped(Joined(snapshot.logLines, "\n", "")) + "</pre>\n";
}

}  // namespace

std::string WelcomePage(const StationSnapshot& snapshot, const WebRequest& request) {
  // For example, cards with 2 and 1 channels give "2,1", the string the script's shapeOf builds
  // from status.json.
  std::string shape;
  for (size_t i = 0; i < snapshot.cards.size(); ++i)
    shape += (i == 0 ? "" : ",") + std::to_string(snapshot.cards[i].channels.size());
  // Escaped once and used in both the title and the heading.
  const std::string title = HtmlEscaped(snapshot.model + " on " + snapshot.hostname);
  Page page;
  page.html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      title +
      "</title>\n<link rel=\"stylesheet\" href=\"/welcome.css\">\n"
      // Without the script the page still follows the station, by reloading.
      "<noscript><meta http-equiv=\"refresh\" content=\"5\"></noscript>\n"
      "<script src=\"/welcome.js\" defer></script></head>\n"
      "<body data-shape=\"" +
      shape + "\">\n<h1>" + title + "</h1>\n";
  Identity(page, snapshot, request);
  Cards(page, snapshot);
  Remote(page, snapshot);
  page.html +=
      "<p><a href=\"/lxi/identification\">LXI identification</a> &middot; "
      "<a href=\"/status.json\">status.json</a> &middot; <a href=\"/metrics\">metrics</a></p>\n"
      "</body></html>\n";
  // Moves the buffer out instead of copying it.
  return std::move(page.html);
}

const std::string& WelcomeScript() {
  // Built once on first call; the returned reference stays valid for the rest of the program.
  static const std::string script = kScript;
  return script;
}

const std::string& WelcomeStyle() {
  static const std::string style = kStyle;
  return style;
}

}  // namespace kx24::web

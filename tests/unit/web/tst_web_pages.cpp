// The pages of the web interface, rendered from a snapshot: which path answers what, every
// outside text escaped, the LXI identification's element order, the metrics as promtool reads
// them.
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"
#include "web/lxi_identification.h"
#include "web/metrics_text.h"
#include "web/status_json.h"
#include "web/web_routes.h"
#include "web/web_text.h"
#include "web/welcome_page.h"
#include "web_sample.h"

namespace kx24::web {
namespace {

// Builds a request without any socket. localAddress is the address the client reached, which the
// pages use for the IP and URLs they show.
WebRequest Get(const std::string& path, const std::string& method = "GET") {
  WebRequest request;
  request.method = method;
  request.path = path;
  request.localAddress = "192.0.2.1";
  return request;
}

// Paths must match exactly, so a trailing slash or a .. segment gets 404. Every method other than
// GET and HEAD gets 405. Respond still returns a body for HEAD; the server test shows the server
// sends the headers alone.
TEST(WebPages, RoutesAnswerWhatTheirPathNames) {
  const StationSnapshot snapshot = SampleSnapshot();
  const struct {
    const char* name;
    const char* method;
    const char* path;
    int status;
    const char* contentType;
    const char* contains;
  } rows[] = {
      {"welcome", "GET", "/", 200, "text/html; charset=utf-8", "<h2>Instrument</h2>"},
      {"welcome by name", "GET", "/index.html", 200, "text/html; charset=utf-8", "LXI Version"},
      {"head of welcome", "HEAD", "/", 200, "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"status", "GET", "/status.json", 200, "application/json", "\"cards\":["},
      {"identification", "GET", "/lxi/identification", 200, "application/xml; charset=utf-8", "<LXIDevice"},
      {"metrics", "GET", "/metrics", 200, kMetricsContentType, "kx24_station_info{"},
      {"script", "GET", "/welcome.js", 200, "text/javascript; charset=utf-8", "/status.json"},
      {"style", "GET", "/welcome.css", 200, "text/css; charset=utf-8", "max-width"},
      {"unknown path", "GET", "/admin", 404, "text/plain; charset=utf-8", "Not found"},
      {"path climbing out", "GET", "/../etc/passwd", 404, "text/plain; charset=utf-8", "Not found"},
      {"trailing slash", "GET", "/metrics/", 404, "text/plain; charset=utf-8", "Not found"},
      {"post changes nothing", "POST", "/", 405, "text/plain; charset=utf-8", "changes nothing"},
      {"put changes nothing", "PUT", "/status.json", 405, "text/plain; charset=utf-8", "changes nothing"},
      {"delete changes nothing", "DELETE", "/metrics", 405, "text/plain; charset=utf-8", "changes nothing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const WebResponse response = Respond(Get(row.path, row.method), snapshot);
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.contentType, row.contentType);
    EXPECT_NE(response.body.find(row.contains), std::string::npos) << response.body.substr(0, 300);
    // Allow is filled only on 405 answers.
    EXPECT_EQ(response.allow, row.status == 405 ? "GET, HEAD" : "");
  }
}

TEST(WebText, EscapesAsEachFormatNeeds) {
  const struct {
    const char* name;
    std::string text;
    std::string html;
    std::string json;
    std::string label;
  } rows[] = {
      {"plain", "UD Converter 1", "UD Converter 1", "\"UD Converter 1\"", "UD Converter 1"},
      {"markup", kHostileName, "&lt;img src=x onerror=alert(1)&gt;", "\"\\u003cimg src=x onerror=alert(1)>\"",
       kHostileName},
      {"quotes", "a\"b'c&d", "a&quot;b&#39;c&amp;d", "\"a\\\"b'c&d\"", "a\\\"b'c&d"},
      {"backslash and line end", "a\\b\nc", "a\\b\nc", "\"a\\\\b\\u000ac\"", "a\\\\b\\nc"},
      {"control character", std::string("a\x01z"), "a\xEF\xBF\xBDz", "\"a\\u0001z\"", std::string("a\x01z")},
      {"not UTF-8", std::string("a\xFFz"), "a\xEF\xBF\xBDz", "\"a\\ufffdz\"", std::string("a\xFFz")},
      {"UTF-8 kept",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e\"",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HtmlEscaped(row.text), row.html);
    EXPECT_EQ(JsonString(row.text), row.json);
    EXPECT_EQ(LabelValue(row.text), row.label);
  }
}

// Every text from a file or the network reaches the page as text, never as markup.
TEST(WebPages, OutsideTextsShowAsText) {
  const StationSnapshot snapshot = SampleSnapshot();
  const std::string page = WelcomePage(snapshot, Get("/"));
  const struct {
    const char* name;
    const char* escaped;
  } rows[] = {
      {"designation", "&lt;img src=x onerror=alert(1)&gt;"},
      {"setup file", "A&amp;B&quot;&lt;x&gt;"},
      {"client address", "&lt;b&gt;bold&lt;/b&gt;:1"},
      {"log line", "&lt;/pre&gt;&lt;script&gt;x&lt;/script&gt;"},
  };
  for (const auto& row : rows) EXPECT_NE(page.find(row.escaped), std::string::npos) << row.name;
  // The raw forms must be absent from the whole page, not only from the cells checked above.
  for (const char* raw : {"<img", "<b>", "<script>x", "</pre><script>"})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  // The only script is the page's own, from its own file.
  EXPECT_EQ(std::regex_search(page, std::regex("<script[^>]*>[^<]")), false);
  const std::string json = StatusJson(snapshot);
  EXPECT_EQ(json.find('<'), std::string::npos) << "no markup in the JSON, however it is embedded";
}

TEST(WebPages, WelcomePageShowsTheLxiFieldsAndEveryChannel) {
  const std::string page = WelcomePage(SampleSnapshot(), Get("/"));
  // card2-ch2-output reads 4800.0 for the 4800002 Hz that the metrics report, so the page shows
  // kilohertz to one decimal.
  const struct {
    const char* id;
    const char* value;
  } rows[] = {
      {"model", "Kx24UDCvt"},
      {"manufacturer", "KX-24"},
      {"serial-number", "0"},
      {"description", kDescription},
      {"lxi-extended-functions", "none"},
      {"lxi-version", kLxiVersion},
      {"hostname", "station-7"},
      {"mac-address", "02:00:00:00:00:01"},
      {"ip-address", "192.0.2.1"},
      {"firmware-revision", "2.12"},
      {"address-strings", "TCPIP::192.0.2.1::INSTR<br>TCPIP::192.0.2.1::5025::SOCKET"},
      {"card1-ch1-direction", "Up"},
      {"card2-ch1-direction", "Down"},
      {"card2-ch2-output", "4800.0"},
      {"card2-ch2-level", "2.5"},
      {"card2-ch2-status-level", "2.3"},
      {"card1-fpga", "loaded"},
      {"card2-setup-file", "-"},
      {"lock-holder", "192.0.2.7:40000"},
  };
  for (const auto& row : rows) {
    // Each cell is found by its id, and its text is read up to the next tag, allowing <br> between
    // lines as in the two address strings.
    const std::regex cell("id=\"" + std::string(row.id) + "\"[^>]*>([^<]*(<br>[^<]*)*)<");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page, match, cell)) << row.id;
    EXPECT_EQ(match[1].str(), row.value) << row.id;
  }
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos) << "reads well on a phone";
  EXPECT_NE(page.find("data-shape=\"1,2\""), std::string::npos) << "the script reloads when the cards change";
}

// The schema's sequence: a validating client refuses another order.
TEST(WebPages, IdentificationHasTheSchemaElementsInOrder) {
  const std::string xml = LxiIdentification(SampleSnapshot(), Get("/lxi/identification"));
  std::vector<std::string> elements;
  // Collects opening tag names in document order. Closing tags start with / and the XML
  // declaration with ?, so neither matches.
  const std::regex open("<([A-Za-z]+)[ >]");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), open); it != std::sregex_iterator(); ++it)
    elements.push_back((*it)[1].str());
  // InstrumentAddressString appears twice, once for each address string.
  const std::vector<std::string> expected = {"LXIDevice",
                                             "Manufacturer",
                                             "Model",
                                             "SerialNumber",
                                             "FirmwareRevision",
                                             "ManufacturerDescription",
                                             "HomepageURL",
                                             "UserDescription",
                                             "IdentificationURL",
                                             "Interface",
                                             "InstrumentAddressString",
                                             "InstrumentAddressString",
                                             "Hostname",
                                             "IPAddress",
                                             "SubnetMask",
                                             "MACAddress",
                                             "Gateway",
                                             "DHCPEnabled",
                                             "AutoIPEnabled",
                                             "Domain",
                                             "LXIVersion"};
  EXPECT_EQ(elements, expected);
  EXPECT_NE(xml.find("xmlns=\"http://lxistandard.org/schemas/InstrumentIdentification/2.0\""),
            std::string::npos);
  EXPECT_NE(xml.find("InterfaceType=\"LXI\""), std::string::npos);
  const struct {
    const char* element;
    const char* value;
  } values[] = {
      {"Manufacturer", "KX-24"},
      {"Model", "Kx24UDCvt"},
      {"SerialNumber", "0"},
      {"FirmwareRevision", "2.12"},
      {"HomepageURL", "http://192.0.2.1/"},
      {"IdentificationURL", "http://192.0.2.1/lxi/identification"},
      {"IPAddress", "192.0.2.1"},
      {"SubnetMask", "255.255.255.0"},
      {"MACAddress", "02:00:00:00:00:01"},
      {"Gateway", "192.0.2.254"},
  };
  for (const auto& row : values)
    EXPECT_NE(xml.find("<" + std::string(row.element) + ">" + row.value + "</"), std::string::npos)
        << row.element;
}

// The URLs follow the address and port the request came in on. For https on 443 the port is left
// out of the URL, while 8080 is kept.
TEST(WebPages, IdentificationNamesTheAddressAndPortTheClientReached) {
  WebRequest request = Get("/lxi/identification");
  request.localAddress = "127.0.0.1";
  request.localPort = 8080;
  const std::string xml = LxiIdentification(SampleSnapshot(), request);
  EXPECT_NE(xml.find("<HomepageURL>http://127.0.0.1:8080/</HomepageURL>"), std::string::npos);
  // The SOCKET address string uses the snapshot's SCPI port, not the HTTP port of the request.
  EXPECT_NE(xml.find("<InstrumentAddressString>TCPIP::127.0.0.1::5025::SOCKET<"), std::string::npos);
  request.https = true;
  request.localPort = 443;
  EXPECT_NE(LxiIdentification(SampleSnapshot(), request).find("<HomepageURL>https://127.0.0.1/<"),
            std::string::npos);
}

// Values are written in plain digits, as 4800002 and 70000000, and fault counts carry a kind
// label.
TEST(WebPages, MetricsCarryEveryChannel) {
  const std::string text = MetricsText(SampleSnapshot());
  for (const char* sample : {
           "kx24_channel_output_frequency_hertz{card=\"2\",channel=\"2\"} 4800002",
           "kx24_channel_input_frequency_hertz{card=\"1\",channel=\"1\"} 70000000",
           "kx24_channel_upconvert{card=\"1\",channel=\"1\"} 1",
           "kx24_card_fpga_loaded{card=\"2\"} 1",
           "kx24_card_faults_total{card=\"2\",kind=\"status_unread\"} 2",
           "kx24_settings_applied_total 3",
           "kx24_remote_connections_total 4",
           "kx24_log_lines_total 2",
           "process_start_time_seconds 1700000000.5",
       })
    EXPECT_NE(text.find(sample), std::string::npos) << sample;
}

// promtool is Prometheus's own reader: what it accepts, a scrape accepts.
TEST(WebPages, MetricsPassPromtool) {
  // On a machine without promtool on its PATH the test is skipped, not failed.
  if (std::system("command -v promtool > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "promtool (Debian prometheus) is missing";
  TempFolder folder;
  folder.Write("metrics.txt", MetricsText(SampleSnapshot()));
  const std::string file = folder.File("metrics.txt");
  // The metrics go in on standard input with stderr merged into the pipe, so any finding shows up
  // in output. The test expects exit status 0 and no output at all.
  const std::string command = "promtool check metrics < " + file + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(pclose(pipe), 0) << output;
  EXPECT_EQ(output, "") << "no lint findings";
}

// The JSON uses lower-case words for direction and FPGA state, where the page shows Up and loaded.
TEST(WebPages, StatusJsonHoldsEveryChannel) {
  const std::string json = StatusJson(SampleSnapshot());
  for (const char* part : {"\"manufacturer\":\"KX-24\"", "\"outputHz\":4800002", "\"direction\":\"up\"",
                           "\"fpgaState\":\"loaded\"", "\"lockHolder\":\"192.0.2.7:40000\"",
                           "\"statusLevel\":\"2.3\"", "\"settingsApplied\":3"})
    EXPECT_NE(json.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace kx24::web

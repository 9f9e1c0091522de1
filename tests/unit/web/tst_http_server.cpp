// The HTTP server over loopback sockets: it answers from the published snapshot, and turns away
// a request over 8 KiB, a header that never ends, more connections than allowed from one address
// or in all, and clients not on the allowed list. The web interface logs where it listens, why it
// cannot, and its refusals at most once a minute.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tcp_socket.h"
#include "test_support/program_folder.h"
#include "web/http_server.h"
#include "web/web_interface.h"
#include "web_sample.h"

namespace kx24::web {
namespace {

// Opens a blocking loopback connection and returns -1 only when connect fails. The kernel
// completes the connect even for a connection the server then closes unanswered, which is why
// refused clients read an empty string rather than getting -1.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a connection
// the server already closed into an error return instead of SIGPIPE. An error or a zero return
// just stops sending.
void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Everything the server sends until it closes; the bound only keeps a broken server from hanging
// the test.
std::string ReadUntilClosed(int fd, int boundMs = 20000) {
  std::string received;
  char buffer[4096];
  pollfd watch{fd, POLLIN, 0};
  // Each poll waits up to boundMs for more data. When recv returns 0 the server has closed, which
  // ends the loop, so a connection closed without an answer yields "".
  while (poll(&watch, 1, boundMs) > 0) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

// One request per connection. An empty result means either the connect failed or the server closed
// without sending anything.
std::string Exchange(int port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return "";
  SendAll(fd, request);
  std::string response = ReadUntilClosed(fd);
  close(fd);
  return response;
}

std::string Get(const std::string& path, const std::string& extra = "") {
  // extra is inserted as more header lines before the blank line that ends the headers.
  // Connection: close makes the server close after answering, which ReadUntilClosed waits for.
  return "GET " + path + " HTTP/1.1\r\nHost: station\r\nConnection: close\r\n" + extra + "\r\n";
}

class HttpServerTest : public ::testing::Test {
 protected:
  // Listening on port 0 lets the system choose a free port. The listener's descriptor is
  // duplicated for the server and the original is closed, so the listening socket stays open under
  // the server alone. A snapshot is published at once, since requests are answered from the
  // published snapshot.
  void Start(const HttpLimits& limits) {
    platform::TcpListener listener;
    std::string problem;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0, problem)) << problem;
    port = listener.Port();
    const int fd = dup(listener.Descriptor());
    listener.Close();
    ASSERT_TRUE(server.Start(fd, limits, nullptr, problem)) << problem;
    server.Publish(std::make_shared<const StationSnapshot>(SampleSnapshot()));
  }
  // Each take is added into counted, so a call reports the total for kind over every take in the
  // test so far.
  uint64_t Refused(Refusal kind) {
    const auto taken = server.TakeRefusals();
    for (size_t i = 0; i < taken.size(); ++i) counted[i] += taken[i];
    return counted[static_cast<size_t>(kind)];
  }

  HttpServer server;
  int port = 0;
  std::array<uint64_t, kRefusalKinds> counted{};
};

TEST_F(HttpServerTest, AnswersFromThePublishedSnapshot) {
  Start(HttpLimits{});
  const std::string page = Exchange(port, Get("/"));
  // rfind from position 0 matches only at the start, so this checks that the response begins with
  // the status line.
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 200);
  // The sample's hostile designation must arrive escaped as text.
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_NE(page.find("<td id=\"ip-address\">127.0.0.1</td>"), std::string::npos)
      << "the address the client reached";
  StationSnapshot changed = SampleSnapshot();
  changed.cards[1].channels[1].outputHz = 1234000.0;
  // Publishing again replaces what later requests see, with no restart.
  server.Publish(std::make_shared<const StationSnapshot>(changed));
  EXPECT_NE(Exchange(port, Get("/metrics"))
                .find("kx24_channel_output_frequency_hertz{card=\"2\",channel=\"2\"} 1234000"),
            std::string::npos);
  EXPECT_NE(Exchange(port, Get("/nothing")).rfind("HTTP/1.1 404", 0), std::string::npos);
  const std::string head = Exchange(port, "HEAD / HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u);
  // HEAD carries the same status line and headers as GET, but nothing after the blank line.
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "the headers alone";
  const std::string post =
      Exchange(port, "POST / HTTP/1.1\r\nHost: s\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  EXPECT_EQ(post.rfind("HTTP/1.1 405", 0), 0u) << post.substr(0, 100);
  EXPECT_NE(post.find("Allow: GET, HEAD"), std::string::npos);
}

TEST_F(HttpServerTest, RequestsOverTheLimitAreRefused) {
  Start(HttpLimits{});
  // Header sizes around the 8 KiB limit (8192 bytes). 7800 filler bytes plus the request line and
  // the other headers stay under it, and 8300 go over. The two rows over the limit make the
  // TooLarge total 2.
  const struct {
    const char* name;
    size_t headerBytes;
    const char* status;
  } rows[] = {
      {"well inside", 1000, "HTTP/1.1 200"},
      {"just inside 8 KiB", 7800, "HTTP/1.1 200"},
      {"just over 8 KiB", 8300, "HTTP/1.1 431"},
      {"far over", size_t{64} * 1024, "HTTP/1.1 431"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string response =
        Exchange(port, Get("/metrics", "X-Filler: " + std::string(row.headerBytes, 'a') + "\r\n"));
    EXPECT_EQ(response.rfind(row.status, 0), 0u) << response.substr(0, 100);
  }
  EXPECT_EQ(Refused(Refusal::TooLarge), 2u);
}

TEST_F(HttpServerTest, AHeaderThatNeverEndsTimesOut) {
  HttpLimits limits;
  // A one-second timeout keeps the test short; the header is never finished because the blank line
  // is never sent.
  limits.timeoutSeconds = 1;
  Start(limits);
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  SendAll(fd, "GET / HTTP/1.1\r\nHost: station\r\nX-Slow: ");
  EXPECT_EQ(ReadUntilClosed(fd), "") << "closed without an answer";
  close(fd);
  // The close is noted as the connection's end is processed; the next request shows it done.
  EXPECT_EQ(Exchange(port, Get("/welcome.css")).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(Refused(Refusal::TimedOut), 1u);
}

TEST_F(HttpServerTest, ConnectionsBeyondTheLimitsAreRefused) {
  const struct {
    const char* name;
    unsigned perAddress;
    unsigned maxClients;
    size_t served;
  } rows[] = {
      {"four from one address", 4, 8, 4},
      {"MaxClients in all", 4, 2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Stopping first gives each row a fresh server with its own limits; in the first row no server
    // has been started yet.
    server.Stop();
    HttpLimits limits;
    limits.perAddress = row.perAddress;
    limits.maxClients = row.maxClients;
    Start(limits);
    std::vector<int> held;
    for (size_t i = 0; i < row.served; ++i) {
      held.push_back(Connect(port));
      // Sent, not finished: the server holds the connection until the request ends.
      SendAll(held.back(), "GET /welcome.css HTTP/1.1\r\n");
    }
    // One more is refused: closed without an answer.
    const int extra = Connect(port);
    ASSERT_GE(extra, 0);
    SendAll(extra, Get("/welcome.css"));
    EXPECT_EQ(ReadUntilClosed(extra), "") << "refused without an answer";
    close(extra);
    // Finishing the held requests shows that the refusal did not disturb the connections already
    // accepted.
    for (int fd : held) {
      SendAll(fd, "Host: station\r\nConnection: close\r\n\r\n");
      EXPECT_NE(ReadUntilClosed(fd).rfind("HTTP/1.1 200", 0), std::string::npos);
      close(fd);
    }
    EXPECT_GE(Refused(Refusal::TooMany), 1u);
    // Clearing counted starts the next row's totals from zero, matching its new server.
    counted = {};
  }
}

TEST_F(HttpServerTest, ClientsOutsideTheAllowedListAreClosedAtOnce) {
  HttpLimits limits;
  limits.allowedClients = remote::AllowedClients({"192.0.2.9"});
  Start(limits);
  EXPECT_EQ(Exchange(port, Get("/")), "");
  EXPECT_EQ(Refused(Refusal::NotAllowed), 1u);
  server.Stop();
  limits.allowedClients = remote::AllowedClients({"192.0.2.9", "127.0.0.0/8"});
  Start(limits);
  EXPECT_EQ(Exchange(port, Get("/")).rfind("HTTP/1.1 200", 0), 0u);
}

TEST(WebInterfaceTest, LogsWhereItListensWhyItCannotAndRefusalsOnceAMinute) {
  ProgramFolder program;
  platform::TcpListener taken;
  std::string problem;
  ASSERT_TRUE(taken.Listen("127.0.0.1", 0, problem));
  remote::RemoteSettings settings;
  settings.httpPort = taken.Port();
  WebInterface web;
  // The port is held by a listener that stays open, so Start fails on it.
  EXPECT_FALSE(web.Start(settings));
  EXPECT_EQ(program.LogCount(
                "Web interface (http) cannot listen on 127.0.0.1:" + std::to_string(taken.Port()) + ": "),
            1);
  EXPECT_EQ(program.LogCount("; remote control serves on"), 1);
  settings.httpPort = 0;
  settings.allowedClients = remote::AllowedClients({"192.0.2.9"});
  ASSERT_TRUE(web.Start(settings));
  EXPECT_EQ(
      program.LogCount("Web interface listening on http://127.0.0.1:" + std::to_string(web.HttpPort()) + "/"),
      1);
  // Publish's second argument is the time in seconds. The first refusal is logged at once, and
  // after that at most one line per 60 seconds, summing the refusals gathered meanwhile. At 61 s
  // one line reports the 3 refused at 30 s; at 200 s there is nothing new, so no line is written.
  const struct {
    const char* name;
    double at;
    int refusals;
    int lines;
  } rows[] = {
      {"the first refusal is logged at once", 0.0, 1, 1},
      {"more within the minute wait", 30.0, 3, 1},
      {"a minute on, one line sums them", 61.0, 0, 2},
      {"nothing new, nothing logged", 200.0, 0, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (int i = 0; i < row.refusals; ++i) Exchange(web.HttpPort(), Get("/"));
    web.Publish(SampleSnapshot(), row.at);
    EXPECT_EQ(program.LogCount("Web interface refused "), row.lines);
  }
  EXPECT_EQ(program.LogCount("Web interface refused 3 connections (not an allowed client: 3)"), 1);
  web.Stop();
  EXPECT_EQ(program.LogCount("Web interface stopped"), 1);
}

// A site's HTTPS files that are missing or not PEM cost HTTPS only, with one line saying why.
TEST(WebInterfaceTest, BadHttpsFilesLeaveHttpServing) {
  const struct {
    const char* name;
    bool write;
    const char* line;
  } rows[] = {
      {"missing files", false,
       "Web interface: no HTTPS, the certificate station.pem or the key station.key cannot be read"},
      {"not PEM", true,
       "Web interface (https) cannot start on 127.0.0.1:0: the library refused the certificate or key"},
  };
  // Without the files, reading fails and gives the first line. Files that hold non-PEM text are
  // read but refused by the TLS library at start. Either way Start succeeds, HttpsPort is 0 and
  // HTTP still answers 200.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramFolder program;
    if (row.write) {
      program.folder.Write("station.pem", "not a certificate");
      program.folder.Write("station.key", "not a key");
    }
    remote::RemoteSettings settings;
    settings.httpPort = 0;
    settings.httpsPort = 0;
    settings.httpsCertificate = "station.pem";
    settings.httpsKey = "station.key";
    WebInterface web;
    ASSERT_TRUE(web.Start(settings));
    EXPECT_EQ(program.LogCount(row.line), 1);
    EXPECT_EQ(web.HttpsPort(), 0);
    // Requests are answered from the published snapshot, so one is published before the request.
    web.Publish(SampleSnapshot(), 0.0);
    EXPECT_EQ(Exchange(web.HttpPort(), Get("/")).rfind("HTTP/1.1 200", 0), 0u);
  }
}

TEST(WebInterfaceTest, HttpNoTurnsItOff) {
  ProgramFolder program;
  remote::RemoteSettings settings;
  // With http false, Start returns false, logs no "Web interface" line and leaves no services to
  // announce.
  settings.http = false;
  settings.httpPort = 0;
  WebInterface web;
  EXPECT_FALSE(web.Start(settings));
  EXPECT_EQ(program.LogCount("Web interface"), 0);
  EXPECT_TRUE(web.Services("KX-24,Kx24UDCvt,0,2.12").empty());
}

TEST(WebInterfaceTest, AnnouncesHttpAndLxiServices) {
  ProgramFolder program;
  remote::RemoteSettings settings;
  settings.httpPort = 0;
  WebInterface web;
  ASSERT_TRUE(web.Start(settings));
  // Both services announce the HTTP port. In the LXI record txtvers=1 must come first, and the
  // fourth entry is the serial number.
  const std::vector<remote::DnsSdService> services = web.Services("KX-24,Kx24UDCvt,0,2.12");
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].type, "_http._tcp");
  EXPECT_EQ(services[0].txt, (std::vector<std::string>{"txtvers=1", "path=/"}));
  EXPECT_EQ(services[1].type, "_lxi._tcp");
  EXPECT_EQ(services[1].txt.front(), "txtvers=1") << "txtvers first";
  EXPECT_EQ(services[1].txt[3], "SerialNumber=0");
  for (const auto& service : services) EXPECT_EQ(service.port, web.HttpPort());
}

}  // namespace
}  // namespace kx24::web

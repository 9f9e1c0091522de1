// Scrapes one URL path as fast as it answers, over keep-alive connections, and prints the
// requests per second: the same client for the station and for the bare anchor server.
// Usage: http_scrape_rate PORT PATH SECONDS CONNECTIONS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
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

// One response: headers to the blank line, then Content-Length bytes. False when the peer closed.
bool ReadResponse(int fd, std::string& pending) {
  char buffer[65536];
  size_t end = 0;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
  const size_t field = pending.find("Content-Length: ");
  const size_t length = field < end ? std::strtoul(pending.c_str() + field + 16, nullptr, 10) : 0;
  const size_t total = end + 4 + length;
  while (pending.size() < total) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
  pending.erase(0, total);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: http_scrape_rate PORT PATH SECONDS CONNECTIONS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: bench\r\n\r\n";
  const auto seconds = std::chrono::duration<double>(std::atof(argv[3]));
  const int connections = std::atoi(argv[4]);
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  const auto end = std::chrono::steady_clock::now() + seconds;
  std::vector<std::thread> clients;
  clients.reserve(static_cast<size_t>(connections));
  for (int i = 0; i < connections; ++i)
    clients.emplace_back([&] {
      int fd = Connect(port);
      std::string pending;
      while (fd >= 0 && std::chrono::steady_clock::now() < end) {
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
            !ReadResponse(fd, pending)) {
          close(fd);  // the server ended the keep-alive: a new connection, as a scraper would
          fd = Connect(port);
          pending.clear();
          continue;
        }
        ++done;
      }
      if (fd < 0) failed = true;
      if (fd >= 0) close(fd);
    });
  for (std::thread& client : clients) client.join();
  std::printf("%.0f\n", static_cast<double>(done.load()) / seconds.count());
  return failed ? 1 : 0;
}

// The anchor of the web benchmark: a bare libmicrohttpd server in the same mode as the station's
// (its own epoll thread), answering every request with a fixed text of the given size, so that
// the station's /metrics rate can be read against what the library alone gives on this machine.
// Usage: bare_http_server PORT BYTES   (runs until SIGTERM)
#include <microhttpd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gText;

enum MHD_Result Answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                       size_t*, void**) {
  MHD_Response* response =
      MHD_create_response_from_buffer(gText.size(), const_cast<char*>(gText.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; version=0.0.4; charset=utf-8");
  const enum MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_http_server PORT BYTES\n");
    return 2;
  }
  gText.assign(static_cast<size_t>(std::atol(argv[2])), 'x');
  MHD_Daemon* daemon =
      MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, static_cast<uint16_t>(std::atoi(argv[1])), nullptr,
                       nullptr, &Answer, nullptr, MHD_OPTION_END);
  if (daemon == nullptr) return 1;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  int signal = 0;
  sigwait(&stop, &signal);
  MHD_stop_daemon(daemon);
  return 0;
}

// VXI-11 calls from the network: any bytes, as any number of clients send them, with time moving
// on between calls so that waiting reads and locks run out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/rpc_record.h"
#include "remote/vxi11_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx24::remote;
  ExclusiveLock lock;
  ClientIds ids;
  bool busy = false;
  Vxi11Environment environment;
  environment.lock = &lock;
  environment.ids = &ids;
  environment.busy = [&busy] { return busy; };
  environment.mayAddClient = [](const std::string&) { return true; };
  Vxi11Service service(environment);
  service.SetAbortPort(1);
  // Each chunk: one byte of control (connection, busy, close), then a stream of records.
  std::string streams[4];
  int64_t now = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t control = data[at++];
    const int connection = control & 3;
    // Connection 3 is an abort channel connection; the others are core connections.
    const Vxi11Channel channel = connection == 3 ? Vxi11Channel::Abort : Vxi11Channel::Core;
    busy = (control & 4) != 0;
    const size_t length = std::min<size_t>(size - at, 1 + (control >> 3) * 8);
    streams[connection].append(reinterpret_cast<const char*>(data + at), length);
    at += length;
    std::string record;
    rpc::Take take;
    while ((take = rpc::TakeRecord(streams[connection], record)) == rpc::Take::Record)
      service.Handle(connection, channel, connection == 2 ? "192.0.2.10:2" : "192.0.2.9:1", record, now);
    if (service.TakeMustClose(connection)) {
      streams[connection].clear();
      service.Closed(connection);
    }
    if (take == rpc::Take::Broken) {
      streams[connection].clear();
      service.Closed(connection);
    }
    now += control;
    service.Poll(now);
    if (control == 0xFF) service.Closed(connection);
  }
  return 0;
}

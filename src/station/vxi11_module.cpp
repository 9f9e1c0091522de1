// The VXI-11 module's entry point: the transport over the RPC library, built on the program's
// own copy of the core.
#include "station/vxi11_server.h"

extern "C" Vxi11Transport* Kx24CreateVxi11Transport(kx24::remote::Vxi11Environment* environment) {
  return new Vxi11Server(std::move(*environment));
}

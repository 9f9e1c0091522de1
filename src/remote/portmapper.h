#pragma once
// Registration of an RPC program with the system's portmapper (rpcbind), so that clients that
// know only the host find the port. The program never runs a portmapper of its own.
#include <cstdint>
#include <string>

namespace kx24::remote {

inline constexpr int kPortmapperPort = 111;

// Registers program/version over TCP at port; false with the reason when no portmapper answers on
// this host, another program that still listens holds the registration, or the portmapper
// refuses. Waits at most about a second for an absent one.
bool RegisterWithPortmapper(uint32_t program, uint32_t version, int port, std::string& problem);
// Removes the registration while it still names port.
void UnregisterFromPortmapper(uint32_t program, uint32_t version, int port);

}  // namespace kx24::remote

#pragma once
// Which clients remote control lets in: the AllowedClients list of Kx24Remote.opt, parsed once
// into addresses and networks ("192.0.2.7", "192.0.2.0/24", "2001:db8::/32"). Every transport
// asks the same list. An IPv4 address that reaches an IPv6 socket as "::ffff:192.0.2.7" is
// matched as the IPv4 address it is, and an entry written that way stands for the IPv4 one.
//
// A malformed entry lets nobody in: it is left out and reported, the well-formed ones still
// hold, and a list whose every entry is malformed admits no client at all. Only a list with no
// entries at all admits any client that reaches the address, so that a typo never opens the
// station to everyone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kx24::remote {

class AllowedClients {
 public:
  struct Refusal {
    std::string entry;
    std::string reason;
  };

  AllowedClients() = default;
  // The entries as written, blanks around each ignored, empty ones skipped.
  explicit AllowedClients(const std::vector<std::string>& entries);
  // From the comma-separated text of the settings file.
  static AllowedClients FromText(const std::string& text);

  bool Allows(const std::string& address) const;
  // No entries: every client that reaches the address is let in.
  bool Empty() const { return entries_.empty(); }
  const std::vector<std::string>& Entries() const { return entries_; }
  const std::vector<Refusal>& Refused() const { return refused_; }
  // The comma-separated text for the settings file (malformed entries kept, so that the
  // operator's typo can be seen and corrected).
  std::string Text() const;

 private:
  struct Network {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // an IPv4 network uses the first 4
    int prefix = 0;                   // leading bits that must match
  };
  static bool Parse(const std::string& entry, Network& network, std::string& reason);
  static bool Matches(const Network& network, const Network& address);

  std::vector<std::string> entries_;
  std::vector<Network> networks_;
  std::vector<Refusal> refused_;
};

}  // namespace kx24::remote

/*
 * Parses allow-list entries into bit-prefix networks and tests peer addresses against them. The
 * constructor trims each entry, keeps every non-empty one as written for Text, and files it into
 * networks_ or refused_ through Parse; Allows runs the peer address through the same Parse and
 * compares it bit by bit with each network. Parse folds IPv4-mapped IPv6 forms to plain IPv4, so a
 * mapped peer and an IPv4 entry meet in one family.
 */
#include "remote/allowed_clients.h"

#include <arpa/inet.h>

#include <cstring>

namespace kx24::remote {
namespace {

constexpr int kV4Bits = 32;
constexpr int kV6Bits = 128;
// An IPv4-mapped IPv6 address carries the IPv4 address in its last 32 bits.
constexpr int kMappedPrefixBits = kV6Bits - kV4Bits;
// 96 bits are 12 bytes: the IPv4 part of a mapped address starts at byte 12.
constexpr size_t kMappedOffset = 12;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // For "  a b\t" the result runs from 'a' to 'b'; inner blanks stay.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A prefix length: decimal digits only (no sign, no blanks), at most the address's bits.
bool ParsePrefix(const std::string& text, int bits, int& prefix) {
  // Three digits are enough for 128, and the cap keeps value far from overflow.
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > bits) return false;
  prefix = value;
  return true;
}

bool BitSet(const std::array<uint8_t, 16>& bytes, int bit) {
  // Bits count from the most significant bit of byte 0: bit 9 is byte 1, mask 0x40.
  return (bytes[static_cast<size_t>(bit / 8)] >> (7 - bit % 8) & 1) != 0;
}

}  // namespace

AllowedClients::AllowedClients(const std::vector<std::string>& entries) {
  for (const std::string& written : entries) {
    const std::string entry = Trim(written);
    if (entry.empty()) continue;
    entries_.push_back(entry);
    Network network;
    std::string reason;
    if (Parse(entry, network, reason))
      networks_.push_back(network);
    else
      refused_.push_back({entry, reason});
  }
}

AllowedClients AllowedClients::FromText(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // An empty text or a stray comma gives empty pieces, which the constructor skips: "a,,b,"
    // yields a and b.
    entries.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return AllowedClients(entries);
}

std::string AllowedClients::Text() const {
  std::string text;
  for (const std::string& entry : entries_) text += (text.empty() ? "" : ",") + entry;
  return text;
}

bool AllowedClients::Allows(const std::string& address) const {
  // Only a list with no entries admits everyone; a list of refused entries alone falls through and
  // matches nothing.
  if (entries_.empty()) return true;
  // A peer's address carries no prefix; a zone ("fe80::1%eth0") does not change who it is.
  const std::string bare = address.substr(0, address.find('%'));
  Network client;
  std::string reason;
  // A peer written with a prefix is refused; otherwise Parse gives it the full length, 32 or 128,
  // so every bit is compared.
  if (bare.find('/') != std::string::npos || !Parse(bare, client, reason)) return false;
  for (const Network& network : networks_)
    if (Matches(network, client)) return true;
  return false;
}

bool AllowedClients::Parse(const std::string& entry, Network& network, std::string& reason) {
  const size_t slash = entry.find('/');
  const std::string address = entry.substr(0, slash);
  network = Network{};
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    std::memcpy(network.bytes.data(), &v4, sizeof v4);
    network.prefix = kV4Bits;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    std::memcpy(network.bytes.data(), &v6, sizeof v6);
    network.v6 = true;
    network.prefix = kV6Bits;
  } else {
    reason = "not a numeric IPv4 or IPv6 address";
    return false;
  }
  if (slash != std::string::npos &&
      !ParsePrefix(entry.substr(slash + 1), network.v6 ? kV6Bits : kV4Bits, network.prefix)) {
    reason = std::string("the prefix length is not a whole number from 0 to ") + (network.v6 ? "128" : "32");
    return false;
  }
  if (network.v6 && IN6_IS_ADDR_V4MAPPED(&v6) && network.prefix >= kMappedPrefixBits) {
    std::array<uint8_t, 16> mapped{};
    std::memcpy(mapped.data(), network.bytes.data() + kMappedOffset, 4);
    network.bytes = mapped;
    network.v6 = false;
    network.prefix -= kMappedPrefixBits;
  }
  const int bits = network.v6 ? kV6Bits : kV4Bits;
  for (int bit = network.prefix; bit < bits; ++bit) {
    if (BitSet(network.bytes, bit)) {
      // "192.0.2.7/24" may mean the one address or the whole network: neither is guessed.
      reason = "the address has bits set past the prefix length";
      return false;
    }
  }
  return true;
}

bool AllowedClients::Matches(const Network& network, const Network& address) {
  // Families never cross; a prefix of 0 matches every address of its family.
  if (network.v6 != address.v6) return false;
  for (int bit = 0; bit < network.prefix; ++bit)
    if (BitSet(network.bytes, bit) != BitSet(address.bytes, bit)) return false;
  return true;
}

}  // namespace kx24::remote

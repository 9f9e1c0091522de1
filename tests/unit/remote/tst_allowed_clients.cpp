// The AllowedClients list of Kx24Remote.opt: addresses and networks of both families, IPv4 seen
// through an IPv6 socket, and what a malformed entry does (it never opens the station).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/allowed_clients.h"
#include "remote/remote_settings.h"
#include "test_support/program_folder.h"

using kx24::remote::AllowedClients;

namespace {

struct Case {
  const char* name;
  const char* list;     // as written in the settings file
  const char* address;  // the peer's address as the socket reports it
  bool allowed;
};

// Each row one list and one peer; the rows that differ by one address or bit sit together.
const Case kCases[] = {
    {"empty list admits anyone", "", "198.51.100.1", true},
    {"blank list admits anyone", " , ,", "198.51.100.1", true},
    {"single address", "192.0.2.7", "192.0.2.7", true},
    {"single address, other peer", "192.0.2.7", "192.0.2.8", false},
    {"blanks around entries", " 127.0.0.1 ,  192.0.2.7 ", "192.0.2.7", true},
    {"v4 network, first", "192.0.2.0/24", "192.0.2.0", true},
    {"v4 network, last", "192.0.2.0/24", "192.0.2.255", true},
    {"v4 network, just outside", "192.0.2.0/24", "192.0.3.0", false},
    {"v4 /31 boundary", "192.0.2.6/31", "192.0.2.7", true},
    {"v4 /31 outside", "192.0.2.6/31", "192.0.2.8", false},
    {"v4 /32", "192.0.2.7/32", "192.0.2.7", true},
    {"v4 /0 is everyone on v4", "0.0.0.0/0", "203.0.113.9", true},
    {"v4 /0 is not v6", "0.0.0.0/0", "2001:db8::1", false},
    {"v6 address", "2001:db8::1", "2001:db8::1", true},
    {"v6 address, other form", "2001:0db8:0:0::1", "2001:db8::1", true},
    {"v6 address, other peer", "2001:db8::1", "2001:db8::2", false},
    {"v6 network", "2001:db8::/32", "2001:db8:ffff::5", true},
    {"v6 network, outside", "2001:db8::/32", "2001:db9::5", false},
    {"v6 /127", "2001:db8::/127", "2001:db8::1", true},
    {"v6 /127 outside", "2001:db8::/127", "2001:db8::2", false},
    {"v6 network is not v4", "::/0", "192.0.2.7", false},
    {"v6 loopback", "::1", "::1", true},
    {"mapped peer matches v4 address", "192.0.2.7", "::ffff:192.0.2.7", true},
    {"mapped peer matches v4 network", "192.0.2.0/24", "::ffff:192.0.2.200", true},
    {"mapped peer outside v4 network", "192.0.2.0/24", "::ffff:192.0.3.1", false},
    {"mapped entry is the v4 address", "::ffff:192.0.2.7", "192.0.2.7", true},
    {"mapped entry network", "::ffff:192.0.2.0/120", "192.0.2.99", true},
    {"mapped entry network, outside", "::ffff:192.0.2.0/120", "192.0.3.99", false},
    {"mapped entry, mapped peer", "::ffff:192.0.2.7", "::ffff:192.0.2.7", true},
    {"zone of a link-local peer", "fe80::/10", "fe80::1%eth0", true},
    {"peer that is no address", "192.0.2.7", "localhost", false},
    {"peer with a prefix", "192.0.2.0/24", "192.0.2.1/24", false},
    {"any of several", "10.0.0.1,192.0.2.0/24,2001:db8::/32", "2001:db8::9", true},
    // A typo beside good entries: the good ones still hold, the typo admits nobody.
    {"typo beside good entry, good peer", "192.0.2.7,192.0.2.300", "192.0.2.7", true},
    {"typo beside good entry, other peer", "192.0.2.7,192.0.2.300", "198.51.100.1", false},
    // Lists of typos only: closed, never open to all.
    {"octet over 255", "192.0.2.300", "192.0.2.44", false},
    {"three octets", "192.0.2", "192.0.2.0", false},
    {"leading zero octet", "192.0.02.7", "192.0.2.7", false},
    {"host name", "station.example", "192.0.2.7", false},
    {"prefix too long v4", "192.0.2.0/33", "192.0.2.1", false},
    {"prefix too long v6", "2001:db8::/129", "2001:db8::1", false},
    {"prefix empty", "192.0.2.0/", "192.0.2.1", false},
    {"prefix signed", "192.0.2.0/+24", "192.0.2.1", false},
    {"prefix not a number", "192.0.2.0/2x", "192.0.2.1", false},
    {"two prefixes", "192.0.2.0/24/8", "192.0.2.1", false},
    {"host bits past prefix", "192.0.2.7/24", "192.0.2.7", false},
    {"v6 host bits past prefix", "2001:db8::1/32", "2001:db8::1", false},
    {"wildcard star", "*", "192.0.2.7", false},
    {"blank inside entry", "192.0.2.0 /24", "192.0.2.1", false},
};

TEST(AllowedClients, EntriesAgainstAddresses) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AllowedClients::FromText(c.list).Allows(c.address), c.allowed)
        << "list '" << c.list << "', peer " << c.address;
  }
}

TEST(AllowedClients, MalformedEntriesAreNamedAndKeptForTheFile) {
  const AllowedClients list = AllowedClients::FromText(" 192.0.2.0/24 ,192.0.2.300, 2001:db8::1/32,,");
  ASSERT_EQ(list.Refused().size(), 2u);
  EXPECT_EQ(list.Refused()[0].entry, "192.0.2.300");
  EXPECT_EQ(list.Refused()[1].entry, "2001:db8::1/32");
  EXPECT_FALSE(list.Empty()) << "a list with entries is never open to all";
  // Written back as the operator wrote it, so that the typo can be found and corrected.
  EXPECT_EQ(list.Text(), "192.0.2.0/24,192.0.2.300,2001:db8::1/32");
}

// The settings reader refuses each malformed entry with a line in the log at start-up.
TEST(AllowedClients, SettingsFileLogsEachMalformedEntry) {
  ProgramFolder program;
  program.folder.MakeFolder("SYSTEM/OPTIONS");
  program.folder.Write("SYSTEM/OPTIONS/Kx24Remote.opt",
                       "[REMOTE]\r\nEnabled=YES\r\nAllowedClients=192.0.2.0/24,192.0.2.0/33,localhost\r\n");
  const kx24::remote::RemoteSettings settings = kx24::remote::ReadRemoteSettings();
  EXPECT_TRUE(kx24::remote::ClientAllowed(settings, "192.0.2.9"));
  EXPECT_FALSE(kx24::remote::ClientAllowed(settings, "127.0.0.1"));
  EXPECT_EQ(program.LogCount("AllowedClients entry '192.0.2.0/33' refused"), 1) << program.Log();
  EXPECT_EQ(program.LogCount("AllowedClients entry 'localhost' refused"), 1) << program.Log();
  EXPECT_EQ(program.LogCount("AllowedClients entry"), 2);
}

}  // namespace

// What the DNS-SD announcement says and where it is made; the announcement itself is tested end to
// end against a real Avahi daemon.
#include <gtest/gtest.h>

#include "remote/dns_sd.h"
#include "remote/scpi_commands.h"

namespace kx24::remote {
namespace {

TEST(DnsSdTest, LxiTxtRecordsFromTheIdentity) {
  EXPECT_EQ(LxiTxtRecords(kIdentity),
            (std::vector<std::string>{"txtvers=1", "Manufacturer=KX-24", "Model=Kx24UDCvt", "SerialNumber=0",
                                      "FirmwareVersion=2.12"}));
  // A short identity leaves the missing fields empty rather than shifting them.
  EXPECT_EQ(LxiTxtRecords("A,B"), (std::vector<std::string>{"txtvers=1", "Manufacturer=A", "Model=B",
                                                            "SerialNumber=", "FirmwareVersion="}));
}

TEST(DnsSdTest, TheServiceNameFitsOneLabel) {
  EXPECT_EQ(ServiceName("Kx24UDCvt", "st"), "Kx24UDCvt on st");
  const std::string host63(63, 'h');
  EXPECT_EQ(ServiceName("Kx24UDCvt", host63), "Kx24UDCvt on " + std::string(50, 'h'));
  // Cut before a two-byte character that would straddle the 63rd byte, not inside it.
  const std::string accented = std::string(49, 'h') + "\xC3\xA9" + "x";
  EXPECT_EQ(ServiceName("Kx24UDCvt", accented), "Kx24UDCvt on " + std::string(49, 'h'));
  EXPECT_EQ(ServiceName("Kx24UDCvt", std::string(48, 'h') + "\xC3\xA9").size(), 63U);
}

TEST(DnsSdTest, NothingIsAnnouncedForLoopback) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true},          {"0.0.0.0", false},
      {"::", false},       {"192.0.2.1", false}, {"2001:db8::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LoopbackOnly(c.address), c.loopback) << c.address;
}

}  // namespace
}  // namespace kx24::remote

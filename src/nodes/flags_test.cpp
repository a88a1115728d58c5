// Flags fields as lists write them: every internet flag form, user flags in both forms, and
// the malformed flags that must be reported instead of guessed at.
#include "nodes/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/endpoints.h"

namespace vostrand {
namespace {

/// The endpoints of an entry with these fields, as "binkp host:port" texts.
std::vector<std::string> endpointsOf(const std::string& flags, const std::string& name = "BBS",
                                     const std::string& phone = "-Unpublished-") {
  Entry e;
  e.name = name;
  e.phone = phone;
  e.flags = flags;
  NodeDetails d;
  d.read(e);
  std::vector<std::string> out;
  for (const Endpoint& ep : d.endpoints) {
    std::string s;
    appendEndpoint(s, ep);
    out.push_back(s);
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(Endpoints, EachFormOfTheInternetFlags) {
  const struct {
    const char* flags;
    Texts endpoints;
  } cases[] = {
      // INA is the default address; each protocol has its default port.
      {"CM,IBN,IFC,ITN,IVM,IFT,INA:bbs.example.org",
       {"binkp bbs.example.org:24554", "ifcico bbs.example.org:60179", "telnet bbs.example.org:23",
        "vmodem bbs.example.org:3141", "ftp bbs.example.org:21"}},
      // A port-only value keeps INA's address.
      {"INA:bbs.example.org,IBN:24555", {"binkp bbs.example.org:24555"}},
      // A flag's own address wins over INA; host and port together.
      {"IBN:own.example.org:24556,INA:bbs.example.org", {"binkp own.example.org:24556"}},
      {"ITN:1.2.3.4", {"telnet 1.2.3.4:23"}},
      {"IBN:[2001:db8::1]", {"binkp [2001:db8::1]:24554"}},
      {"IBN:[2001:db8::1]:24555", {"binkp [2001:db8::1]:24555"}},
      {"INA:[2001:db8::2],IBN", {"binkp [2001:db8::2]:24554"}},
      // Every INA for a flag without an address, in the list's order, duplicates once.
      {"IBN,INA:a.example,INA:b.example,INA:a.example",
       {"binkp a.example:24554", "binkp b.example:24554"}},
      {"IBN,IBN:24555,INA:a.example", {"binkp a.example:24554", "binkp a.example:24555"}},
      // Flag names in small letters are the same flags.
      {"ibn,ina:a.example", {"binkp a.example:24554"}},
      // Internet flags count among user flags too, in the old comma-less form as well.
      {"CM,U,IBN:user.example", {"binkp user.example:24554"}},
      {"XA,UIBN:old.example", {"binkp old.example:24554"}},
      // INA alone announces no protocol.
      {"CM,INA:bbs.example.org", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(endpointsOf(c.flags), c.endpoints) << c.flags;
}

TEST(Endpoints, SystemNameThenPhoneWhenNoFlagHasAnAddress) {
  EXPECT_EQ(endpointsOf("IBN", "bbs.example.org"), Texts{"binkp bbs.example.org:24554"});
  EXPECT_EQ(endpointsOf("IBN", "10.1.2.3"), Texts{"binkp 10.1.2.3:24554"});
  // A name with an underscore, or without a dot, is a name and not a host.
  EXPECT_EQ(endpointsOf("IBN", "My_BBS.example"), Texts{});
  EXPECT_EQ(endpointsOf("IBN", "Fido"), Texts{});
  EXPECT_EQ(endpointsOf("IBN", "-.sOUNDGARDEn.-"), Texts{});  // a real system name
  // The phone spells an IPv4 address: 000-a-b-c-d, leading zeros dropped.
  EXPECT_EQ(endpointsOf("IBN,ITN", "Fido", "000-192-168-001-010"),
            (Texts{"binkp 192.168.1.10:24554", "telnet 192.168.1.10:23"}));
  // The placeholder of coordinators and other numbers spell none.
  EXPECT_EQ(endpointsOf("IBN", "Fido", "000-000-0000"), Texts{});
  EXPECT_EQ(endpointsOf("IBN", "Fido", "000-1-2-3-256"), Texts{});
  EXPECT_EQ(endpointsOf("IBN", "Fido", "7-095-555-1212"), Texts{});
  // INA comes before both.
  EXPECT_EQ(endpointsOf("IBN,INA:ina.example", "name.example", "000-1-2-3-4"),
            Texts{"binkp ina.example:24554"});
}

TEST(Flags, MalformedFlagsAreReportedAndGiveNoEndpoint) {
  const struct {
    const char* flag;
    const char* why;
  } cases[] = {
      {"INA", "INA needs an address"},
      {"INA:", "INA needs an address"},
      {"INA:bbs.example.com:IBN", "INA takes an address without anything after it"},
      {"INA:hub.example.net:24556", "INA takes an address without anything after it"},
      {"IBN:host.example:0", "the port is not 1 to 65535"},
      {"IBN:65536", "the port is not 1 to 65535"},
      {"IBN:host.example:", "nothing after the colon"},
      {"IBN:", "nothing after the colon"},
      {"IBN:a.example:1:2", "more than an address and a port"},
      {"IBN:2001:db8::1", "an IPv6 address must stand in brackets"},
      {"IBN:[2001:db8::1", "an IPv6 address lacks its ]"},
      {"IBN:[2001:db8::1]24554", "something follows the IPv6 address"},
      {"IBN:[not:an:address]", "not an IPv6 address"},
      {"ITN:1.2.3.400", "not an IPv4 address"},
      {"IFC:bad_host.example", "a character that no host name holds"},
      {"IBN:a..example", "an empty label in a host name"},
      {"IBN:-a.example", "a label of a host name begins or ends with a hyphen"},
      {"IBN:a-.example", "a label of a host name begins or ends with a hyphen"},
      {"INO4:1", "INO4 takes no value"},
  };
  for (const auto& c : cases) {
    FlagSet f;
    const std::string field = std::string("CM,") + c.flag + ",INA:fallback.example";
    parseFlags(field, f);
    ASSERT_EQ(f.problems.size(), 1u) << c.flag;
    EXPECT_EQ(f.problems[0].flag, c.flag);
    EXPECT_STREQ(f.problems[0].why, c.why) << c.flag;
    // The malformed flag stands in the flags all the same, as written.
    EXPECT_EQ(f.flags[1].text, c.flag);
  }
  // A protocol flag that is malformed gives no endpoint, even with an INA beside it.
  EXPECT_EQ(endpointsOf("IBN:host.example:0,INA:a.example"), Texts{});
  // A malformed INA leaves the protocol to the system name or phone.
  EXPECT_EQ(endpointsOf("INA:a.example:24556,IBN", "b.example"), Texts{"binkp b.example:24554"});
}

TEST(Flags, UserFlagsAndValues) {
  FlagSet f;
  parseFlags("CM,XA,V34,,IBN:24555,INO4,U,ENC,NC,ZT:886642e222", f);
  ASSERT_EQ(f.flags.size(), 8u);  // the empty flag and the U itself are no flags
  EXPECT_TRUE(f.ino4);
  EXPECT_FALSE(f.flags[3].user);  // IBN
  EXPECT_EQ(f.flags[3].name, "IBN");
  EXPECT_EQ(f.flags[3].value, "24555");
  EXPECT_TRUE(f.flags[5].user);  // ENC
  EXPECT_EQ(f.flags[7].name, "ZT");
  EXPECT_EQ(f.flags[7].value, "886642e222");
  EXPECT_TRUE(f.flags[7].hasValue && f.flags[7].user);

  // The old form: the first user flag right after the U, and the ones after it.
  parseFlags("CM,UNEC,REC", f);
  ASSERT_EQ(f.flags.size(), 3u);
  EXPECT_EQ(f.flags[1].text, "NEC");
  EXPECT_TRUE(f.flags[1].user);
  EXPECT_TRUE(f.flags[2].user);
  EXPECT_EQ(f.flags[2].text, "REC");
}

TEST(Flags, InternetFlagsOnlyKeepsNoOtherFlag) {
  FlagSet f;
  parseFlags("CM,XA,IBN,INA:a.example,INO4,U,ENC", f, false);
  EXPECT_TRUE(f.flags.empty());
  EXPECT_EQ(f.internet.size(), 2u);
  EXPECT_TRUE(f.ino4);
  parseFlags("CM,XA,V34", f, false);
  EXPECT_TRUE(f.internet.empty());
}

}  // namespace
}  // namespace vostrand

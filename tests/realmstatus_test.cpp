// The realm status document.
#include "realmstatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavir::test {
namespace {

TEST(DecodeRealmStatus, ReadsOnlineAndPlayers) {
  struct Case {
    const char* body;
    bool online;
    int64_t players;
  };
  const Case cases[] = {
      {R"({"online": true, "players": 42})", true, 42},
      {R"({"Online": false, "PLAYERS": 0})", false, 0},
      {R"({"online": true, "players": -3})", true, -3},
      {R"({"online": true, "uptime": {"days": [1, 2]}, "players": 1} extra)", true, 1},
      {R"({"online": null, "players": null})", false, 0},
      {"{}", false, 0},
      {"null", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RealmStatus s;
    std::string err;
    ASSERT_TRUE(decodeRealmStatus(c.body, &s, &err)) << err;
    EXPECT_EQ(s.Online, c.online);
    EXPECT_EQ(s.Players, c.players);
  }
}

TEST(DecodeRealmStatus, FailsOnWrongTypes) {
  for (const char* body : {R"({"online": "true"})", R"({"online": 1})", R"({"players": "5"})",
                           R"({"players": 2.5})", R"({"players": true})", "[]", "", "{"}) {
    SCOPED_TRACE(body);
    RealmStatus s;
    std::string err;
    EXPECT_FALSE(decodeRealmStatus(body, &s, &err));
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
}  // namespace tavir::test

// Decoding of the manifest, and the JSON rules every document shares.
#include "manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tavir::test {
namespace {

Manifest decodeOk(std::string_view body) {
  Manifest m;
  std::string err;
  EXPECT_TRUE(decodeManifest(body, &m, &err)) << err;
  return m;
}

TEST(DecodeManifest, ReadsEveryField) {
  Manifest m = decodeOk(R"({
    "realm": "logon.example.net",
    "files": [
      {"name": "Patch A", "dest": "Data/patch-A.MPQ", "url": "http://h/a",
       "sha1": "0123456789abcdef0123456789abcdef01234567", "size": 1234},
      {"name": "Ünïcode ✓", "dest": "Data/b", "url": "https://h/b", "sha1": "", "size": 0}
    ]})");
  EXPECT_EQ(m.Realm, "logon.example.net");
  ASSERT_EQ(m.Files.size(), 2u);
  EXPECT_EQ(m.Files[0].Name, "Patch A");
  EXPECT_EQ(m.Files[0].Dest, "Data/patch-A.MPQ");
  EXPECT_EQ(m.Files[0].URL, "http://h/a");
  EXPECT_EQ(m.Files[0].SHA1, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(m.Files[0].Size, 1234);
  EXPECT_EQ(m.Files[1].Name, "Ünïcode ✓");
  EXPECT_EQ(m.Files[1].Dest, "Data/b");
}

TEST(DecodeManifest, KeysMatchInAnyLetterCase) {
  Manifest m = decodeOk(
      R"({"Realm": "r", "FILES": [{"NAME": "n", "Dest": "d", "uRl": "u", "Sha1": "s", "SIZE": 7}]})");
  EXPECT_EQ(m.Realm, "r");
  ASSERT_EQ(m.Files.size(), 1u);
  EXPECT_EQ(m.Files[0].Name, "n");
  EXPECT_EQ(m.Files[0].Dest, "d");
  EXPECT_EQ(m.Files[0].URL, "u");
  EXPECT_EQ(m.Files[0].SHA1, "s");
  EXPECT_EQ(m.Files[0].Size, 7);
}

TEST(DecodeManifest, UnknownKeysAreSkippedWhateverTheyHold) {
  Manifest m = decodeOk(R"({
    "version": 3,
    "extra": {"files": [1, 2, {"realm": ["x"]}], "deep": [[[{"a": {"b": [null, true]}}]]]},
    "realm": "r",
    "list": [[], {}, "files", 1.5e300],
    "files": [{"name": "n", "mirrors": [{"url": 5}], "meta": {"size": "big"}, "size": 9}],
    "trailer": null
  })");
  EXPECT_EQ(m.Realm, "r");
  ASSERT_EQ(m.Files.size(), 1u);
  EXPECT_EQ(m.Files[0].Name, "n");
  EXPECT_EQ(m.Files[0].Size, 9);
}

TEST(DecodeManifest, DeeplyNestedUnknownValueIsSkipped) {
  const size_t depth = 200000;
  std::string body = R"({"realm": "r", "junk": )";
  for (size_t i = 0; i < depth; ++i) body += i % 2 ? "{\"k\":" : "[";
  body += "null";
  for (size_t i = depth; i-- > 0;) body += i % 2 ? "}" : "]";
  body += R"(, "files": [{"name": "n"}]})";
  Manifest m = decodeOk(body);
  EXPECT_EQ(m.Realm, "r");
  ASSERT_EQ(m.Files.size(), 1u);
  EXPECT_EQ(m.Files[0].Name, "n");
}

TEST(DecodeManifest, MissingAndNullLeaveFieldsEmpty) {
  struct Case {
    const char* body;
    size_t files;
  };
  const Case cases[] = {
      {"{}", 0},
      {"null", 0},
      {" \n null \n", 0},
      {R"({"realm": null, "files": null})", 0},
      {R"({"files": []})", 0},
      {R"({"files": [null]})", 1},
      {R"({"files": [{}]})", 1},
      {R"({"files": [{"name": null, "dest": null, "url": null, "sha1": null, "size": null}]})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Manifest m = decodeOk(c.body);
    EXPECT_EQ(m.Realm, "");
    ASSERT_EQ(m.Files.size(), c.files);
    for (const FileEntry& e : m.Files) {
      EXPECT_EQ(e.Name, "");
      EXPECT_EQ(e.Dest, "");
      EXPECT_EQ(e.URL, "");
      EXPECT_EQ(e.SHA1, "");
      EXPECT_EQ(e.Size, 0);
    }
  }
}

TEST(DecodeManifest, NullEntryKeepsItsPlaceInTheList) {
  Manifest m = decodeOk(R"({"files": [{"name": "a"}, null, {"name": "c"}]})");
  ASSERT_EQ(m.Files.size(), 3u);
  EXPECT_EQ(m.Files[0].Name, "a");
  EXPECT_EQ(m.Files[1].Name, "");
  EXPECT_EQ(m.Files[2].Name, "c");
}

TEST(DecodeManifest, SizeTakesTheWholeSigned64BitRange) {
  struct Case {
    const char* size;
    int64_t expected;
  };
  const Case cases[] = {
      {"-5", -5},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Manifest m = decodeOk(std::string(R"({"files": [{"size": )") + c.size + "}]}");
    ASSERT_EQ(m.Files.size(), 1u);
    EXPECT_EQ(m.Files[0].Size, c.expected);
  }
}

TEST(DecodeManifest, ReadsOnlyTheFirstValue) {
  for (const char* body : {R"({"realm": "r"} trailing garbage {)", R"({"realm": "r"}{"realm": "s"})",
                           "{\"realm\": \"r\"}\n\x01\xff", R"({"realm": "r"}])"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(decodeOk(body).Realm, "r");
  }
}

TEST(DecodeManifest, FailsOnMalformedOrMistypedDocument) {
  const char* const cases[] = {
      // Not a document.
      "",
      " \t\r\n",
      R"({"realm": "r")",
      R"({"realm": "r", "files": [{"name": "n"})",
      R"({"realm": })",
      "nul",
      "{realm: 1}",
      // A top level that is not an object.
      "[]",
      R"([{"realm": "r"}])",
      R"("text")",
      "5",
      "true",
      "false",
      // Values of the wrong type.
      R"({"files": [{"size": "12"}]})",
      R"({"files": [{"size": 1.5}]})",
      R"({"files": [{"size": 1e3}]})",
      R"({"files": [{"size": 12.0}]})",
      R"({"files": [{"size": 9223372036854775808}]})",
      R"({"files": [{"size": -9223372036854775809}]})",
      R"({"files": [{"size": 18446744073709551616}]})",
      R"({"files": [{"size": true}]})",
      R"({"files": [{"sha1": 123}]})",
      R"({"files": [{"name": false}]})",
      R"({"files": [{"dest": ["Data"]}]})",
      R"({"files": [{"url": {"href": "x"}}]})",
      R"({"files": {"name": "n"}})",
      R"({"files": "a.mpq"})",
      R"({"files": ["a.mpq"]})",
      R"({"files": [5]})",
      R"({"files": [true]})",
      R"({"files": [[{"name": "n"}]]})",
      R"({"realm": ["r"]})",
      R"({"realm": {"host": "r"}})",
      R"({"realm": 1})",
      // A bad value after good ones still fails the whole document.
      R"({"realm": "r", "files": [{"name": "a"}, {"name": "b", "size": "1"}]})",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    Manifest m;
    m.Realm = "untouched";
    std::string err;
    EXPECT_FALSE(decodeManifest(body, &m, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(m.Realm, "untouched");
  }
}

TEST(RealmUsable, LineBreakOrEmptyMeansNoRealm) {
  struct Case {
    std::string_view realm;
    bool usable;
  };
  const Case cases[] = {
      {"logon.example.net", true}, {"127.0.0.1:3724", true}, {"a b\t", true},
      {"", false},  {"logon\n", false}, {"\rlogon", false}, {"a\r\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.realm));
    EXPECT_EQ(realmUsable(c.realm), c.usable);
  }
}

}  // namespace
}  // namespace tavir::test

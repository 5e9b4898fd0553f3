// Reading a record from a JSON document, field by field, by rules that every
// document of the update server shares: the first JSON value of the body is
// read and what follows ignored; keys match without regard to letter case;
// unknown keys are skipped, however deep or long their values; a missing key
// or null leaves the field as it was; a value of the wrong type fails the
// whole document; a body of null is the empty record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tavir {

// What a record field takes from the document.
struct Slot {
  enum Type { Text, Integer, Flag, List } type;
  const char* key;
  std::string* text = nullptr;
  int64_t* integer = nullptr;
  bool* flag = nullptr;
  // For a List: empties it, and appends an element, returning its slots.
  std::function<void()> clear = {};
  std::function<std::vector<Slot>()> append = {};
  size_t maxItems = std::numeric_limits<size_t>::max();
};

inline Slot textSlot(const char* key, std::string* v) { return {Slot::Text, key, v}; }
inline Slot integerSlot(const char* key, int64_t* v) { return {Slot::Integer, key, nullptr, v}; }
inline Slot flagSlot(const char* key, bool* v) { return {Slot::Flag, key, nullptr, nullptr, v}; }

// Fills the slots of `top` from the object that `body` begins with. `what`
// names the document in errors ("a manifest"). False, with *err set, when the
// body is no such object or a value does not fit its slot; the slots may
// then hold part of the document.
bool decodeRecord(std::string_view body, std::vector<Slot> top, const char* what,
                  std::string* err);

}  // namespace tavir

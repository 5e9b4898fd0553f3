#include "jsonrecord.h"

#include <cctype>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavir {
namespace {

const char* typeName(Slot::Type t) {
  switch (t) {
    case Slot::Text: return "a string";
    case Slot::Integer: return "a whole number";
    case Slot::Flag: return "true or false";
    case Slot::List: return "an array";
  }
  return "";
}

bool keyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A SAX handler that fills records as the parser goes, so memory follows the
// records and not the document: values of unknown keys are skipped, however
// deep or long they are.
class RecordReader {
 public:
  using json = nlohmann::json;

  RecordReader(std::vector<Slot> top, const char* what) : top_(std::move(top)), what_(what) {}

  const std::string& error() const { return error_; }

  bool null() { return scalar("null", [](const Slot&) { return true; }); }
  bool boolean(bool v) {
    return scalar("true or false", [&](const Slot& s) {
      if (s.type != Slot::Flag) return false;
      *s.flag = v;
      return true;
    });
  }
  bool number_integer(json::number_integer_t v) {
    return scalar("a number", [&](const Slot& s) {
      if (s.type != Slot::Integer) return false;
      *s.integer = v;
      return true;
    });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar("a number", [&](const Slot& s) {
      if (s.type != Slot::Integer || v > uint64_t(std::numeric_limits<int64_t>::max())) {
        return false;
      }
      *s.integer = static_cast<int64_t>(v);
      return true;
    });
  }
  bool number_float(json::number_float_t, const std::string&) {
    return scalar("a number with a fraction or exponent", [](const Slot&) { return false; });
  }
  bool string(std::string& v) {
    return scalar("a string", [&](const Slot& s) {
      if (s.type != Slot::Text) return false;
      *s.text = std::move(v);
      return true;
    });
  }
  bool binary(json::binary_t&) { return scalar("binary data", [](const Slot&) { return false; }); }

  bool start_object(size_t) {
    if (skipping()) return ++skip_, true;
    if (frames_.empty()) {
      if (seenTop_) return fail("a second value");
      seenTop_ = true;
      frames_.push_back({Frame::Object, top_});
      return true;
    }
    Frame& f = frames_.back();
    if (f.kind == Frame::Array) {
      if (!countItem(f)) return false;
      frames_.push_back({Frame::Object, f.list->append()});
      return true;
    }
    const Slot* s = pending();
    if (!s) return ++skip_, true;
    return wrongType("an object", *s);
  }

  bool key(std::string& k) {
    if (skipping()) return true;
    Frame& f = frames_.back();
    f.pending = -1;
    for (size_t i = 0; i < f.slots.size(); ++i) {
      if (keyEquals(k, f.slots[i].key)) f.pending = static_cast<int>(i);
    }
    return true;
  }

  bool end_object() {
    if (skipping()) return --skip_, true;
    frames_.pop_back();
    return true;
  }

  bool start_array(size_t) {
    if (skipping()) return ++skip_, true;
    if (frames_.empty()) return topLevel("an array");
    Frame& f = frames_.back();
    if (f.kind == Frame::Array) return fail(std::string("an array in \"") + f.list->key + "\"");
    const Slot* s = pending();
    if (!s) return ++skip_, true;
    if (s->type != Slot::List) return wrongType("an array", *s);
    s->clear();
    frames_.push_back({Frame::Array, {}, -1, s});
    return true;
  }

  bool end_array() {
    if (skipping()) return --skip_, true;
    frames_.pop_back();
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string text = ex.what();
    // Drop the "[json.exception.parse_error.101] " tag.
    if (size_t close = text.find("] "); !text.empty() && text[0] == '[' && close != std::string::npos) {
      text.erase(0, close + 2);
    }
    // The parser quotes the token it stopped at, which can be as long as
    // the document: keep the text short enough to show on one line.
    if (text.size() > kMaxErrorText) {
      size_t cut = kMaxErrorText;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
      text += "...";
    }
    error_ = "json: " + text;
    return false;
  }

 private:
  struct Frame {
    enum Kind { Object, Array } kind;
    std::vector<Slot> slots = {};
    int pending = -1;
    const Slot* list = nullptr;  // for an Array frame
    size_t items = 0;            // elements so far, for an Array frame
  };

  static constexpr size_t kMaxErrorText = 200;

  bool skipping() const { return skip_ > 0; }

  const Slot* pending() const {
    const Frame& f = frames_.back();
    return f.pending < 0 ? nullptr : &f.slots[static_cast<size_t>(f.pending)];
  }

  template <typename Assign>
  bool scalar(const char* found, Assign assign) {
    if (skipping()) return true;
    if (frames_.empty()) {
      if (std::string_view(found) == "null") return seenTop_ = true;
      return topLevel(found);
    }
    Frame& f = frames_.back();
    if (f.kind == Frame::Array) {
      if (std::string_view(found) == "null") {
        if (!countItem(f)) return false;
        f.list->append();  // a null element is an empty record
        return true;
      }
      return fail(std::string(found) + " in \"" + f.list->key + "\"");
    }
    const Slot* s = pending();
    if (!s) return true;
    if (std::string_view(found) == "null") return true;
    return assign(*s) || wrongType(found, *s);
  }

  // Counts one more element of the list that the Array frame `f` fills. An
  // element costs far more memory than its few bytes of JSON ("{}," or
  // "null,"), so a list's length is limited where the record says so.
  bool countItem(Frame& f) {
    if (++f.items <= f.list->maxItems) return true;
    error_ = "more than " + std::to_string(f.list->maxItems) + " entries in \"" + f.list->key + "\"";
    return false;
  }

  bool topLevel(const char* found) {
    return fail(std::string(found) + " where " + what_ + " object belongs");
  }
  bool wrongType(const char* found, const Slot& s) {
    return fail(std::string(found) + " in \"" + s.key + "\", which takes " + typeName(s.type));
  }
  bool fail(const std::string& text) {
    error_ = "json: unexpected " + text;
    return false;
  }

  std::vector<Slot> top_;
  const char* what_;
  std::vector<Frame> frames_;
  size_t skip_ = 0;
  bool seenTop_ = false;
  std::string error_;
};

}  // namespace

bool decodeRecord(std::string_view body, std::vector<Slot> top, const char* what,
                  std::string* err) {
  RecordReader reader(std::move(top), what);
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    *err = "json: unexpected end of input";
    return false;
  }
  // strict = false: the first value is read and the rest left unread.
  if (!nlohmann::json::sax_parse(body.begin(), body.end(), &reader,
                                 nlohmann::json::input_format_t::json, false)) {
    *err = reader.error().empty() ? "json: malformed document" : reader.error();
    return false;
  }
  return true;
}

}  // namespace tavir

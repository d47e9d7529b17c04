// A small strict JSON reader for the API's request shapes: a pasted text, and a licence to issue.
#include "serve/text_request.h"

#include <functional>

#include "decode/utf8.h"

namespace machinedata::serve {
namespace {

// Reads a request body in one forward pass without building a tree of values: a cursor steps past
// each token, and the parse functions choose the read that fits the member name just taken. A read
// answers false at the first mismatch, and the parse function then returns false with one fixed
// message describing the expected body. Values go into the caller's fields as they are read, so
// after a false those fields may be partly changed. The helpers share the one cursor, so a name,
// its colon and its value must be taken in body order.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                        text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }
  // Skips whitespace even when c is not there, but never steps over another character, so a caller
  // may try one token and then another.
  bool Take(char c) {
    SkipSpace();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipSpace();
    return position_ == text_.size();
  }
  // The word (null, true, false) when it comes next.
  bool Word(std::string_view word) {
    SkipSpace();
    // Near the end of the text substr gives a shorter view, which cannot equal the word. Nothing
    // of the word is consumed on a mismatch, so a caller can go on to try String or another word.
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }
  // A whole number without sign, fraction or exponent, as its digits (at most 10).
  bool Digits(std::string& out) {
    SkipSpace();
    out.clear();
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      out += text_[position_++];
    }
    // The whole run of digits has been consumed by now, even if it is refused. "-1" fails as
    // empty, an 11-digit run by its length, and "1.5" or "1E5" by the character after the 1.
    return !out.empty() && out.size() <= 10 &&
           (position_ == text_.size() ||
            (text_[position_] != '.' && (text_[position_] | 0x20) != 'e'));
  }

  // A whole body that is one object, each member's value read by member(name); false when the
  // body is not one or member refuses a name or its value.
  bool Object(const std::function<bool(const std::string& name)>& member) {
    if (!Take('{')) return false;
    if (!Take('}')) {
      do {
        std::string name;
        // member must consume exactly the value, since the next read expects a comma or the
        // closing brace. A comma needs another name after it, so {"a":1,} is refused. A repeated
        // name calls member again.
        if (!String(name) || !Take(':') || !member(name)) return false;
      } while (Take(','));
      if (!Take('}')) return false;
    }
    return AtEnd();
  }

  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    while (position_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[position_]);
      if (c == '"') {
        ++position_;
        return true;
      }
      // A raw line break or tab inside a string is refused here; it has to come as an escape.
      if (c < 0x20) return false;
      if (c != '\\') {
        const std::size_t length = Utf8SequenceLength(text_.substr(position_));
        if (length == 0) return false;
        out.append(text_.substr(position_, length));
        position_ += length;
        continue;
      }
      if (!Escape(out)) return false;
    }
    return false;
  }

 private:
  // The escape after a backslash, appended as UTF-8.
  bool Escape(std::string& out) {
    if (++position_ >= text_.size()) return false;
    const char escape = text_[position_++];
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        out += escape;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return UnicodeEscape(out);
      default:
        return false;
    }
  }

  // \uXXXX, or a surrogate pair of two.
  bool UnicodeEscape(std::string& out) {
    char32_t value = 0;
    if (!Hex4(value)) return false;
    if (value >= 0xD800 && value <= 0xDBFF) {
      char32_t low = 0;
      if (text_.substr(position_, 2) != "\\u") return false;
      position_ += 2;
      if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
    } else if (value >= 0xDC00 && value <= 0xDFFF) {
      return false;
    }
    AppendUtf8(out, value);
    return true;
  }

  bool Hex4(char32_t& value) {
    // Checked once for all four digits, so the loop can index without a test. The caller passes
    // value as 0, because digits are shifted into it: "00e9" ends as 0xE9.
    if (position_ + 4 > text_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        value |= (c | 0x20) - 'a' + 10;
      } else {
        return false;
      }
    }
    return true;
  }

  // Picks the length by range, with six bits in each following byte: 0xE9 becomes C3 A9, and
  // 0x20AC becomes E2 82 AC. Surrogates never get here, as UnicodeEscape refuses or combines them
  // first.
  static void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else if (value < 0x800) {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      out += static_cast<char>(0xE0 | (value >> 12));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (value >> 18));
      out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
  }

  // A view only: the body must outlive the reader.
  std::string_view text_;
  std::size_t position_ = 0;
};

// A JSON array of items that `read_item` reads, as one text with the items separated by commas.
bool ReadList(JsonReader& reader, bool (JsonReader::*read_item)(std::string&), std::string& list) {
  if (!reader.Take('[')) return false;
  list.clear();
  if (reader.Take(']')) return true;
  do {
    std::string item;
    // A comma inside an item would look like a separator in the joined text, so such an item is
    // refused: ["a","b"] becomes "a,b", while ["a,b"] fails.
    if (!(reader.*read_item)(item) || item.find(',') != std::string::npos) return false;
    list += (list.empty() ? "" : ",") + item;
  } while (reader.Take(','));
  return reader.Take(']');
}

}  // namespace

bool ParseJsonTextRequest(std::string_view body, TextRequest& request, std::string& error) {
  JsonReader reader(body);
  bool has_text = false;
  // Set before reading so that each early return carries it; only the success path clears it.
  error = "the body must be a JSON object of strings with a \"text\"";
  if (!reader.Take('{')) return false;
  if (!reader.Take('}')) {
    do {
      std::string name;
      std::string value;
      // The value must be a string even under a name that is then ignored, so {"text":"x","n":1}
      // is refused. With a repeated name the last value wins.
      if (!reader.String(name) || !reader.Take(':') || !reader.String(value)) return false;
      if (name == "text") {
        request.text = std::move(value);
        has_text = true;
      } else if (name == "reference") {
        request.reference = std::move(value);
      }
    } while (reader.Take(','));
    if (!reader.Take('}')) return false;
  }
  // has_text records that the member was present, so an empty "text" is accepted.
  if (!reader.AtEnd() || !has_text) return false;
  error.clear();
  return true;
}

bool ParseJsonLicenceRequest(std::string_view body, LicenceFields& fields, std::string& error) {
  JsonReader reader(body);
  error =
      "the body must be a JSON object with any of \"product\" (a string), \"expires\" (a date "
      "YYYY-MM-DD or null), \"features\" (an array of numbers), \"tolerance\" (a number) and "
      "\"require\" (an array of group names)";
  if (!reader.Take('{')) return false;
  if (!reader.Take('}')) {
    do {
      std::string name;
      if (!reader.String(name) || !reader.Take(':')) return false;
      if (name == "product") {
        if (!reader.String(fields.product)) return false;
      } else if (name == "expires") {
        // null is tried first, since String would fail on it. It empties a default expiry, whereas
        // leaving the member out keeps it.
        if (reader.Word("null")) {
          fields.expires.clear();
        } else if (!reader.String(fields.expires)) {
          return false;
        }
      } else if (name == "tolerance") {
        if (!reader.Digits(fields.tolerance)) return false;
      } else if (name == "require") {
        if (!ReadList(reader, &JsonReader::String, fields.required)) return false;
      } else if (name == "features") {
        if (!ReadList(reader, &JsonReader::Digits, fields.features)) return false;
      } else {
        return false;
      }
    } while (reader.Take(','));
    if (!reader.Take('}')) return false;
  }
  if (!reader.AtEnd()) return false;
  error.clear();
  return true;
}

bool ParseJsonActivationRequest(std::string_view body, ActivationFields& fields,
                                std::string& error) {
  JsonReader reader(body);
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "key") return reader.String(fields.key);
    if (name == "text") return reader.String(fields.text);
    // A name other than these three is refused without its value being read.
    return name == "move" && reader.Digits(fields.move);
  });
  error = read ? ""
               : "the body must be a JSON object with \"key\" and \"text\" (strings) and "
                 "optionally \"move\" (the number of the seat to move to this machine)";
  return read;
}

namespace {

// One member of an entitlement's JSON object into its field; false when the name is not one or
// the value is not of its kind.
bool ReadEntitlementMember(JsonReader& reader, const std::string& name, EntitlementFields& fields) {
  // Holds a value until it has been read whole, so a refused one leaves its optional field as it
  // was.
  std::string value;
  const auto text = [&](std::optional<std::string>& field) {
    if (!reader.String(value)) return false;
    field = value;
    return true;
  };
  const auto number = [&](std::optional<std::string>& field) {
    if (!reader.Digits(value)) return false;
    field = value;
    return true;
  };
  if (name == "product") return text(fields.product);
  if (name == "reference") return text(fields.reference);
  if (name == "seats") return number(fields.seats);
  if (name == "tolerance") return number(fields.tolerance);
  if (name == "lifetime") return number(fields.lifetime);
  if (name == "moves") return number(fields.moves);
  if (name == "expires") {
    if (reader.Word("null")) {
      // Set but empty, which stays distinct from a member that was not given and leaves the field
      // untouched.
      fields.expires = std::string();
      return true;
    }
    return text(fields.expires);
  }
  if (name == "suspended") {
    const bool on = reader.Word("true");
    if (!on && !reader.Word("false")) return false;
    fields.suspended = on;
    return true;
  }
  if (name == "new_key") {
    // Only true is taken: false makes this return false and refuses the body.
    fields.new_key = reader.Word("true");
    return fields.new_key;
  }
  // The last known name; another one stops here before ReadList moves the reader.
  if (name != "features" || !ReadList(reader, &JsonReader::Digits, value)) return false;
  fields.features = value;
  return true;
}

}  // namespace

bool ParseJsonEntitlementRequest(std::string_view body, EntitlementFields& fields,
                                 std::string& error) {
  JsonReader reader(body);
  // The lambda reads through the same reader that Object is advancing, so each value is taken
  // between its colon and the next comma.
  const bool read = reader.Object(
      [&](const std::string& name) { return ReadEntitlementMember(reader, name, fields); });
  error = read ? ""
               : "the body must be a JSON object with any of \"product\", \"reference\" "
                 "(strings), \"seats\", \"tolerance\", \"lifetime\", \"moves\" (numbers), "
                 "\"features\" (an array of numbers), \"expires\" (a date YYYY-MM-DD or null), "
                 "\"suspended\" (true or false) and \"new_key\" (true)";
  return read;
}

}  // namespace machinedata::serve

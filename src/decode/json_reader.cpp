// The JSON reader: strict, so that a body means one thing to it and to the sender.
#include "decode/json_reader.h"

#include "decode/utf8.h"

namespace machinedata {
namespace {

// Reads a JSON text from front to back with one cursor, position_, which the methods move forward
// and none moves back. Object drives a whole body: it reads a name and hands it to the caller's
// member, which must consume the value with the reader's other methods before a comma or brace is
// looked for. Text flows from String through Escape and UnicodeEscape to Hex4 and lands in the
// output as UTF-8. A failed Take or Word passes only blanks, so the caller can try another form
// next; a failure inside a string or list leaves the cursor partway.
void AppendUtf8(std::string& out, char32_t value) {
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

}  // namespace

void JsonReader::SkipSpace() {
  while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                      text_[position_] == '\n' || text_[position_] == '\r')) {
    ++position_;
  }
}
bool JsonReader::Take(char c) {
  SkipSpace();
  if (position_ < text_.size() && text_[position_] == c) {
    ++position_;
    return true;
  }
  return false;
}
bool JsonReader::AtEnd() {
  SkipSpace();
  return position_ == text_.size();
}
bool JsonReader::Word(std::string_view word) {
  SkipSpace();
  // Only the word's own length is compared: in "nullx" the null matches, and the x is left for the
  // next Take to refuse.
  if (text_.substr(position_, word.size()) != word) return false;
  position_ += word.size();
  return true;
}
bool JsonReader::Digits(std::string& out) {
  SkipSpace();
  out.clear();
  while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
    out += text_[position_++];
  }
  // A "." or "e" after the digits refuses the number, so 1.5 or 1e3 is not taken for 1. The 0x20
  // bit folds "E" into "e".
  return !out.empty() && out.size() <= 10 &&
         (position_ == text_.size() ||
          (text_[position_] != '.' && (text_[position_] | 0x20) != 'e'));
}

bool JsonReader::Object(const std::function<bool(const std::string& name)>& member) {
  return Members(member) && AtEnd();
}

bool JsonReader::Members(const std::function<bool(const std::string& name)>& member) {
  if (!Take('{')) return false;
  if (Take('}')) return true;
  do {
    std::string name;
    if (!String(name) || !Take(':') || !member(name)) return false;
  } while (Take(','));
  return Take('}');
}

bool JsonReader::Skip() { return SkipAt(0); }

bool JsonReader::SkipAt(int depth) {
  SkipSpace();
  if (position_ >= text_.size()) return false;
  const char first = text_[position_];
  std::string ignored;
  if (first == '"') return String(ignored);
  if (first == '-' || (first >= '0' && first <= '9')) return SkipNumber();
  if (first != '[' && first != '{') return Word("null") || Word("true") || Word("false");
  if (depth >= kMaxSkipDepth) return false;
  if (first == '{') {
    return Members([&](const std::string&) { return SkipAt(depth + 1); });
  }
  Take('[');
  if (Take(']')) return true;
  do {
    if (!SkipAt(depth + 1)) return false;
  } while (Take(','));
  return Take(']');
}

// -?digits(.digits)?([eE][+-]?digits)?
bool JsonReader::SkipNumber() {
  const auto digits = [&] {
    const std::size_t start = position_;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      ++position_;
    }
    return position_ > start;
  };
  if (text_[position_] == '-') ++position_;
  if (!digits()) return false;
  if (position_ < text_.size() && text_[position_] == '.' && (++position_, !digits())) return false;
  if (position_ < text_.size() && (text_[position_] | 0x20) == 'e') {
    ++position_;
    if (position_ < text_.size() && (text_[position_] == '+' || text_[position_] == '-')) {
      ++position_;
    }
    if (!digits()) return false;
  }
  return true;
}

bool JsonReader::String(std::string& out) {
  out.clear();
  if (!Take('"')) return false;
  while (position_ < text_.size()) {
    const unsigned char c = static_cast<unsigned char>(text_[position_]);
    if (c == '"') {
      ++position_;
      return true;
    }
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

// The escape after a backslash, appended as UTF-8.
bool JsonReader::Escape(std::string& out) {
  // The cursor stands on the backslash here and steps over it; a text that ends with the backslash
  // is refused.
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
bool JsonReader::UnicodeEscape(std::string& out) {
  char32_t value = 0;
  if (!Hex4(value)) return false;
  if (value >= 0xD800 && value <= 0xDBFF) {
    char32_t low = 0;
    if (text_.substr(position_, 2) != "\\u") return false;
    position_ += 2;
    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
  } else if (value >= 0xDC00 && value <= 0xDFFF) {
    // A low half without a high one before it stands for no character.
    return false;
  }
  AppendUtf8(out, value);
  return true;
}

bool JsonReader::Hex4(char32_t& value) {
  if (position_ + 4 > text_.size()) return false;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[position_++];
    // Each digit shifts the earlier ones up, so the caller must pass value as 0.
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

bool JsonReader::List(bool (JsonReader::*read_item)(std::string&), std::string& list) {
  if (!Take('[')) return false;
  list.clear();
  if (Take(']')) return true;
  do {
    std::string item;
    // A comma inside an item could not be told from the separator in the joined text.
    if (!(this->*read_item)(item) || item.find(',') != std::string::npos) return false;
    list += (list.empty() ? "" : ",") + item;
  } while (Take(','));
  return Take(']');
}

}  // namespace machinedata

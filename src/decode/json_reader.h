// A small strict JSON reader for the website's request bodies: objects of strings, whole numbers
// as their digits, null, true and false, and arrays of those; anything else is refused. The
// licence library reads the website's answers with it too: objects within objects, and any value
// it does not look at skipped, a bounded depth deep.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace machinedata {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The character when it comes next, blanks skipped.
  bool Take(char c);
  // Nothing but blanks is left.
  bool AtEnd();
  // The word (null, true, false) when it comes next.
  bool Word(std::string_view word);
  // A whole number without sign, fraction or exponent, as its digits (at most 10).
  bool Digits(std::string& out);
  // A string, its escapes read; false for a control character or a byte that is not UTF-8.
  bool String(std::string& out);
  // An array of items that read_item reads, as one text with the items separated by commas (an
  // item holding a comma is refused).
  bool List(bool (JsonReader::*read_item)(std::string&), std::string& list);
  // A whole body that is one object, each member's value read by member(name); false when the
  // body is not one or member refuses a name or its value.
  bool Object(const std::function<bool(const std::string& name)>& member);
  // An object within the text, each member's value read by member(name), without the whole-body
  // check: what member calls to read a value that is an object.
  bool Members(const std::function<bool(const std::string& name)>& member);
  // Any one JSON value, read and dropped (numbers in JSON's own form); false beyond a depth of
  // kMaxSkipDepth arrays and objects.
  bool Skip();
  static constexpr int kMaxSkipDepth = 16;

 private:
  void SkipSpace();
  bool Escape(std::string& out);
  bool UnicodeEscape(std::string& out);
  bool Hex4(char32_t& value);
  bool SkipAt(int depth);
  bool SkipNumber();

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace machinedata

// The escape search: depth first through the readings of each level, one inflate state per open
// branch, split with inflateCopy where a run of markers can be read two ways.
#include "decode/escape_search.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "line/machine_record.h"
#include "line/paste_line.h"

namespace machinedata {
namespace {

// Finds which lines an escaped zlib stream can stand for. Run first has CheckBytes refuse
// impossible bytes and MeasureRuns prepare two lookup tables, then calls Explore once per target
// level until a level yields a line or a limit stops it. Explore walks the text and passes bytes
// to Feed, which inflates them and compares the checksum; a branch that reaches the end of the
// text goes to Finish. The branches share the step count, the lines found and the failure that
// lies furthest into the text.
constexpr std::size_t kMaxLine = kMachineLineWidth;
constexpr int kChecksumSize = 4;
constexpr unsigned char kHeader[] = {0x78, 0x9C};

// The header announces a 32 KB window, but a line of at most 200 bytes never refers further back
// than 200: a raw inflate with a 256-byte window decodes the same stream, and copying its state
// costs 7 KB instead of 39 KB. The header and the Adler-32 are checked here instead.
constexpr int kWindowBits = 8;

// The byte each marker character escapes, and the bytes that only ever appear escaped.
class MarkerTable {
 public:
  MarkerTable() {
    // No byte has the value -1, so it can mean "no marker" without hiding an escaped byte 0.
    std::fill(std::begin(escaped_byte_), std::end(escaped_byte_), -1);
    std::fill(std::begin(marker_of_), std::end(marker_of_), '\0');
    for (const MarkerEscape& escape : kMarkerEscapes) {
      escaped_byte_[static_cast<unsigned char>(escape.marker)] = escape.byte_value;
      marker_of_[escape.byte_value] = escape.marker;
    }
  }

  // The byte that three of this character stand for, or -1 when it is no marker.
  int EscapedByte(unsigned char c) const { return escaped_byte_[c]; }

  // The marker that replaces this byte, or NUL when the byte stands as itself.
  char MarkerOf(unsigned char c) const { return marker_of_[c]; }

 private:
  int escaped_byte_[256];
  char marker_of_[256];
};

// Built on the first call and only read afterwards, so all searches share it.
const MarkerTable& Markers() {
  static const MarkerTable table;
  return table;
}

// One reading in progress: the inflate state, the line so far and, once the deflate data has
// ended, the Adler-32 bytes that must follow.
class Branch {
 public:
  Branch() = default;
  // A plain copy would leave two objects ending the same inflate state; CopyFrom makes a separate
  // one.
  Branch(const Branch&) = delete;
  Branch& operator=(const Branch&) = delete;
  ~Branch() {
    if (inflating_) inflateEnd(&stream);
  }

  bool Start() {
    // Zeroed allocator fields make zlib use its default ones. The negative window size below
    // selects raw deflate data, without the zlib header and trailer.
    std::memset(&stream, 0, sizeof stream);
    inflating_ = inflateInit2(&stream, -kWindowBits) == Z_OK;
    return inflating_;
  }

  // Expects a freshly made Branch, as an inflate state already held here would be overwritten
  // without being ended. Once the source's stream has ended only checksum bytes are left to
  // compare, so no inflate state is copied and the destructor has none to release.
  bool CopyFrom(Branch& source) {
    if (!source.stream_ended) {
      inflating_ = inflateCopy(&stream, &source.stream) == Z_OK;
      if (!inflating_) return false;
    }
    stream_ended = source.stream_ended;
    std::memcpy(output, source.output, source.output_size);
    output_size = source.output_size;
    std::memcpy(checksum, source.checksum, sizeof checksum);
    checksum_matched = source.checksum_matched;
    level = source.level;
    return true;
  }

  z_stream stream;
  bool stream_ended = false;
  // The extra byte lets a line that is too long show itself: output_size can pass kMaxLine without
  // leaving the buffer. It also leaves inflate room to go on reading after a line of exactly
  // kMaxLine bytes.
  unsigned char output[kMaxLine + 1];
  std::size_t output_size = 0;
  unsigned char checksum[kChecksumSize];
  int checksum_matched = 0;
  int level = 0;

 private:
  bool inflating_ = false;
};

class ReadingSearch {
 public:
  ReadingSearch(std::string_view escaped, std::size_t first_position, LineCheck check,
                const SearchLimits& limits)
      : text_(reinterpret_cast<const unsigned char*>(escaped.data())),
        size_(escaped.size()),
        first_position_(first_position),
        check_(check),
        limits_(limits),
        markers_(Markers()),
        started_(std::chrono::steady_clock::now()) {}

  SearchOutcome Run();

 private:
  bool CheckBytes();
  void MeasureRuns();
  // Tells whether a branch at this level can still end at exactly target_, as the rest of the text
  // adds between 0 and max_cost_ literal triples. With target 2 and level 1, a rest worth 0 drops
  // the branch and a rest worth 1 keeps it. Asking for the exact level keeps a pass from repeating
  // the readings of lower levels.
  bool Fits(int level, std::size_t position) const {
    return level <= target_ && level + max_cost_[position] >= target_;
  }
  bool TakeStep();
  bool OutOfBudget();
  bool Feed(Branch& branch, const unsigned char* bytes, std::size_t count, std::size_t end);
  void Explore(Branch& branch, std::size_t position);
  void Finish(Branch& branch);
  void Fail(std::size_t position, DecodeError kind, const char* what, const char* detail = nullptr);
  void Fail(std::size_t position, DecodeError kind, const std::string& what);

  // Points into the caller's text, which must outlive the search.
  const unsigned char* text_;
  std::size_t size_;
  std::size_t first_position_;
  LineCheck check_;
  SearchLimits limits_;
  const MarkerTable& markers_;
  std::chrono::steady_clock::time_point started_;

  // For a marker: where its run ends; for any other byte: where the next marker begins.
  std::vector<std::size_t> run_end_;
  // The most literal triples a reading can still take from each position on.
  std::vector<int> max_cost_;
  int target_ = 0;
  long steps_ = 0;
  bool stopped_ = false;
  std::vector<std::string> lines_;

  bool failed_ = false;
  std::size_t failure_position_ = 0;
  std::string failure_;
  DecodeError failure_kind_ = DecodeError::kNone;
};

// Sets the failure directly instead of through Fail, because Run returns at once when this check
// fails and no other failure can compete.
bool ReadingSearch::CheckBytes() {
  for (std::size_t i = 0; i < size_; ++i) {
    char marker = markers_.MarkerOf(text_[i]);
    if (marker != '\0') {
      char what[128];
      std::snprintf(
          what, sizeof what,
          "byte %02X (position %zu) never stands in a paste line: it is written as %c%c%c",
          text_[i], first_position_ + i, marker, marker, marker);
      failure_ = what;
      failure_kind_ = DecodeError::kNotProgramText;
      return false;
    }
  }
  if (size_ < sizeof kHeader || std::memcmp(text_, kHeader, sizeof kHeader) != 0) {
    failure_ = "the text does not begin with the zlib header (x and byte 9C) after its \"#\"";
    failure_kind_ = DecodeError::kNotProgramText;
    return false;
  }
  return true;
}

void ReadingSearch::MeasureRuns() {
  // The extra entry at size_ lets the backward pass look one place ahead from the last byte.
  run_end_.assign(size_ + 1, size_);
  max_cost_.assign(size_ + 1, 0);
  for (std::size_t i = size_; i-- > 0;) {
    bool marker = markers_.EscapedByte(text_[i]) >= 0;
    if (marker) {
      run_end_[i] = (i + 1 < size_ && text_[i + 1] == text_[i]) ? run_end_[i + 1] : i + 1;
      // Each full three markers left in the run can be taken as literals once. From the start of a
      // run of seven that gives 7 / 3 = 2, from its fifth marker 3 / 3 = 1, plus whatever the runs
      // after it allow.
      max_cost_[i] = static_cast<int>((run_end_[i] - i) / 3) + max_cost_[run_end_[i]];
    } else {
      bool next_is_marker = i + 1 < size_ && markers_.EscapedByte(text_[i + 1]) >= 0;
      run_end_[i] = next_is_marker ? i + 1 : run_end_[i + 1];
      max_cost_[i] = max_cost_[i + 1];
    }
  }
}

// Counts one step, or stops the search when the steps are used up.
bool ReadingSearch::TakeStep() {
  if (stopped_ || steps_ >= limits_.max_steps) {
    stopped_ = true;
    return false;
  }
  ++steps_;
  return true;
}

// Reads the clock only when the step count is a multiple of 16, to keep the check cheap. With the
// default limits the first such count is 1008. Once set, stopped_ stays set and ends every open
// branch.
bool ReadingSearch::OutOfBudget() {
  if (!stopped_ && steps_ >= limits_.clock_after_steps && (steps_ & 15) == 0 &&
      std::chrono::steady_clock::now() - started_ > limits_.max_time) {
    stopped_ = true;
  }
  return stopped_;
}

void ReadingSearch::Fail(std::size_t position, DecodeError kind, const char* what,
                         const char* detail) {
  // The failure furthest into the text wins, and the first one wins a tie. Nothing resets it
  // between levels, so a later level replaces it only by getting further.
  if (failed_ && position <= failure_position_) return;
  failed_ = true;
  failure_position_ = position;
  failure_kind_ = kind;
  failure_ = what;
  if (detail != nullptr) failure_.append(": ").append(detail);
  // The position passed in is the end of the piece just read, so 1 is taken off to name its last
  // character. With first_position_ 2 and an end of 10, that is character 11.
  failure_ += " (position " + std::to_string(first_position_ + position - 1) + ")";
}

// Keeps the text as given, without a position, since it concerns the whole line.
void ReadingSearch::Fail(std::size_t position, DecodeError kind, const std::string& what) {
  if (failed_ && position <= failure_position_) return;
  failed_ = true;
  failure_position_ = position;
  failure_kind_ = kind;
  failure_ = what;
}

// Takes decoded bytes, while end is where they stop in the escaped text: one escaped byte moves
// end by three. A piece may contain both the last deflate data and the first checksum bytes, so
// what inflate leaves unread goes on to the checksum loop. False means the branch is dead or the
// steps ran out; only a dead branch records a failure.
bool ReadingSearch::Feed(Branch& branch, const unsigned char* bytes, std::size_t count,
                         std::size_t end) {
  if (!TakeStep()) return false;
  std::size_t used = 0;
  if (!branch.stream_ended) {
    z_stream& stream = branch.stream;
    // Input and output are set anew on each call. After inflateCopy the copied stream still points
    // into the source's output, and this makes it write to its own.
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = branch.output + branch.output_size;
    stream.avail_out = static_cast<uInt>(sizeof branch.output - branch.output_size);
    int result = inflate(&stream, Z_NO_FLUSH);
    branch.output_size = static_cast<std::size_t>(stream.next_out - branch.output);
    used = count - stream.avail_in;
    if (branch.output_size > kMaxLine) {
      Fail(end, DecodeError::kChanged, "the stream inflates to more than 200 bytes");
      return false;
    }
    if (result == Z_STREAM_END) {
      branch.stream_ended = true;
      uLong sum =
          adler32(adler32(0, nullptr, 0), branch.output, static_cast<uInt>(branch.output_size));
      for (int i = 0; i < kChecksumSize; ++i) {
        // The trailer stores the checksum with its highest byte first: 0x11E60398 is expected as
        // 11 E6 03 98.
        branch.checksum[i] = static_cast<unsigned char>(sum >> (8 * (kChecksumSize - 1 - i)));
      }
    } else if (result != Z_OK || used < count) {
      Fail(end, DecodeError::kChanged, "the compressed stream is broken", stream.msg);
      return false;
    }
  }
  for (std::size_t i = used; i < count; ++i) {
    if (branch.checksum_matched == kChecksumSize) {
      Fail(end, DecodeError::kChanged, "characters follow the end of the compressed stream");
      return false;
    }
    if (bytes[i] != branch.checksum[branch.checksum_matched]) {
      Fail(end, DecodeError::kChanged, "the Adler-32 checksum does not match the line");
      return false;
    }
    ++branch.checksum_matched;
  }
  return true;
}

// Goes on in a loop while there is one way to read the next marker and recurses only at a split.
// The escaped reading runs first, in a copy; the original branch then takes the literal one.
void ReadingSearch::Explore(Branch& branch, std::size_t position) {
  while (!OutOfBudget()) {
    if (position == size_) {
      Finish(branch);
      return;
    }
    const int escaped = markers_.EscapedByte(text_[position]);
    if (escaped < 0) {
      std::size_t end = run_end_[position];
      // Bytes up to the next marker have a single reading, so they are fed together as one step.
      if (!Feed(branch, text_ + position, end - position, end)) return;
      position = end;
      continue;
    }
    const std::size_t remaining = run_end_[position] - position;
    // A literal marker costs a level only when the markers left in the run are a multiple of
    // three, which is when taking it loses a possible triple. In a run of four the first literal
    // is free, as three remain to be an escape; at three left, another literal costs 1.
    const int literal_level = branch.level + (remaining % 3 == 0 ? 1 : 0);
    const bool literal_fits = Fits(literal_level, position + 1);
    const bool escape_fits = remaining >= 3 && Fits(branch.level, position + 3);
    const unsigned char escaped_byte = static_cast<unsigned char>(escaped);
    if (escape_fits && literal_fits) {
      Branch other;
      if (!TakeStep()) return;
      if (!other.CopyFrom(branch)) {
        // A failed copy ends the whole search, because going on would silently skip readings.
        stopped_ = true;
        return;
      }
      if (Feed(other, &escaped_byte, 1, position + 3)) Explore(other, position + 3);
      if (stopped_) return;
    }
    if (literal_fits) {
      branch.level = literal_level;
      if (!Feed(branch, text_ + position, 1, position + 1)) return;
      position += 1;
    } else if (escape_fits) {
      if (!Feed(branch, &escaped_byte, 1, position + 3)) return;
      position += 3;
    } else {
      return;
    }
  }
}

void ReadingSearch::Finish(Branch& branch) {
  if (!branch.stream_ended) {
    Fail(size_, DecodeError::kCutShort,
         "the text ends before the compressed stream does (is it cut short?)");
    return;
  }
  if (branch.checksum_matched < kChecksumSize) {
    Fail(size_, DecodeError::kCutShort,
         "the text ends inside the Adler-32 checksum (is it cut short?)");
    return;
  }
  std::string line(reinterpret_cast<const char*>(branch.output), branch.output_size);
  std::string why;
  if (!check_(line, why)) {
    // One past the end outranks every failure inside the text: a stream that decoded fully with a
    // matching checksum explains more than a branch that broke earlier.
    Fail(size_ + 1, DecodeError::kNotMachineLine, why);
    return;
  }
  // Different readings may inflate to the same line, which counts once.
  if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) {
    lines_.push_back(std::move(line));
  }
}

SearchOutcome ReadingSearch::Run() {
  SearchOutcome outcome;
  if (!CheckBytes()) {
    outcome.failure = failure_;
    outcome.failure_kind = failure_kind_;
    return outcome;
  }
  MeasureRuns();
  const std::size_t start = sizeof kHeader;
  // The start entry of max_cost_ is the highest level any reading can reach, so passing it means
  // all have been tried. Lower levels take more triples as escapes.
  for (target_ = 0; target_ <= max_cost_[start] && !stopped_; ++target_) {
    Branch root;
    if (!root.Start()) {
      stopped_ = true;
      break;
    }
    Explore(root, start);
    // Leaves before target_ is raised, so it still names the level of the lines found.
    if (!lines_.empty()) break;
  }
  outcome.level = lines_.empty() ? -1 : target_;
  outcome.complete = !stopped_;
  outcome.steps = steps_;
  outcome.lines = std::move(lines_);
  // Tests outcome.lines because lines_ has been moved from.
  if (outcome.lines.empty()) {
    outcome.failure = stopped_ ? "the search stopped at its limit after " + std::to_string(steps_) +
                                     " steps: the text has too many possible readings"
                               : failure_;
    outcome.failure_kind = stopped_ ? DecodeError::kTooManyReadings : failure_kind_;
  }
  return outcome;
}

}  // namespace

SearchOutcome SearchReadings(std::string_view escaped, std::size_t first_position, LineCheck check,
                             const SearchLimits& limits) {
  return ReadingSearch(escaped, first_position, check, limits).Run();
}

}  // namespace machinedata

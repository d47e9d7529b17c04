// Why a pasted text could not be read, in kinds that a person can be told what to do about.
#pragma once

namespace machinedata {

enum class DecodeError {
  kNone,
  kEmpty,            // nothing but white space
  kNoPasteLine,      // no frame: not the program's text at all
  kTooLong,          // more than the program ever writes
  kEmptyFrame,       // "##": the program could not encode its line
  kNotProgramText,   // characters or bytes the program never writes (not UTF-8, outside the
                     // code pages, an unescaped control byte, no zlib header)
  kCutShort,         // the stream or its checksum ends early
  kChanged,          // the stream is broken, its checksum differs, or characters follow it
  kNotMachineLine,   // a valid stream whose line is not a machine line
  kTooManyReadings,  // the search stopped at its limits without a reading
  kDecoderFault,     // the decoder itself could not run (a code page table, memory)
};

}  // namespace machinedata

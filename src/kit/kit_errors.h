// The kit's error channel: a failing kit operation records a numeric code here and returns
// normally.
#pragma once

#include <cstdint>

namespace machinedata {

enum KitErrorCode : int32_t {
  kKitErrorNone = 0,
  kKitErrorFieldOverflow = 18,       // a number too wide for its text field
  kKitErrorNotANumber = 20,          // text that does not read as a decimal integer
  kKitErrorNoDialog = 1005,          // a dialog operation with no current dialog
  kKitErrorClipboardBusy = 1094,     // the clipboard cannot be opened
  kKitErrorCompressFailed = 1100,    // compression failed or did not fit the destination
  kKitErrorPasteLineTooLong = 1101,  // the escaped text does not fit the paste line
  kKitErrorUnknownFormat = 1102,     // a format text other than "(iN)"
  kKitErrorDialogNotCreated = 1103,  // a dialog resource that could not be created
};

struct KitError {
  int32_t code = kKitErrorNone;
  const char* routine = "";
};

// `routine` names the failing operation; it must outlive the record (a string literal does).
void RecordKitError(int32_t code, const char* routine);

// The last recorded error and how many were recorded since the last reset; the program itself
// never reads these, tests and diagnostics do.
const KitError& LastKitError();
int32_t KitErrorCount();
void ResetKitErrors();

}  // namespace machinedata

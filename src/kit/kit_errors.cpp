// The kit's error channel, kept in program-wide storage (the program has one thread).
#include "kit/kit_errors.h"

namespace machinedata {
namespace {

KitError last_error;
int32_t error_count = 0;

}  // namespace

void RecordKitError(int32_t code, const char* routine) {
  last_error.code = code;
  last_error.routine = routine;
  ++error_count;
}

const KitError& LastKitError() { return last_error; }

int32_t KitErrorCount() { return error_count; }

void ResetKitErrors() {
  last_error = KitError();
  error_count = 0;
}

}  // namespace machinedata

// The program's version, for its version resource and its manifest.
#pragma once

#define MACHINEDATA_VERSION_NUMBERS 1, 0, 0, 0
#define MACHINEDATA_VERSION_TEXT "1.0.0.0"

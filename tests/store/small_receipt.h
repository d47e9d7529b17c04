// A receipt of one reading, as the store tests add them.
#pragma once

#include <string>

#include "decode/machine_line_shape.h"
#include "store/records.h"

namespace machinedata::store {

inline Receipt SmallReceipt(const std::string& reference) {
  Receipt receipt;
  receipt.reference = reference;
  receipt.client_address = "127.0.0.1";
  receipt.status = DecodeStatus::kDecoded;
  receipt.readings = ReadingsOf({"00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|10.0.0.1|0.0.0.0"});
  receipt.text = "text of " + reference;
  return receipt;
}

}  // namespace machinedata::store

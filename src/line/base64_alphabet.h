// The alphabet Base64's encoder and decoder share.
#pragma once

namespace machinedata {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace machinedata

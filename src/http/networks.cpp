// Reading CIDR networks, matching addresses against them, and the key guesses are counted under.
#include "http/networks.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>

namespace machinedata::serve {
namespace {

// Turns address text into 16 bytes and compares or rewrites those bytes, so IPv4 and IPv6 share
// one path. ParseNetworks builds the list that InNetworks tests an address against; GuessingKeyOf
// and NeighbourhoodOf cut a single address down to a coarser text. No state is kept between calls.
// Text that is not an address fails the parse, matches no network, and comes back unchanged from
// the two rewriting functions.
constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The address as 16 bytes, IPv4 as IPv4-mapped IPv6; none when the text is not an address.
std::optional<std::array<unsigned char, 16>> AddressBytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return bytes;
  // Overwrites whatever the failed IPv6 attempt left; the IPv4 parse then fills the last four
  // bytes.
  std::copy(std::begin(kMappedPrefix), std::end(kMappedPrefix), bytes.begin());
  if (inet_pton(AF_INET, text.c_str(), bytes.data() + 12) == 1) return bytes;
  return std::nullopt;
}

bool IsMapped(const std::array<unsigned char, 16>& bytes) {
  return std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), bytes.begin());
}

std::optional<IpNetwork> ParseNetwork(const std::string& text) {
  const std::size_t slash = text.find('/');
  const std::optional<std::array<unsigned char, 16>> bytes = AddressBytes(text.substr(0, slash));
  if (!bytes) return std::nullopt;
  const bool ipv4 = IsMapped(*bytes) && text.find(':') == std::string::npos;
  const int most = ipv4 ? 32 : 128;
  int prefix = most;
  if (slash != std::string::npos) {
    const std::string digits = text.substr(slash + 1);
    // At most three digits reach atoi, so it cannot overflow, and signs or blanks are refused.
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    prefix = std::atoi(digits.c_str());
    if (prefix > most) return std::nullopt;
  }
  return IpNetwork{*bytes, ipv4 ? prefix + 96 : prefix};
}

bool SamePrefix(const std::array<unsigned char, 16>& a, const std::array<unsigned char, 16>& b,
                int bits) {
  // Compares whole bytes, then the leading bits of the last one: for 20 bits the third byte has 4
  // left and the mask is 0xf0. Both sides are masked, so host bits in a written network do not
  // matter, and 0 bits match everything.
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

}  // namespace

bool ParseNetworks(const std::string& text, std::vector<IpNetwork>& networks) {
  std::size_t start = 0;
  // The <= gives an empty text or a trailing comma one last empty piece, which is refused.
  // Networks read before a bad piece stay in the vector.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::optional<IpNetwork> network = ParseNetwork(text.substr(start, comma - start));
    if (!network) return false;
    networks.push_back(*network);
    start = comma + 1;
  }
  return true;
}

bool InNetworks(const std::string& address, const std::vector<IpNetwork>& networks) {
  const std::optional<std::array<unsigned char, 16>> bytes = AddressBytes(address);
  if (!bytes) return false;
  for (const IpNetwork& network : networks) {
    if (SamePrefix(*bytes, network.bytes, network.prefix_bits)) return true;
  }
  return false;
}

std::string GuessingKeyOf(const std::string& address) {
  std::optional<std::array<unsigned char, 16>> bytes = AddressBytes(address);
  if (!bytes) return address;
  char written[INET6_ADDRSTRLEN] = {};
  if (IsMapped(*bytes)) {
    return inet_ntop(AF_INET, bytes->data() + 12, written, sizeof written) ? written : address;
  }
  // Keeps the first 8 bytes: "2001:db8:1:2:3::9" becomes "2001:db8:1:2::/64".
  std::fill(bytes->begin() + 8, bytes->end(), 0);
  if (inet_ntop(AF_INET6, bytes->data(), written, sizeof written) == nullptr) return address;
  return std::string(written) + "/64";
}

std::string NeighbourhoodOf(const std::string& address) {
  // A /64 as GuessingKeyOf writes it is read as its first address.
  const bool is_64 = address.size() > 3 && address.compare(address.size() - 3, 3, "/64") == 0;
  std::optional<std::array<unsigned char, 16>> bytes =
      AddressBytes(is_64 ? address.substr(0, address.size() - 3) : address);
  if (!bytes) return address;
  char written[INET6_ADDRSTRLEN] = {};
  if (IsMapped(*bytes)) {
    (*bytes)[15] = 0;
    return inet_ntop(AF_INET, bytes->data() + 12, written, sizeof written)
               ? std::string(written) + "/24"
               : address;
  }
  // Keeps the first 6 bytes, so "2001:db8:1:2::/64" becomes "2001:db8:1::/48".
  std::fill(bytes->begin() + 6, bytes->end(), 0);
  if (inet_ntop(AF_INET6, bytes->data(), written, sizeof written) == nullptr) return address;
  return std::string(written) + "/48";
}

}  // namespace machinedata::serve

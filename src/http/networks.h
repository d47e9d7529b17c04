// Client addresses as the website counts and admits them: IP networks written as CIDR, and the
// key a client's guesses are counted under.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace machinedata::serve {

// An IPv4 or IPv6 network; IPv4 ones are kept as IPv4-mapped IPv6 so that one comparison serves
// both.
struct IpNetwork {
  std::array<unsigned char, 16> bytes{};
  int prefix_bits = 0;
};

// "a.b.c.d/n", "x:y::/n", or one address (a network of one); false when a piece is not one.
bool ParseNetworks(const std::string& text, std::vector<IpNetwork>& networks);
bool InNetworks(const std::string& address, const std::vector<IpNetwork>& networks);

// What a client's wrong guesses are counted under: an IPv4 address (also when written as
// IPv4-mapped IPv6), or the /64 an IPv6 address is in, as one network hands out /64s to its
// machines; the text itself when it is no address.
std::string GuessingKeyOf(const std::string& address);
// The neighbourhood a client's address is in: its IPv4 /24 or its IPv6 /48, written as a network
// ("192.0.2.0/24"), also of a /64 as GuessingKeyOf writes it; the text itself when it is no
// address.
std::string NeighbourhoodOf(const std::string& address);

}  // namespace machinedata::serve

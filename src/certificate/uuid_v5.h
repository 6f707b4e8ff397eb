// Name-based identifiers (UUID version 5 of RFC 4122) and the SHA-1 they
// are made with. The DCC's identifier is derived with them rather than
// drawn at random, so that every print of one certificate carries the same
// one. SHA-1 serves here as RFC 4122 prescribes for version 5, not to
// protect anything.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The SHA-1 digest of data (FIPS 180-4).
std::array<unsigned char, 20> sha1(std::string_view data);

// The digest as 40 lower-case hex digits.
std::string sha1_hex(std::string_view data);

// The UUID of name within the namespace (both given as the text of a UUID,
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"), in the same form, lower case.
// Throws std::invalid_argument when namespace_uuid is no UUID.
std::string name_based_uuid(const std::string& namespace_uuid, std::string_view name);

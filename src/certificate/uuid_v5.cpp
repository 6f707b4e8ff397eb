/*
 * Hashes a byte string with SHA-1 and writes the first 16 of the 20 digest bytes as the text of a
 * version 5 UUID. name_based_uuid turns the namespace text into its 16 raw bytes, appends the name
 * and hands both to sha1, which runs sha1_block over the data block by block. The state h lives
 * inside one sha1 call and nothing is kept between calls, so equal input gives equal text.
 */
#include "uuid_v5.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

// n must lie between 1 and 31, since 0 would shift right by 32, which is undefined for a 32-bit
// value. The calls here pass 1, 5 and 30.
std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One 64-byte block into the state h.
void sha1_block(const unsigned char* block, std::uint32_t h[5]) {
  std::uint32_t w[80];
  // Joined high byte first by shifts, so the machine's byte order has no influence: 61 62 63 80
  // becomes 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
           std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t t = rotate_left(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotate_left(b, 30);
    b = a;
    a = t;
  }
  // The block's result is added to the old state, wrapping modulo 2^32, which chains each block to
  // those before it.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 16 bytes of a UUID's text form.
std::array<unsigned char, 16> uuid_bytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  const bool dashes_in_place =
      text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
  std::size_t n = 0;
  for (std::size_t i = 0; dashes_in_place && i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    const int hi = hex_value(text[i]), lo = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) break;
    bytes[n++] = static_cast<unsigned char>(hi << 4 | lo);
    ++i;
  }
  // A wrong length, a misplaced dash or a character that is no hex digit all end here with n below
  // 16.
  if (n != 16) throw std::invalid_argument("'" + text + "' is no UUID");
  return bytes;
}

}  // namespace

std::array<unsigned char, 20> sha1(std::string_view data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::size_t at = 0;
  for (; data.size() - at >= 64; at += 64) sha1_block(reinterpret_cast<const unsigned char*>(data.data()) + at, h);
  // The rest, the bit 1, zeros and the length in bits: one block or two.
  unsigned char tail[128] = {};
  const std::size_t rest = data.size() - at;
  for (std::size_t i = 0; i < rest; ++i) tail[i] = static_cast<unsigned char>(data[at + i]);
  tail[rest] = 0x80;
  // The rest needs 9 more bytes, one for 0x80 and eight for the length: 55 + 9 = 64 fits one
  // block, 56 + 9 = 65 takes two.
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = std::uint64_t(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t block = 0; block < tail_size; block += 64) sha1_block(tail + block, h);
  std::array<unsigned char, 20> digest{};
  // Takes the words high byte first: i = 5 reads h[1] >> 16, its second byte.
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string sha1_hex(std::string_view data) {
  std::string hex;
  char two[3];
  for (unsigned char b : sha1(data)) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::string name_based_uuid(const std::string& namespace_uuid, std::string_view name) {
  const std::array<unsigned char, 16> space = uuid_bytes(namespace_uuid);
  std::string input(reinterpret_cast<const char*>(space.data()), space.size());
  input.append(name.data(), name.size());
  std::array<unsigned char, 20> b = sha1(input);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x50);  // version 5
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 digits, 4 dashes and the terminating null.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

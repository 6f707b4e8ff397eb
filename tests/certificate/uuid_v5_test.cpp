// SHA-1 against the vectors of FIPS 180 and others at the lengths where the
// padding changes, and name-based UUIDs against those other systems make.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "uuid_v5.h"

TEST(sha1, KnownDigests) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  const struct {
    const char* name;
    std::string data;
    const char* digest;
  } cases[] = {
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"fox", "The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      // Padding fits the last block up to 55 bytes; from 56 it needs another.
      {"55 bytes", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {"56 bytes", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {"63 bytes", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {"64 bytes", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {"119 bytes", std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {"every byte value", all_bytes, "4916d6bdb7f78e6803698cab32d1586ea457dfc8"},
      {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha1_hex(c.data), c.digest) << c.name;
}

TEST(name_based_uuid, AsOtherSystemsMakeThem) {
  // RFC 4122's DNS and URL namespaces, as Python's uuid.uuid5 computes these.
  EXPECT_EQ(name_based_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org"),
            "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(name_based_uuid("6BA7B811-9DAD-11D1-80B4-00C04FD430C8", "https://ptb.de/dcc"),
            "f00b5238-dada-590a-8ce7-b4989f0d8701");
}

TEST(name_based_uuid, NamespaceMustBeAUuid) {
  for (const char* bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810x9dad-11d1-80b4-00c04fd430c8",
                          "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6ba7b8109dad11d180b400c04fd430c8"})
    EXPECT_THROW(name_based_uuid(bad, "x"), std::invalid_argument) << bad;
}

// Published Blowfish reference vectors (key, plain block, cipher block, in
// hex, each block half with its first byte most significant), shared by the
// engine's cipher tests and the cipher library's.
#pragma once

namespace tov::testing {

struct BlowfishVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

inline constexpr BlowfishVector kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
};

}  // namespace tov::testing

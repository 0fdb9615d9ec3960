/*
 * Tests the cipher library through its exported functions, as a caller that loads it at run time
 * would. The fixture copies the built library to a folder of its own, loads it and looks up the
 * three functions; its helpers wrap them in byte vectors. Output buffers are filled with a known
 * byte beforehand, so the tests can also tell which bytes were left alone.
 */
#include "cipher/ciphlet.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/BlowfishVectors_testing.h"

#include "platform/os/Library.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Reads two digits at a time; a single digit left at the end is ignored.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A block in the library's layout: each 4-byte half in reverse order.
Bytes ReverseHalves(Bytes block) {
  std::reverse(block.begin(), block.begin() + 4);
  std::reverse(block.begin() + 4, block.end());
  return block;
}

// Each test loads its own copy of the library, so it starts with no key set.
class CiphletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart, and a folder left by an earlier run is
    // removed first.
    folder_ = fs::temp_directory_path() /
              ("tov-ciphlet-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The library must lie beside the test program, whose path Linux gives through /proc/self/exe.
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "libciphlet.so";
    fs::copy_file(built, folder_ / "libciphlet.so");
    // Asked for by its Windows name while the file is libciphlet.so, so the test also depends on
    // how Library maps names.
    library_ = std::make_unique<tov::os::Library>("ciphlet.dll", folder_);
    // Taking the types from the header keeps these pointers in step with the declared signatures.
    init_key_ = library_->Function<decltype(InitKey)>("InitKey");
    encrypt_ = library_->Function<decltype(EncryptString)>("EncryptString");
    decrypt_ = library_->Function<decltype(DecryptString)>("DecryptString");
  }
  // The library is still loaded here, as library_ goes only with the fixture; Linux allows a
  // mapped file to be deleted.
  void TearDown() override { fs::remove_all(folder_); }

  int32_t SetKey(const Bytes& key) {
    const auto length = static_cast<int32_t>(key.size());
    return init_key_(reinterpret_cast<const char*>(key.data()), &length);
  }
  int32_t SetKey(const std::string& key) { return SetKey(Bytes(key.begin(), key.end())); }

  // Enciphers through buffers of exactly the sizes the contract names, so
  // that a read or write beyond them trips the address sanitizer.
  Bytes Encrypt(const std::string& text, int32_t* written) {
    std::vector<char> in(text.begin(), text.end());
    in.push_back('\0');
    std::vector<char> out((text.size() / 8 + 1) * 8, '\x55');
    *written = encrypt_(in.data(), out.data());
    return Bytes(out.begin(), out.end());
  }

  // Returns the whole buffer, so bytes that the library did not write show up as 0x55.
  Bytes Decrypt(const Bytes& cipher, int32_t count, size_t outSize) {
    std::vector<char> out(outSize, '\x55');
    decrypt_(reinterpret_cast<const char*>(cipher.data()), out.data(), &count);
    return Bytes(out.begin(), out.end());
  }

  fs::path folder_;
  std::unique_ptr<tov::os::Library> library_;
  decltype(&InitKey) init_key_ = nullptr;
  decltype(&EncryptString) encrypt_ = nullptr;
  decltype(&DecryptString) decrypt_ = nullptr;
};

TEST_F(CiphletTest, CiphersRefuseUntilTheFirstKey) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  const Bytes cipher(16, 0xAB);
  const int32_t count = 16;
  EXPECT_EQ(encrypt_("abc", out), 0);
  EXPECT_EQ(decrypt_(reinterpret_cast<const char*>(cipher.data()), out, &count), 0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(16, 'x'));

  // The 0 shows that the refused calls above set no key. The third call returns 0xFFFF although
  // its key was used before: only an earlier key being set matters.
  EXPECT_EQ(SetKey("FIRSTKEYAB"), 0);
  EXPECT_EQ(SetKey("SECONDKEYA"), 0xFFFF);
  EXPECT_EQ(SetKey("FIRSTKEYAB"), 0xFFFF);
}

// The published vectors, with each half of the blocks reversed.
TEST_F(CiphletTest, MatchesReferenceVectorsInItsByteOrder) {
  for (const auto& v : tov::testing::kBlowfishVectors) {
    SCOPED_TRACE(v.key);
    SetKey(FromHex(v.key));
    const Bytes plain = ReverseHalves(FromHex(v.plain));
    const Bytes cipher = ReverseHalves(FromHex(v.cipher));
    EXPECT_EQ(Decrypt(cipher, 8, 8), plain);
    // The library stops at the first zero byte of a text, so a plain block that contains one can
    // only be checked by deciphering.
    if (std::find(plain.begin(), plain.end(), 0) == plain.end()) {
      int32_t written = 0;
      const Bytes out = Encrypt(std::string(plain.begin(), plain.end()), &written);
      // Eight bytes of text give two blocks; only the first belongs to the vector, the second
      // enciphers the terminator and padding.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), cipher);
    }
  }
  // The zero block is what the empty text enciphers to.
  SetKey(FromHex("0000000000000000"));
  int32_t written = 0;
  EXPECT_EQ(Encrypt("", &written), ReverseHalves(FromHex("4EF997456198DD78")));
}

TEST_F(CiphletTest, TextsComeBackWithTheirTerminatorAndZeroPadding) {
  SetKey("QWERTYUIOP");
  // Lengths on both sides of the block edges: 7 bytes fill one block with the terminator, while 8
  // need a second.
  for (const size_t n : {0, 7, 8, 15, 16, 23}) {
    SCOPED_TRACE(n);
    const std::string text(n, 'a' + static_cast<char>(n));
    int32_t written = 0;
    const Bytes cipher = Encrypt(text, &written);
    const size_t blocks = n / 8 + 1;
    ASSERT_EQ(written, static_cast<int32_t>(blocks * 8));

    Bytes expected(text.begin(), text.end());
    expected.resize(blocks * 8, 0);
    EXPECT_EQ(Decrypt(cipher, written, blocks * 8), expected);
  }
}

TEST_F(CiphletTest, DecryptsWholeBlocksOnly) {
  SetKey("QWERTYUIOP");
  int32_t written = 0;
  const Bytes cipher = Encrypt("sixteen letters!", &written);  // three blocks
  // Cut to 20 bytes, two and a half blocks, so reading a third block would run past the vector.
  Bytes part(cipher.begin(), cipher.begin() + 20);

  // 7 div 8 is no block at all, so the output keeps its fill.
  EXPECT_EQ(Decrypt(part, 7, 24), Bytes(24, 0x55));
  // 20 div 8 is two blocks: 16 bytes are written and the last 8 keep their fill.
  const Bytes two = Decrypt(part, 20, 24);
  EXPECT_EQ(std::string(two.begin(), two.begin() + 16), "sixteen letters!");
  EXPECT_EQ(Bytes(two.begin() + 16, two.end()), Bytes(8, 0x55));
}

TEST_F(CiphletTest, OnlyTheSameKeyReadsTheBytes) {
  int32_t written = 0;
  SetKey("ABCDEFGHIJ");
  const Bytes first = Encrypt("password", &written);
  SetKey("ABCDEFGHIK");
  const Bytes other = Encrypt("password", &written);
  // Both are deciphered under the second key, which restores the text from its own bytes only.
  EXPECT_NE(Decrypt(first, written, 16), Decrypt(other, written, 16));
  // Going back to the first key must give the first bytes again, so no trace of the key in between
  // may remain.
  SetKey("ABCDEFGHIJ");
  EXPECT_EQ(Encrypt("password", &written), first);
  // A key shorter than one byte is read as its first byte.
  const Bytes zero = {0};
  SetKey(zero);
  const Bytes lengthOne = Encrypt("password", &written);
  const int32_t none = 0;
  init_key_("", &none);
  EXPECT_EQ(Encrypt("password", &written), lengthOne);
}

}  // namespace

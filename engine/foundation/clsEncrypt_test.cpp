/*
 * Exercises clsEncrypt against the real Blowfish code and the real cipher library, with only the
 * failure sink replaced by a recording fake. Tests encrypt a value, check the shape of the stored
 * text, read it back, and then look at what the sink received. The sink is shared within a test,
 * so a test that provokes failures clears it between cases. Reports are also searched for
 * passwords, keys and cipher digits, which must not reach the log.
 */
#include "engine/foundation/clsEncrypt.h"

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/basConvert.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// "G", nine key letters in hex (41 to 5A, that is A to Z), then one or more 8-byte cipher blocks
// of 16 digits.
const std::regex kNewFormat("G(4[1-9A-F]|5[0-9A]){9}([0-9A-F]{16})+");
const std::regex kOldFormat("[A-Z]{10}-([0-9A-F]{16})+");
// Ends at the colon: DecryptOld leaves the stored text itself out of the log. The literal must
// match the one there exactly.
constexpr const char* kDecryptOldLine = "clsEncrypt.DecryptOld: string to decrypt: ";

// One HandleError call. The defaulted equality compares all three members, so a test can compare
// the whole list of reports at once.
struct Handled {
  std::string proc;
  int32_t number;
  std::string description;
  bool operator==(const Handled&) const = default;
};

class FakeSink : public EncryptFailureSink {
 public:
  void LogLine(const std::string& entry) override { lines.push_back(entry); }
  void HandleError(const std::string& proc, int32_t number,
                   const std::string& description) override {
    errors.push_back({proc, number, description});
  }

  void ExpectNothing() const {
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(errors.empty());
  }
  // Joins all that was reported and searches it for each secret. Pass no empty string: it is found
  // at position 0 and always fails.
  void ExpectNone(const std::vector<std::string>& secrets) const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    for (const Handled& e : errors) all += e.proc + "\n" + e.description + "\n";
    for (const std::string& secret : secrets) {
      EXPECT_EQ(all.find(secret), std::string::npos) << "leaked: " << secret;
    }
  }
  void Clear() {
    lines.clear();
    errors.clear();
  }

  std::vector<std::string> lines;
  std::vector<Handled> errors;
};

// Skips the "G" and turns the 18 key digits back into nine letters, so "G4142..." begins "AB". An
// empty text, as a failed encryption returns, makes substr throw.
std::string NewKeyLetters(const std::string& stored) { return StringFromHex(stored.substr(1, 18)); }

// The old format's library is built beside the test program, as beside the engine.
class EncryptTest : public ::testing::Test {
 protected:
  // The sink and library must be declared before encrypt_, which keeps references to both and so
  // has to be destroyed first.
  FakeSink sink_;
  os::Library ciphlet_{"ciphlet.dll"};
  // Writes the current format; the fixed seed makes the key letters repeat from run to run.
  clsEncrypt encrypt_{sink_, ciphlet_, false, 20240601};
};

TEST_F(EncryptTest, CurrentFormatRoundTrips) {
  struct Case {
    std::string value;
    size_t stored;
  };
  // Stored size is 1 + 18 + 16 per cipher block. Padding takes at least one byte, so 7 bytes fit
  // one block (35) and 8 need two (51). The seven characters of "Grüße €" stay at 35 only because
  // they are converted first; their UTF-8 is 11 bytes.
  const Case cases[] = {
      {"", 35},
      {"1234567", 35},
      {"12345678", 51},
      {"Grüße €", 35},  // Windows-1252 has a byte for each character
      {"kTrWbnsLEQX57!?*(;_mv", 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string stored = encrypt_.EncryptNew(c.value);
    EXPECT_EQ(stored.size(), c.stored);
    EXPECT_TRUE(std::regex_match(stored, kNewFormat)) << stored;
    EXPECT_EQ(encrypt_.Decrypt(stored), c.value);
  }
  sink_.ExpectNothing();
}

TEST_F(EncryptTest, OldFormatRoundTrips) {
  struct Case {
    std::string value;
    size_t stored;
  };
  // Stored size is 10 key letters, the "-" and 16 digits per block. Two length digits and a
  // terminator go in with the value: 5 characters make 8 bytes and one block (27), 6 make 9 bytes
  // and two blocks (43). The 123-character case shows that reading goes by the terminator and not
  // by the length digits.
  const Case cases[] = {
      {"", 27},
      {"12345", 27},
      {"123456", 43},  // a whole extra block for the terminator
      {"Grüße €", 43},
      {std::string(123, 'x'), 267},   // its length digits say 23
      {std::string(990, 'y'), 2011},  // fills the 1,000-byte buffer exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 20));
    const std::string stored = encrypt_.EncryptOld(c.value);
    EXPECT_EQ(stored.size(), c.stored);
    EXPECT_TRUE(std::regex_match(stored, kOldFormat)) << stored;
    EXPECT_EQ(encrypt_.Decrypt(stored), c.value);
  }
  sink_.ExpectNothing();
}

// The constructor flag decides only what Encrypt writes. Reading goes by the text itself, so an
// instance set to the current format must read what an old-format run stored.
TEST_F(EncryptTest, EncryptWritesTheFormatOfTheRun) {
  EXPECT_FALSE(encrypt_.IsOldEncryptionUsed());
  EXPECT_TRUE(std::regex_match(encrypt_.Encrypt("value"), kNewFormat));
  clsEncrypt old(sink_, ciphlet_, true, 7);
  const std::string stored = old.Encrypt("value");
  EXPECT_TRUE(std::regex_match(stored, kOldFormat)) << stored;
  EXPECT_EQ(encrypt_.Decrypt(stored), "value");
  sink_.ExpectNothing();
}

TEST_F(EncryptTest, DecryptTellsTheFormatsApart) {
  const std::string fresh = encrypt_.EncryptNew("secret");
  // Key letters are random, so the loop encrypts until a key starts with "G". Such a text is told
  // from the current format only by its "-".
  std::string oldWithG;  // an old-format key may begin with "G"
  while (oldWithG.empty() || oldWithG.front() != 'G') oldWithG = encrypt_.EncryptOld("secret");

  struct Case {
    std::string stored;
    std::string value;
  };
  const Case cases[] = {
      {"", "invalid string"},
      {"secret", "invalid string"},
      {"g" + fresh.substr(1), "invalid string"},  // only an upper-case "G" marks the format
      {oldWithG, "secret"},
      {oldWithG + "-ignored", "secret"},  // the cipher digits end at a second "-"
  };
  for (const Case& c : cases) EXPECT_EQ(encrypt_.Decrypt(c.stored), c.value) << c.stored;
  sink_.ExpectNothing();
}

// Check has to compare exactly, in either format, and must not mistake the outcome of an
// unsuccessful read for a value.
TEST_F(EncryptTest, CheckMatchesOnlyWhatReadsBackExactly) {
  const std::string stored = encrypt_.EncryptNew("Secret");
  EXPECT_TRUE(encrypt_.Check("Secret", stored));
  EXPECT_FALSE(encrypt_.Check("secret", stored));
  EXPECT_TRUE(encrypt_.Check("Secret", encrypt_.EncryptOld("Secret")));
  EXPECT_FALSE(encrypt_.Check("SECRET", encrypt_.EncryptOld("Secret")));
  // Neither the text that stands for a plain value nor a failed read unlocks anything.
  EXPECT_FALSE(encrypt_.Check("invalid string", "plain text"));
  // Decrypt answers "invalid string" for both of these texts, which would equal the typed one.
  // Check therefore tests the format before it reads anything.
  EXPECT_FALSE(encrypt_.Check("invalid string", ""));
  sink_.ExpectNothing();
  // Both texts pass the format test but cannot be read, which is reported, so the sink is checked
  // before them. Decrypt would return "" here, equal to the typed text; Check sees the missing
  // value instead.
  EXPECT_FALSE(encrypt_.Check("", "G"));
  EXPECT_FALSE(encrypt_.Check("", "ABCDEFGHIJ-"));
}

// A value outside Windows-1252 is stored with "?" in place of what it lacks;
// the same typed text still matches, in both formats.
TEST_F(EncryptTest, CheckConvertsTheTypedTextAsTheStoredFormWasMade) {
  struct Case {
    std::string typed;
    std::string other;  // a text that must not match
  };
  // The lost characters leave "?" behind, so the second case is stored as "pass€?" and its shorter
  // neighbour "pass€" must not match.
  const Case cases[] = {
      {"\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", "secret"},  // Cyrillic
      {"pass\xE2\x82\xAC\xE4\xB8\xAD", "pass\xE2\x82\xAC"},            // euro kept, CJK lost
      {"\xF0\x9F\x94\x91key", "key"},
  };
  for (const Case& c : cases) {
    for (const std::string& stored : {encrypt_.EncryptNew(c.typed), encrypt_.EncryptOld(c.typed)}) {
      EXPECT_TRUE(encrypt_.Check(c.typed, stored)) << c.typed;
      EXPECT_FALSE(encrypt_.Check(c.other, stored)) << c.typed;
    }
  }
  // Losing characters to "?" is not a failure and is not reported.
  sink_.ExpectNothing();
}

// A password Windows-1252 holds keeps its stored form; any other is kept
// whole, so that texts which differ only outside the code page no longer
// open one another. Stored "?" forms still open as they did.
TEST_F(EncryptTest, APasswordOutsideTheCodePageKeepsEveryCharacter) {
  const std::string parol = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
  const std::string privet = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string key = "\xF0\x9F\x94\x91key";
  // A sink of its own keeps the reports of the old-format run apart from those of encrypt_.
  FakeSink old_sink;
  clsEncrypt old_run{old_sink, ciphlet_, true, 20240601};
  for (clsEncrypt* run : {&encrypt_, &old_run}) {
    for (const std::string& typed : {parol, privet, key}) {
      const std::string stored = run->EncryptKeepingText(typed);
      EXPECT_TRUE(stored.starts_with("U8")) << stored;
      EXPECT_EQ(run->Decrypt(stored), typed);
      EXPECT_EQ(encrypt_.Decrypt(stored), typed) << "read in either run";
      EXPECT_TRUE(run->Check(typed, stored));
      // Besides the other passwords, tries the "?" texts that a lossy stored form would have
      // accepted.
      for (const std::string& other :
           {parol, privet, key, std::string("??????"), std::string("????key"), std::string("")})
        if (other != typed) {
          EXPECT_FALSE(run->Check(other, stored)) << typed << " / " << other;
        }
    }
    // What the code page holds is stored as before.
    const std::string cafe = run->EncryptKeepingText("Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(std::regex_match(cafe, run == &encrypt_ ? kNewFormat : kOldFormat)) << cafe;
    EXPECT_TRUE(run->Check("Caf\xC3\xA9 \xE2\x82\xAC", cafe));
  }
  // EncryptNew, unlike EncryptKeepingText, adds no marker and converts to Windows-1252, which
  // gives the "?" form.
  const std::string legacy = encrypt_.EncryptNew(parol);
  EXPECT_TRUE(encrypt_.Check(parol, legacy));
  EXPECT_TRUE(encrypt_.Check("??????", legacy));
  // The marker with nothing behind it goes to DecryptOld, which may report. That is why sink_ is
  // only searched for secrets below, while old_sink must be empty.
  EXPECT_FALSE(encrypt_.Check("U8", "U8"));
  sink_.ExpectNone({parol, privet});
  old_sink.ExpectNothing();
}

// What the older format could not read back is refused when it is made.
TEST_F(EncryptTest, OldFormatRefusesWhatItCannotReadBack) {
  // The longest value accepted: 2 length digits, 997 characters and the terminator make exactly
  // 1,000 bytes.
  EXPECT_EQ(encrypt_.Decrypt(encrypt_.EncryptOld(std::string(997, 'z'))), std::string(997, 'z'));
  sink_.ExpectNothing();
  struct Case {
    std::string value;
    std::string description;
  };
  const Case cases[] = {
      {std::string(998, 'z'), "The older format cannot hold a value of 998 characters or more"},
      {std::string(5000, 'z'), "The older format cannot hold a value of 998 characters or more"},
      {std::string("ab\0cd", 5), "The older format cannot hold a value with a NUL character"},
  };
  // Each refusal gives an empty text and a single report, whose description names the rule but not
  // the value.
  for (const Case& c : cases) {
    sink_.Clear();
    EXPECT_EQ(encrypt_.EncryptOld(c.value), "");
    EXPECT_EQ(sink_.errors, (std::vector<Handled>{{"clsEncrypt.EncryptOld", 5, c.description}}));
    sink_.ExpectNone({c.value});
  }
  // Encrypt in an old-format run refuses in the same way; it does not switch to the current
  // format.
  clsEncrypt old(sink_, ciphlet_, true, 7);
  sink_.Clear();
  EXPECT_EQ(old.Encrypt(std::string(998, 'z')), "");
  EXPECT_EQ(sink_.errors.size(), 1u);
}

// Decrypt gives "" for a text whose format it recognises but cannot read, unlike the "invalid
// string" of an unknown format, and reports the failure once.
TEST_F(EncryptTest, UnreadableTextsAreReportedAndReadAsEmpty) {
  // 1,008 bytes of cipher, more than the library's buffer.
  const std::string tooLong = "KLMNOPQRST-" + std::string(2016, 'C');
  struct Case {
    std::string stored;
    Handled error;
  };
  // The size limit counts whole 8-byte blocks, so 1,008 bytes is the first length refused; 1,007
  // would count as 1,000.
  const Case cases[] = {
      {"G", {"clsEncrypt.DecryptNew", 9, "Subscript out of range"}},  // no key bytes
      {"ABCDEFGHIJ-", {"clsEncrypt.DecryptOld", 5, "Invalid procedure call or argument"}},
      {tooLong, {"clsEncrypt.DecryptOld", 9, "Subscript out of range"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 20));
    sink_.Clear();
    EXPECT_EQ(encrypt_.Decrypt(c.stored), "");
    EXPECT_EQ(sink_.errors, std::vector<Handled>{c.error});
    // Only DecryptOld writes a log line before it reports the error; DecryptNew reports the error
    // alone.
    const bool old = c.error.proc == "clsEncrypt.DecryptOld";
    EXPECT_EQ(sink_.lines,
              old ? std::vector<std::string>{kDecryptOldLine} : std::vector<std::string>{});
    // Looks for the key letters of both old-format texts and the first block of cipher digits
    // behind the "-".
    sink_.ExpectNone({"ABCDEFGHIJ", tooLong.substr(0, 10), tooLong.substr(11, 16)});
  }
}

// The library is bound at its first call, so constructing with a missing one succeeds and only
// old-format calls fail.
TEST_F(EncryptTest, MissingLibraryFailsOnlyTheOldFormat) {
  // Made with the working library, so that the later Decrypt fails for want of the library and not
  // because of the text.
  const std::string stored = encrypt_.EncryptOld("Secret1");
  // The process number keeps test programs running at the same time out of each other's folder.
  const fs::path empty = fs::temp_directory_path() / ("tov-no-ciphlet-" + std::to_string(getpid()));
  fs::create_directories(empty);
  os::Library missing("ciphlet.dll", empty);
  clsEncrypt lacking(sink_, missing, true, 11);

  EXPECT_EQ(lacking.Encrypt("Secret1"), "");
  EXPECT_EQ(lacking.Decrypt(stored), "");
  const std::string description = "File not found: ciphlet.dll";
  EXPECT_EQ(sink_.errors, (std::vector<Handled>{{"clsEncrypt.EncryptOld", 53, description},
                                                {"clsEncrypt.DecryptOld", 53, description}}));
  EXPECT_EQ(sink_.lines, std::vector<std::string>{kDecryptOldLine});
  sink_.ExpectNone({"Secret1", stored.substr(0, 10), stored.substr(11, 16)});

  // Cleared so that the last check covers only the current format, which must work without the
  // library even in an old-format run.
  sink_.Clear();
  EXPECT_EQ(lacking.Decrypt(lacking.EncryptNew("Secret1")), "Secret1");
  sink_.ExpectNothing();
  fs::remove_all(empty);
}

// The value stays the same throughout, so any difference between stored texts comes from the key.
TEST_F(EncryptTest, KeysAreCapitalLettersThatDifferFromCallToCall) {
  std::set<std::string> keys;
  std::set<char> letters;
  // 300 keys of nine letters give 2,700 draws. "A" and "Z" each have a chance of 1 in 50, about 54
  // expected, so all 26 letters should turn up.
  for (int i = 0; i < 300; ++i) {
    const std::string key = NewKeyLetters(encrypt_.EncryptNew("same value"));
    keys.insert(key);
    letters.insert(key.begin(), key.end());
  }
  EXPECT_EQ(keys.size(), 300u);
  EXPECT_EQ(letters.size(), 26u);  // "A" and "Z" included
  EXPECT_EQ(*letters.begin(), 'A');
  EXPECT_EQ(*letters.rbegin(), 'Z');

  const std::string old1 = encrypt_.EncryptOld("same value");
  const std::string old2 = encrypt_.EncryptOld("same value");
  EXPECT_NE(old1.substr(0, 10), old2.substr(0, 10));

  // Instances made one after the other do not repeat each other's keys.
  clsEncrypt first(sink_, ciphlet_, false);
  // Without a seed argument each instance seeds itself from std::random_device.
  clsEncrypt second(sink_, ciphlet_, false);
  EXPECT_NE(NewKeyLetters(first.EncryptNew("v")), NewKeyLetters(second.EncryptNew("v")));
}

}  // namespace
}  // namespace tov

/*
 * Runs the registry wrapper against an in-memory registry and compares each outcome, value or
 * raised error, as one line of text. The table test gives every case its own registry and
 * afterwards probes for a key left open. The second test needs a registry file on disk: it writes
 * two values, changes one bit in each stored record, reopens the file and checks that the damage
 * is raised and logged.
 */
#include "engine/foundation/apiRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using os::HKEY_CURRENT_USER;

using os::testing::kKey;

// A result, or the raised error as "error N: description".
std::string Outcome(const std::function<std::string()>& action) {
  // Turning the error into text lets a case state a failure as its expected string, just like a
  // value. The source check only records a mismatch, so the text is still returned and compared.
  try {
    return action();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source(), "apiRegistry");
    return "error " + std::to_string(e.Number()) + ": " + e.Description();
  }
}

// The description carries the failing step on its own line after the text, so a case that fails at
// another step does not match, even with the same code.
std::string Raised(int code, const std::string& text, const std::string& step) {
  return "error " + std::to_string(code) + ": " + text + "\r\nErrorsource: " + step;
}

// The brackets keep an empty list visible: no names give "[]", two give "[A,b]".
std::string Joined(const Collection<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return "[" + out + "]";
}

// The stored bytes of a value, as hex pairs.
std::string Stored(os::Registry& reg, const char* path, const char* name) {
  // Reads through the registry itself, not the wrapper, so that a matching mistake in the
  // wrapper's writing and reading cannot hide.
  os::HKEY key = 0;
  if (reg.RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, os::KEY_READ, &key) != 0) return "no key";
  std::string data(100, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes stored, which bounds
  // the loop below.
  uint32_t size = 100;
  const int32_t code = reg.RegQueryValueExA(key, name, nullptr, nullptr, &data, &size);
  // Closed before the code is looked at, so neither return below leaves the key open for the
  // handle check at the end of the case.
  reg.RegCloseKey(key);
  if (code != 0) return "code " + std::to_string(code);
  std::string hex;
  for (uint32_t i = 0; i < size; ++i) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A plain char may be signed, and a negative one would index outside kDigits. As unsigned,
    // 0xFE splits into 15 and 14 and gives "FE".
    const auto byte = static_cast<uint8_t>(data[i]);
    hex += (hex.empty() ? "" : " ") + std::string{kDigits[byte >> 4], kDigits[byte & 15]};
  }
  return hex;
}

// One row of the table. run gets the registry beside the wrapper so that it can look at stored
// bytes, and what names the row in a failure.
struct Case {
  const char* what;
  std::function<std::string(apiRegistry&, os::Registry&)> run;
  std::string expected;
};

TEST(apiRegistry, BehavesAsTheSettingsRelyOn) {
  // One character under 2,000; the cases that need exactly 2,000 append one more.
  const std::string chars1999(1999, 'x');
  const Case cases[] = {
      {"an empty text removes the value",
       [](apiRegistry& api, os::Registry&) {
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "CSsrvPath", "\\\\SERVER\\Data");
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "CSsrvPath", "");
         // An empty string alone would not tell a removed value from an empty one that is still
         // stored. The number read settles it, since -1 stands for a missing value.
         return "<" + api.GetStringValue(HKEY_CURRENT_USER, kKey, "CSsrvPath", false) + ">" +
                std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "CSsrvPath", true));
       },
       "<>-1"},
      {"text outside Windows-1252 comes back whole",
       [](apiRegistry& api, os::Registry&) {
         // The \xC4\x81 is a letter that Windows-1252 does not have, so a trip through that code
         // page would lose it. Reading "name" after writing "Name" also shows that case does not
         // matter.
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "Name", "Zo\xC3\xAB \xC4\x81 \xE2\x82\xAC");
         return api.GetStringValue(HKEY_CURRENT_USER, kKey, "name", false);
       },
       "Zo\xC3\xAB \xC4\x81 \xE2\x82\xAC"},
      {"string of a missing key",
       [](apiRegistry& api, os::Registry&) {
         return api.GetStringValue(HKEY_CURRENT_USER, kKey, "Name", false);
       },
       Raised(2, "Registry key is missing", "GetStringValue->apiRegOpenKeyEx")},
      {"missing string of a present key",
       [](apiRegistry& api, os::Registry&) {
         // Writing another value creates the key, so that only the value asked for is missing.
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "Other", 1);
         return "<" + api.GetStringValue(HKEY_CURRENT_USER, kKey, "Name", false) + ">";
       },
       "<>"},
      {"1,999 characters fit the short buffer",
       [&](apiRegistry& api, os::Registry&) {
         // With the next two cases this pins the limit: 1,999 characters pass without the
         // long-string flag, 2,000 need it.
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "IncludedStores", chars1999);
         return std::to_string(
             api.GetStringValue(HKEY_CURRENT_USER, kKey, "IncludedStores", false).size());
       },
       "1999"},
      {"2,000 characters fit the long buffer",
       [&](apiRegistry& api, os::Registry&) {
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "IncludedStores", chars1999 + "x");
         return std::to_string(
             api.GetStringValue(HKEY_CURRENT_USER, kKey, "IncludedStores", true).size());
       },
       "2000"},
      {"2,000 characters without the long-string flag",
       [&](apiRegistry& api, os::Registry&) {
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "IncludedStores", chars1999 + "x");
         // 234 is the Win32 code for more data than the buffer holds. The text must be raised as
         // too long, not handed back cut short.
         return api.GetStringValue(HKEY_CURRENT_USER, kKey, "IncludedStores", false);
       },
       Raised(234, "Error calling API function", "GetStringValue->apiRegQueryStringValue")},
      {"numbers round trip, negative ones too",
       [](apiRegistry& api, os::Registry& reg) {
         // In two's complement -2 is FFFFFFFE, stored lowest byte first as FE FF FF FF.
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "NrFTPSSY", -2);
         return std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "nrftpssy", false)) + " " +
                Stored(reg, kKey, "NrFTPSSY");
       },
       "-2 FE FF FF FF"},
      {"missing number with the flag",
       [](apiRegistry& api, os::Registry&) {
         // Has to run before the write below, which creates the key. The first read then meets a
         // missing key and the second a present key without the value, and both must give -1.
         const int32_t no_key = api.GetLongValue(HKEY_CURRENT_USER, kKey, "CSMode", true);
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "Other", 1);
         const int32_t no_value = api.GetLongValue(HKEY_CURRENT_USER, kKey, "CSMode", true);
         return std::to_string(no_key) + " " + std::to_string(no_value);
       },
       "-1 -1"},
      {"missing key of a number without the flag",
       [](apiRegistry& api, os::Registry&) {
         return std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "CSMode", false));
       },
       Raised(2, "Registry key is missing", "GetLongValue->apiRegOpenKeyEx")},
      {"missing number of a present key without the flag",
       [](apiRegistry& api, os::Registry&) {
         // The key now opens, so the error names the query as the failing step, where the case
         // above names the opening.
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "Other", 1);
         return std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "CSMode", false));
       },
       Raised(2, "Registry key is missing", "GetLongValue->apiRegQueryLongValue")},
      {"a text too long for a number",
       [](apiRegistry& api, os::Registry&) {
         // Four characters and the closing zero take more than the four bytes of a number. The
         // flag is set to show that -1 covers only what is missing, not a value that does not fit.
         api.SetStringValue(HKEY_CURRENT_USER, kKey, "CSMode", "1234");
         return std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "CSMode", true));
       },
       Raised(234, "Error calling API function", "GetLongValue->apiRegQueryLongValue")},
      {"a hive that does not exist",
       [](apiRegistry& api, os::Registry&) {
         // The flag is set here too: code 6 is raised even so, as only a missing key or value
         // becomes -1.
         return std::to_string(api.GetLongValue(0x80000002, kKey, "CSMode", true));
       },
       Raised(6, "Not enough memory to be able to read the registry",
              "GetLongValue->apiRegOpenKeyEx")},
      {"a key with two levels of sub-keys is deleted",
       [](apiRegistry& api, os::Registry&) {
         // This one write also creates PC2 and A on the way, which gives the two levels. PC3 is
         // there to show that a neighbour with a similar name survives.
         api.SetLongValue(HKEY_CURRENT_USER, "Software\\Tovimer\\PC2\\A\\x", "N", 1);
         api.SetLongValue(HKEY_CURRENT_USER, "Software\\Tovimer\\PC2\\B", "N", 1);
         api.SetLongValue(HKEY_CURRENT_USER, "Software\\Tovimer\\PC3", "N", 1);
         // Lower case on purpose: the key was created as PC2 and must still be found.
         api.DeleteSubKey(HKEY_CURRENT_USER, kKey, "pc2");
         return Joined(api.EnumRegKeys(HKEY_CURRENT_USER, kKey));
       },
       "[PC3]"},
      {"deleting a key that is gone",
       [](apiRegistry& api, os::Registry&) {
         // Creates the parent key, so that the deletion itself fails and not the opening before
         // it.
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "N", 1);
         api.DeleteSubKey(HKEY_CURRENT_USER, kKey, "PC2");
         return std::string("deleted");
       },
       Raised(2, "Unable do delete registry key. Key may be deleted already",
              "DeleteSubKey->apiRegDeleteKey")},
      {"deleting a value of a missing key or a missing value",
       [](apiRegistry& api, os::Registry&) {
         // First the key is missing, then, after the write, only the value; neither may raise. The
         // last deletion removes "Other" under a different spelling, which the -1 confirms.
         api.DeleteValueNameDataPair(HKEY_CURRENT_USER, kKey, "Name");
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "Other", 1);
         api.DeleteValueNameDataPair(HKEY_CURRENT_USER, kKey, "Name");
         api.DeleteValueNameDataPair(HKEY_CURRENT_USER, kKey, "OTHER");
         return std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "Other", true));
       },
       "-1"},
      {"sub-keys of a missing key, of a leaf, and in the registry's order",
       [](apiRegistry& api, os::Registry&) {
         // Taken before any write, while the key does not exist; the next reading has the key but
         // no sub-keys. Both must give an empty list.
         const std::string missing = Joined(api.EnumRegKeys(HKEY_CURRENT_USER, kKey));
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "N", 1);
         const std::string leaf = Joined(api.EnumRegKeys(HKEY_CURRENT_USER, kKey));
         // Created out of order and in mixed case. The expected A,b,C ignores case, while plain
         // byte order would put b last.
         for (const char* name : {"b", "A", "C"}) {
           api.SetLongValue(HKEY_CURRENT_USER, std::string(kKey) + "\\" + name, "N", 1);
         }
         const Collection<std::string> names = api.EnumRegKeys(HKEY_CURRENT_USER, kKey);
         // Looking up "B" finds the entry and returns the name as it was created, "b".
         return missing + leaf + Joined(names) + names.Item("B");
       },
       "[][][A,b,C]b"},
      {"key exists",
       [](apiRegistry& api, os::Registry&) {
         const bool before = api.KeyExists(HKEY_CURRENT_USER, kKey);
         api.SetLongValue(HKEY_CURRENT_USER, kKey, "N", 1);
         // to_string turns each bool into 0 or 1, so "011" reads: missing before the write,
         // present after it, and present under another spelling.
         return std::to_string(before) + std::to_string(api.KeyExists(HKEY_CURRENT_USER, kKey)) +
                std::to_string(api.KeyExists(HKEY_CURRENT_USER, "software\\TOVIMER"));
       },
       "011"},
      {"byte-coded ab",
       [](apiRegistry& api, os::Registry& reg) {
         // Two characters give exactly four bytes, 61 00 and 62 00; no closing zero pair is
         // stored.
         api.SetStringAsBinary(HKEY_CURRENT_USER, kKey, "Code", "ab");
         return Stored(reg, kKey, "Code") + " " +
                api.GetStringFromBinary(HKEY_CURRENT_USER, kKey, "Code");
       },
       "61 00 62 00 ab"},
      {"byte-coded Windows-1252 letters and a missing value",
       [](apiRegistry& api, os::Registry& reg) {
         // The UTF-8 text is two characters: C3 A9 becomes the single code E9, and E2 82 AC, the
         // euro sign, becomes 80. Reading turns them back into the same UTF-8.
         api.SetStringAsBinary(HKEY_CURRENT_USER, kKey, "Code", "\xC3\xA9\xE2\x82\xAC");
         return Stored(reg, kKey, "Code") + " " +
                api.GetStringFromBinary(HKEY_CURRENT_USER, kKey, "Code") + "<" +
                api.GetStringFromBinary(HKEY_CURRENT_USER, kKey, "Other") + ">";
       },
       "E9 00 80 00 \xC3\xA9\xE2\x82\xAC<>"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new registry for each case, so that no case depends on values or keys left by another.
    os::Registry reg = os::Registry::InMemory();
    apiRegistry api(reg);
    EXPECT_EQ(Outcome([&] { return c.run(api, reg); }), c.expected);
    // Every operation closed the keys it opened, also when it raised.
    os::HKEY key = 0;
    EXPECT_EQ(reg.RegCreateKeyExA(HKEY_CURRENT_USER, "Probe", 0, "", os::REG_OPTION_NON_VOLATILE,
                                  os::KEY_ALL_ACCESS, &key, nullptr),
              0);
    // The probe key is expected to get handle 1, which the test takes as the sign that no earlier
    // handle is still held, Stored's own included.
    EXPECT_EQ(key, 1u);
  }
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

// A counter whose stored record was hit on the disk is no missing counter:
// reading it raises 1015 every time, and the damage log is told once.
TEST(apiRegistry, ADamagedValueIsRaisedAndToldOnce) {
  os::testing::TempDir tmp;
  const std::filesystem::path file = tmp.path() / "registry.sqlite";
  {
    // The inner scope ends the registry's life before the file's bytes are read below.
    os::Registry reg(file);
    apiRegistry api(reg);
    // The number is written to disk as 34 12 5A 5A, a pattern distinct enough to be searched for
    // in the raw file.
    api.SetLongValue(HKEY_CURRENT_USER, kKey, "LastAppointmentID", 0x5A5A1234);
    api.SetStringValue(HKEY_CURRENT_USER, kKey, "SyncAppFolders", ";PC10001;PC10002;");
  }
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const std::string& hit : {std::string("\x34\x12\x5A\x5A", 4), std::string("PC10002")}) {
    const size_t at = bytes.find(hit);
    // Stops the test when the pattern is not in the file, since the next line would otherwise
    // index at npos.
    ASSERT_NE(at, std::string::npos);
    // Flips the lowest bit of the first byte found: 34 becomes 35, and the P of PC10002 becomes Q.
    // The file keeps its length and layout, so only the record's check can notice.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  }
  {
    // The scope closes the stream, which flushes the bytes before the registry opens the file
    // again.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  os::Registry reg(file);
  apiRegistry api(reg);
  std::vector<std::string> told;
  api.DamageLog([&told](const std::string& line) { told.push_back(line); });
  // Two rounds show that the error is raised on every reading, while the log stays at one line for
  // each value.
  for (int reading = 0; reading < 2; ++reading) {
    EXPECT_EQ(Outcome([&] {
                return std::to_string(
                    api.GetLongValue(HKEY_CURRENT_USER, kKey, "LastAppointmentID", true));
              }),
              Raised(1015, "The registry value is damaged", "GetLongValue->apiRegQueryLongValue"));
    EXPECT_EQ(
        Outcome(
            [&] { return api.GetStringValue(HKEY_CURRENT_USER, kKey, "SyncAppFolders", true); }),
        Raised(1015, "The registry value is damaged", "GetStringValue->apiRegQueryStringValue"));
  }
  // Four failed readings of two values leave two lines. The assertion also guards told[0] below.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0],
            "apiRegistry: the registry value Software\\Tovimer\\LastAppointmentID is "
            "damaged: its stored record fails its check; it is not read");
  // Beside a damaged record no name is surely missing: the name may be what was hit.
  EXPECT_EQ(Outcome([&] {
              return std::to_string(api.GetLongValue(HKEY_CURRENT_USER, kKey, "NeverSet", true));
            }),
            Raised(1015, "The registry value is damaged", "GetLongValue->apiRegQueryLongValue"));
  // The doubt stays within the damaged key: under another key a missing value is still plainly
  // missing and gives -1.
  EXPECT_EQ(api.GetLongValue(HKEY_CURRENT_USER, "Software\\Other", "NeverSet", true), -1);
}

}  // namespace
}  // namespace tov

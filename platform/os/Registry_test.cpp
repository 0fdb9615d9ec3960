/*
 * Exercises Registry through its public calls, against stores in memory and against real files in
 * a temporary folder. Create, Query and SubKeys wrap the calls with the longest parameter lists,
 * so a test states just the path, name or capacity that matters to it. Call semantics are tested
 * on Registry::InMemory(); persistence, grouping, permissions, locking and damage need the
 * RegistryFile fixture, which gives each test a folder of its own. The file tests depend on
 * scopes: a registry is closed at the end of a block before the file's bytes are read or altered,
 * and a new one is opened to see the result.
 */
#include "platform/os/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tov::os {
namespace {

namespace fs = std::filesystem;

// Opens the key when it exists and otherwise creates it with its missing parents, always with full
// rights. A failure is recorded but does not stop the test. A handle the caller doesn't close
// stays in the registry's table and goes with the registry.
HKEY Create(Registry& reg, std::string_view path, uint32_t* disposition = nullptr) {
  HKEY key = 0;
  EXPECT_EQ(reg.RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, "", REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, &key, disposition),
            ERROR_SUCCESS)
      << path;
  return key;
}

// size is what the call left in *data_size, which after ERROR_MORE_DATA is the need and so exceeds
// the capacity. data is the whole buffer, not cut to size, so a test compares only its front.
struct Queried {
  LSTATUS code;
  uint32_t type;
  uint32_t size;
  std::string data;
};

Queried Query(Registry& reg, HKEY key, std::string_view name, uint32_t capacity) {
  // With capacity 10 and a stored text "1", size comes back as 2 while data still has its 10
  // bytes.
  Queried q{-1, 0, capacity, std::string(capacity, '\0')};
  q.code = reg.RegQueryValueExA(key, name, nullptr, &q.type, &q.data, &q.size);
  return q;
}

std::vector<std::string> SubKeys(Registry& reg, HKEY key) {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    // Both are set afresh in each round because the call overwrites size with the length of the
    // name found. Kept from the round before, a size of 1 after "A" would leave no room for "b"
    // and its NUL.
    std::string name(2000, '\0');
    uint32_t size = 2000;
    const LSTATUS code = reg.RegEnumKeyExA(key, i, &name, &size, nullptr, nullptr, nullptr);
    // Any error ends the loop, so a failing store cannot keep it running, but only
    // ERROR_NO_MORE_ITEMS counts as a proper end.
    if (code != ERROR_SUCCESS) {
      EXPECT_EQ(code, ERROR_NO_MORE_ITEMS);
      return names;
    }
    names.push_back(name.substr(0, name.find('\0')));
  }
}

// Counts pieces, not bytes: a two-byte UTF-8 letter repeated 1,999 times gives 3,998 bytes.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison with
// 0600 also fails when one of those is set.
mode_t PermissionsOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Registry, EnumeratesSubKeysInOrderOfUpperCasedNames) {
  Registry reg = Registry::InMemory();
  // "Root" comes into being as the missing parent of the first path. "Root\\b\\deeper" must not
  // show up below, since only direct sub-keys are enumerated.
  for (const char* name : {"Root\\b", "Root\\_z", "Root\\A", "Root\\C", "Root\\b\\deeper"}) {
    reg.RegCloseKey(Create(reg, name));
  }
  const HKEY root = Create(reg, "Root");
  // "_" sorts after the letters once they are upper case, before them when folded.
  EXPECT_EQ(SubKeys(reg, root), (std::vector<std::string>{"A", "b", "C", "_z"}));

  // The capacity must hold the name and its NUL, 2 bytes for "A", yet on success size is 1,
  // without the NUL. RegQueryValueExA differs: its REG_SZ sizes include the NUL.
  std::string name(2, '\0');
  uint32_t size = 1;
  EXPECT_EQ(reg.RegEnumKeyExA(root, 0, &name, &size, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 2;
  EXPECT_EQ(reg.RegEnumKeyExA(root, 0, &name, &size, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(size, 1u);
}

TEST(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
  Registry reg = Registry::InMemory();
  uint32_t disposition = 0;
  const HKEY first = Create(reg, "Software\\Tovimer", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // A second handle on the same key, reached in another case. The stored names stay as first
  // written, so the listing below still gives "Software".
  const HKEY again = Create(reg, "SOFTWARE\\tovimer", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(SubKeys(reg, HKEY_CURRENT_USER), std::vector<std::string>{"Software"});

  ASSERT_EQ(reg.RegSetValueExA(first, "ConnectMode", 0, REG_SZ, "1"), ERROR_SUCCESS);
  // Replaces the value set through the other handle instead of adding a second one, so the query
  // in a third spelling must give "3".
  ASSERT_EQ(reg.RegSetValueExA(again, "CONNECTMODE", 0, REG_SZ, "3"), ERROR_SUCCESS);
  EXPECT_EQ(Query(reg, first, "connectmode", 10).data.substr(0, 2), std::string("3\0", 2));

  HKEY opened = 0;
  EXPECT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "software\\TOVIMER", 0, KEY_READ, &opened),
            ERROR_SUCCESS);
  EXPECT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &opened),
            ERROR_FILE_NOT_FOUND);
}

TEST(Registry, QuerySizesCountTheAnsiImage) {
  struct Case {
    const char* what;
    uint32_t type;
    std::string stored;
    uint32_t capacity;
    LSTATUS code;
    uint32_t size;
  };
  // 1,999 of these letters count 1,999 bytes and the NUL makes 2,000, which just fits, although
  // the text and its NUL take 3,999 bytes of UTF-8 and the buffer has to grow. One letter more
  // needs 2,001.
  const std::string e1999 = Repeat("\xC3\xA9", 1999);  // é is one Windows-1252 byte
  // The size column follows AnsiSize plus a NUL for REG_SZ: three euro signs are 9 bytes of UTF-8
  // but count 3 + 1 = 4, while U+0101, which Windows-1252 lacks, counts its 2 UTF-8 bytes + 1 = 3.
  // Binary and number data get no NUL, and NULs inside binary data are kept and counted.
  const Case cases[] = {
      {"text and NUL", REG_SZ, "abc", 4, ERROR_SUCCESS, 4},
      {"no room for the NUL", REG_SZ, "abc", 3, ERROR_MORE_DATA, 4},
      {"1,999 accented letters fit", REG_SZ, e1999, 2000, ERROR_SUCCESS, 2000},
      {"2,000 do not", REG_SZ, e1999 + "\xC3\xA9", 2000, ERROR_MORE_DATA, 2001},
      {"euro sign is one byte", REG_SZ, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4, ERROR_SUCCESS,
       4},
      {"outside the code page: UTF-8", REG_SZ, "\xC4\x81", 3, ERROR_SUCCESS, 3},
      {"type not checked", REG_SZ, "ab", 4, ERROR_SUCCESS, 3},
      {"number", REG_DWORD, std::string("\x2A\x00\x00\x80", 4), 4, ERROR_SUCCESS, 4},
      {"binary", REG_BINARY, std::string("a\0b\0", 4), 1001, ERROR_SUCCESS, 4},
      {"binary too long", REG_BINARY, "12345", 4, ERROR_MORE_DATA, 5},
  };
  Registry reg = Registry::InMemory();
  const HKEY key = Create(reg, "Software\\Tovimer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases write the same name, so each write must also replace the type and data of the case
    // before.
    ASSERT_EQ(reg.RegSetValueExA(key, "V", 0, c.type, c.stored), ERROR_SUCCESS);
    const Queried q = Query(reg, key, "V", c.capacity);
    EXPECT_EQ(q.code, c.code);
    EXPECT_EQ(q.size, c.size);
    // The type is expected even with ERROR_MORE_DATA, so one call with too small a buffer tells a
    // caller both the type and the need.
    EXPECT_EQ(q.type, c.type);
    if (c.code != ERROR_SUCCESS) continue;
    // The comparison uses the UTF-8 length of the image, since q.size counts ANSI bytes and would
    // cut accented text short.
    const std::string image = c.type == REG_SZ ? c.stored + '\0' : c.stored;
    EXPECT_EQ(q.data.substr(0, image.size()), image);
  }
  EXPECT_EQ(Query(reg, key, "Missing", 10).code, ERROR_FILE_NOT_FOUND);
}

// An empty name is the key's default value, whether its view has storage or not.
TEST(Registry, EmptyValueNameIsTheDefaultValue) {
  Registry reg = Registry::InMemory();
  const HKEY key = Create(reg, "Software\\Tovimer");
  // A default-constructed view has a null data pointer, while "" points at a NUL. The value is
  // written and deleted through the first and read through the second, so both must name the same
  // value.
  ASSERT_EQ(reg.RegSetValueExA(key, std::string_view(), 0, REG_SZ, "x"), ERROR_SUCCESS);
  EXPECT_EQ(Query(reg, key, "", 10).data.substr(0, 2), std::string("x\0", 2));
  EXPECT_EQ(reg.RegDeleteValueA(key, std::string_view()), ERROR_SUCCESS);
}

TEST(Registry, RefusesBadCalls) {
  Registry reg = Registry::InMemory();
  reg.RegCloseKey(Create(reg, "Software\\Tovimer"));
  HKEY read = 0;
  ASSERT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_READ, &read),
            ERROR_SUCCESS);
  // KEY_READ is 0x20019, which lacks the KEY_SET_VALUE bit 0x0002. The deletion below is refused
  // for the same reason, and the rights count before the lookup: "V" does not exist, yet the
  // answer is not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(reg.RegSetValueExA(read, "V", 0, REG_SZ, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg.RegDeleteValueA(read, "V"), ERROR_ACCESS_DENIED);

  const HKEY write = Create(reg, "Software\\Tovimer");
  // Only REG_SZ, REG_BINARY and REG_DWORD are accepted, and a REG_DWORD must have exactly 4 bytes;
  // "abc" has 3. The deletion that follows finds nothing, which shows that neither refused write
  // left a value behind.
  EXPECT_EQ(reg.RegSetValueExA(write, "V", 0, 7, "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg.RegSetValueExA(write, "V", 0, REG_DWORD, "abc"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg.RegDeleteValueA(write, "V"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.RegSetValueExA(77, "V", 0, REG_SZ, "x"), ERROR_INVALID_HANDLE);
  HKEY other = 0;
  // HKEY_CURRENT_USER is the one predefined hive; any other such number is treated as a handle
  // that is not open.
  EXPECT_EQ(reg.RegOpenKeyExA(0x80000002, "Software", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
}

TEST(Registry, DeletesOnlyKeysWithoutSubKeys) {
  Registry reg = Registry::InMemory();
  const HKEY leaf = Create(reg, "Software\\Tovimer\\PC2");
  ASSERT_EQ(reg.RegSetValueExA(leaf, "Password", 0, REG_SZ, "x"), ERROR_SUCCESS);
  reg.RegCloseKey(leaf);

  // Creating the leaf also made "Software" and "Software\\Tovimer", so this key still has a
  // sub-key. Once PC2 is gone the same call succeeds.
  EXPECT_EQ(reg.RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovimer"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg.RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovimer\\pc2"), ERROR_SUCCESS);
  EXPECT_EQ(reg.RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovimer\\PC2"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovimer"), ERROR_SUCCESS);

  // A key made again under the same name starts without the old values.
  const HKEY again = Create(reg, "Software\\Tovimer\\PC2");
  EXPECT_EQ(Query(reg, again, "Password", 10).code, ERROR_FILE_NOT_FOUND);
}

TEST(Registry, HandlesAreSmallIntegersFromOne) {
  Registry reg = Registry::InMemory();
  EXPECT_EQ(Create(reg, "A"), 1u);
  EXPECT_EQ(Create(reg, "B"), 2u);
  EXPECT_EQ(Create(reg, "C"), 3u);
  EXPECT_EQ(reg.RegCloseKey(2), ERROR_SUCCESS);
  EXPECT_EQ(reg.RegCloseKey(2), ERROR_INVALID_HANDLE);
  // The freed number 2 is given out again before 4 is used. A handle value kept after its close
  // can therefore come to mean another key.
  EXPECT_EQ(Create(reg, "D"), 2u);
  // The hive is no entry among the handles, yet closing it succeeds.
  EXPECT_EQ(reg.RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in the buffer itself, so the real folder name is in pattern only
    // after the call.
    std::string pattern = (fs::temp_directory_path() / "registry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
    // "home" is deliberately not made here: the registry has to create the folder, and its mode is
    // checked in one of the tests.
    file_ = tmp_ / "home" / "registry.sqlite";
  }
  // Registries are locals of the test bodies, so their files are closed before the folder is
  // removed.
  void TearDown() override { fs::remove_all(tmp_); }

  fs::path tmp_;
  fs::path file_;
};

TEST_F(RegistryFile, ValuesSurviveAReopen) {
  {
    Registry reg(file_);
    const HKEY key = Create(reg, "Software\\Tovimer");
    ASSERT_EQ(reg.RegSetValueExA(key, "CSMode", 0, REG_DWORD, std::string("\x01\0\0\0", 4)),
              ERROR_SUCCESS);
  }
  Registry reg(file_);
  HKEY key = 0;
  ASSERT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  const Queried q = Query(reg, key, "CSMode", 4);
  EXPECT_EQ(q.code, ERROR_SUCCESS);
  EXPECT_EQ(q.data, std::string("\x01\0\0\0", 4));
}

// The writes of a grouped turn are one transaction, committed at its end;
// a dead process's open group is rolled back.
TEST_F(RegistryFile, GroupedWritesReachTheFileAtTheEndOfTheTurn) {
  // "no key" sets a missing key apart from a missing value. It is what a second registry gets
  // while the creation of the key itself is not yet committed.
  const auto value_in = [&](Registry& reg, std::string_view name) {
    HKEY key = 0;
    if (reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return std::string("no key");
    return Query(reg, key, name, 4).data;
  };
  const std::string one("\x01\0\0\0", 4);
  // Declared before the registry so that it is destroyed after it: the registry's Grouping keeps a
  // pointer to the group.
  CommitGroup group;
  Registry reg(file_);
  reg.JoinGroup(group);
  // Not joined to the group and on a connection of its own, so it sees only what has been
  // committed to the file.
  Registry other(file_);
  {
    CommitGroup::Turn turn(&group, true);
    const HKEY key = Create(reg, "Software\\Tovimer");
    ASSERT_EQ(reg.RegSetValueExA(key, "Kept", 0, REG_DWORD, one), ERROR_SUCCESS);
    EXPECT_EQ(value_in(reg, "Kept"), one) << "the turn reads its own writes";
    EXPECT_EQ(value_in(other, "Kept"), "no key") << "nothing on the disk yet";
    turn.End();
  }
  EXPECT_EQ(value_in(other, "Kept"), one);
  {
    CommitGroup::Turn turn(&group, true);
    HKEY key = 0;
    ASSERT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(reg.RegSetValueExA(key, "Lost", 0, REG_DWORD, one), ERROR_SUCCESS);
    // Rolls back before the turn ends, so End() must find nothing left to commit. The key from the
    // first turn stays, and the check below is about the value alone.
    reg.DropOpenGroup();
    turn.End();
  }
  EXPECT_EQ(Query(other, Create(other, "Software\\Tovimer"), "Lost", 4).code, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFile, IsOwnerOnlyAndTightensWiderModes) {
  { Registry reg(file_); }
  EXPECT_EQ(PermissionsOf(file_.parent_path()), 0700u);
  EXPECT_EQ(PermissionsOf(file_), 0600u);

  fs::permissions(file_.parent_path(), static_cast<fs::perms>(0755));
  fs::permissions(file_, static_cast<fs::perms>(0644));
  Registry reg(file_);
  reg.RegCloseKey(Create(reg, "Software"));
  EXPECT_EQ(PermissionsOf(file_.parent_path()), 0700u);
  EXPECT_EQ(PermissionsOf(file_), 0600u);
  // The write above makes the WAL file exist, and it has to be checked while reg is open, because
  // SQLite normally removes it when the last connection closes.
  EXPECT_EQ(PermissionsOf(file_.string() + "-wal"), 0600u);
}

TEST_F(RegistryFile, TwoObjectsOnOneFileLoseNothing) {
  constexpr int kEach = 150;
  // Each thread opens its own registry, so the two may also race to create the file and the
  // "Shared" key. The codes go into one vector per thread and are read after the joins, so no
  // locking is needed here.
  auto writer = [this](std::string prefix, std::vector<LSTATUS>* codes) {
    Registry reg(file_);
    for (int i = 0; i < kEach; ++i) {
      HKEY key = 0;
      const std::string name = prefix + std::to_string(i);
      codes->push_back(reg.RegCreateKeyExA(HKEY_CURRENT_USER, "Shared\\" + name, 0, "",
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, nullptr));
      codes->push_back(reg.RegSetValueExA(key, "Owner", 0, REG_SZ, name));
      reg.RegCloseKey(key);
    }
  };
  std::vector<LSTATUS> host_codes, engine_codes;
  std::thread host(writer, "host", &host_codes);
  std::thread engine(writer, "engine", &engine_codes);
  host.join();
  engine.join();

  for (const auto* codes : {&host_codes, &engine_codes}) {
    // Each round adds two codes, so 150 rounds must give 300 successes; a call that gave up
    // waiting for the lock would lower the count.
    EXPECT_EQ(std::count(codes->begin(), codes->end(), ERROR_SUCCESS), 2 * kEach);
  }
  Registry reader(file_);
  HKEY shared = 0;
  ASSERT_EQ(reader.RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
  // The prefixes keep the names of the threads apart, so 300 sub-keys mean that no creation was
  // lost.
  EXPECT_EQ(SubKeys(reader, shared).size(), 2u * kEach);
}

TEST_F(RegistryFile, HandleToAKeyDeletedElsewhereGivesKeyDeleted) {
  Registry engine(file_);
  Registry host(file_);
  const HKEY key = Create(engine, "Software\\Tovimer\\PC2");
  ASSERT_EQ(host.RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovimer\\PC2"), ERROR_SUCCESS);
  host.RegCloseKey(Create(host, "Software\\Tovimer\\PC2"));

  // The handle stays bound to the deleted key, not to the new one of that name.
  EXPECT_EQ(Query(engine, key, "V", 10).code, ERROR_KEY_DELETED);
  EXPECT_EQ(engine.RegSetValueExA(key, "V", 0, REG_SZ, "x"), ERROR_KEY_DELETED);
  EXPECT_EQ(engine.RegDeleteValueA(key, "V"), ERROR_KEY_DELETED);
  HKEY sub = 0;
  // An empty path names the handle's own key, so it gives no way back to the key that now has that
  // name.
  EXPECT_EQ(engine.RegOpenKeyExA(key, "", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
  EXPECT_EQ(engine.RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryFile, StorageFailureGivesRegistryIoFailed) {
  // A plain file stands where the folder should be, so the database can't be created whatever
  // rights the user has. The constructor doesn't report this; every call made afterwards does.
  std::ofstream(tmp_ / "plain") << "x";
  Registry reg(tmp_ / "plain" / "registry.sqlite");
  HKEY key = 0;
  EXPECT_EQ(reg.RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, "", REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, &key, nullptr),
            ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key), ERROR_REGISTRY_IO_FAILED);
}

// A file whose pages were damaged is refused whole, never read as a file
// whose values are missing, and is left as it was for the user to inspect.
TEST_F(RegistryFile, DamagedFileGivesRegistryIoFailedAndStaysAsItIs) {
  {
    Registry reg(file_);
    const HKEY key = Create(reg, "Software\\Tovimer");
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(reg.RegSetValueExA(key, "Value" + std::to_string(i), 0, REG_SZ, Repeat("x", 40)),
                ERROR_SUCCESS);
  }
  // The bytes below are read from the main file alone, so the close must have moved everything out
  // of the WAL.
  ASSERT_FALSE(fs::exists(file_.string() + "-wal") && fs::file_size(file_.string() + "-wal") > 0);
  std::string bytes;
  {
    std::ifstream in(file_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The SQLite header stores the page size big-endian in these two bytes: 0x10 0x00 gives 4096.
  // The casts keep a byte above 0x7F from being sign-extended.
  const size_t page =
      (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  ASSERT_GT(bytes.size(), 3 * page);
  // Flip bits in the header of the last page, one of the values' pages: the
  // keys still read, so only a check of the whole file notices.
  const size_t last = (bytes.size() / page - 1) * page;
  // last is the start of the last page: a file of 10 pages of 4096 bytes gives 9 * 4096 = 36864.
  // XOR with a nonzero constant changes each byte, whatever it held.
  for (size_t i = 0; i < 8; ++i) bytes[last + i] = static_cast<char>(bytes[last + i] ^ 0x5A);
  {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  Registry reg(file_);
  HKEY key = 0;
  EXPECT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_READ, &key),
            ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(reg.RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, "", REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, &key, nullptr),
            ERROR_REGISTRY_IO_FAILED);
  std::ifstream in(file_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

// Each good open keeps a backup beside the file. A file made empty, or one
// that fails its check, is refused and kept aside, and the backup restored:
// what it held comes back, and Refused() tells it.
TEST_F(RegistryFile, AnEmptyOrDamagedFileIsRefusedAndItsBackupRestored) {
  const auto put = [](Registry& reg, const std::string& name) {
    const HKEY key = Create(reg, "Software\\Tovimer");
    ASSERT_EQ(reg.RegSetValueExA(key, name, 0, REG_SZ, "v"), ERROR_SUCCESS);
  };
  // Opens the key instead of creating it, so that asking does not add anything to the restored
  // store.
  const auto holds = [](Registry& reg, const std::string& name) {
    HKEY key = 0;
    if (reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return false;
    return Query(reg, key, name, 16).code == ERROR_SUCCESS;
  };
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {{"empty", ""}, {"garbage", std::string(8192, 'g')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the backup and the refused file of the previous case away too, so each case starts
    // with nothing.
    fs::remove_all(file_.parent_path());
    {
      Registry reg(file_);
      EXPECT_EQ(reg.Refused(), "");
      put(reg, "Before");
    }
    {
      Registry reg(file_);  // a good open: the backup holds "Before"
      EXPECT_EQ(reg.Refused(), "");
      put(reg, "After");
    }
    ASSERT_TRUE(fs::exists(file_.string() + ".bak"));
    // A WAL left beside the file could be applied to the new content. Removing a file that does
    // not exist is no error here.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(file_.string() + suffix);
    {
      // In the first case this leaves a file of 0 bytes, which must be refused, unlike a missing
      // file, which opens as new with Refused() empty.
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    Registry reg(file_);
    EXPECT_NE(reg.Refused().find("the backup of the last good file is restored"), std::string::npos)
        << reg.Refused();
    EXPECT_TRUE(holds(reg, "Before"));
    EXPECT_FALSE(holds(reg, "After")) << "written after the backup";
    EXPECT_EQ(fs::file_size(file_.string() + ".refused"), c.content.size());
  }
}

// A bit flipped inside one value's record passes the file's own check: the
// record's check finds it, and the value reads as damaged, not as another
// value or as missing. Its neighbours read as they were.
TEST_F(RegistryFile, AValueWhoseRecordFailsItsCheckReadsAsDamaged) {
  struct Case {
    const char* what;
    std::string find;  // the bytes in the file that are hit
    const char* asked;
  };
  // The second case hits the lower-case form of the name, although the value is set as
  // "PartnerList"; the search is case-sensitive, so only that form matches.
  const Case cases[] = {
      {"data", "L001_F000007", "Counter"},
      {"name", "partnerlist", "PartnerList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp_ / "home");
    {
      Registry reg(file_);
      const HKEY ids = Create(reg, "Software\\Tovimer\\IDs");
      ASSERT_EQ(reg.RegSetValueExA(ids, "Counter", 0, REG_SZ, "L001_F000007"), ERROR_SUCCESS);
      ASSERT_EQ(reg.RegSetValueExA(ids, "Other", 0, REG_SZ, "kept"), ERROR_SUCCESS);
      const HKEY partners = Create(reg, "Software\\Tovimer\\L001");
      ASSERT_EQ(reg.RegSetValueExA(partners, "PartnerList", 0, REG_SZ, ";PC2;PC3;"), ERROR_SUCCESS);
    }
    std::string bytes;
    {
      std::ifstream in(file_, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find(c.find);
    ASSERT_NE(at, std::string::npos);
    // A second copy would leave it open whether the byte changed below belongs to the record that
    // is read.
    ASSERT_EQ(bytes.find(c.find, at + 1), std::string::npos);
    const size_t last = at + c.find.size() - 1;
    // Turns '7' into '6', so the counter would read as a plausible "L001_F000006", and 't' into
    // 'u', so the name becomes "partnerlisu". The length stays the same, which leaves the layout
    // of the page intact.
    bytes[last] = static_cast<char>(bytes[last] ^ 0x01);
    {
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    Registry reg(file_);
    const HKEY ids = Create(reg, "Software\\Tovimer\\IDs");
    const HKEY partners = Create(reg, "Software\\Tovimer\\L001");
    const HKEY hit = std::string(c.asked) == "Counter" ? ids : partners;
    // In the name case the lookup no longer matches the record, so without its check the value
    // would look merely missing.
    EXPECT_EQ(Query(reg, hit, c.asked, 100).code, ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(Query(reg, ids, "Other", 100).data.substr(0, 4), "kept");
    // Beside the damaged record no name is surely missing; elsewhere it is.
    EXPECT_EQ(Query(reg, hit, "Missing", 100).code, ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(Query(reg, hit == ids ? partners : ids, "Missing", 100).code, ERROR_FILE_NOT_FOUND);
    // Written again, the value is whole.
    ASSERT_EQ(reg.RegSetValueExA(hit, c.asked, 0, REG_SZ, "new"), ERROR_SUCCESS);
    EXPECT_EQ(Query(reg, hit, c.asked, 100).code, ERROR_SUCCESS);
  }
}

// Value and key names compare one character to one: "Straße" is not "STRASSE".
// Registries opened and closed in turn, and two open at once making the
// same calls: each answers from its own store.
TEST(Registry, EachRegistryAnswersFromItsOwnStore) {
  Registry kept = Registry::InMemory();
  const HKEY kept_key = Create(kept, "Software\\Tovimer");
  ASSERT_EQ(kept.RegSetValueExA(kept_key, "Run", 0, REG_SZ, "kept"), ERROR_SUCCESS);
  // kept stays open while each round opens and closes another store. "Run" must be missing at the
  // start of every round, although kept and the round before both set it.
  for (int i = 0; i < 20; ++i) {
    Registry reg = Registry::InMemory();
    const HKEY key = Create(reg, "Software\\Tovimer");
    EXPECT_EQ(Query(reg, key, "Run", 100).code, ERROR_FILE_NOT_FOUND) << i;
    const std::string value = "run " + std::to_string(i);
    ASSERT_EQ(reg.RegSetValueExA(key, "Run", 0, REG_SZ, value), ERROR_SUCCESS);
    const Queried mine = Query(reg, key, "Run", 100);
    // size counts the NUL, so the text is one shorter: "run 7" gives 6. This holds because the
    // text is ASCII, with one byte per character.
    EXPECT_EQ(mine.data.substr(0, mine.size - 1), value) << i;
    const Queried other = Query(kept, kept_key, "Run", 100);
    EXPECT_EQ(other.data.substr(0, other.size - 1), "kept") << i;
  }
}

TEST(Registry, NamesFoldOneCharacterToOne) {
  Registry reg = Registry::InMemory();
  // The literal is split because a hex escape takes every hex digit that follows, so the "e" would
  // otherwise join \x9F.
  const HKEY key = Create(reg,
                          "Software\\Stra\xC3\x9F"
                          "e");
  ASSERT_EQ(reg.RegSetValueExA(key,
                               "Stra\xC3\x9F"
                               "e",
                               0, REG_SZ, "sharp"),
            ERROR_SUCCESS);
  // If ß were folded to "ss", this would overwrite "sharp"; the two queries below must find two
  // separate values.
  ASSERT_EQ(reg.RegSetValueExA(key, "STRASSE", 0, REG_SZ, "double"), ERROR_SUCCESS);
  EXPECT_EQ(Query(reg, key,
                  "STRA\xC3\x9F"
                  "E",
                  10)
                .data.substr(0, 6),
            std::string("sharp\0", 6));
  EXPECT_EQ(Query(reg, key, "strasse", 10).data.substr(0, 7), std::string("double\0", 7));
  HKEY other = 0;
  EXPECT_EQ(reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\STRASSE", 0, KEY_READ, &other),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFile, LockHeldPastTheTimeoutGivesRegistryIoFailed) {
  Registry reg(file_);
  EXPECT_EQ(reg.LockTimeoutMs(), 5000);
  reg.LockTimeoutMs(5);  // the test's wait; the outcome is the same
  const HKEY key = Create(reg, "Software");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // Holds the file's lock on a separate connection until the ROLLBACK, so the write below can't
  // start.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reg.RegSetValueExA(key, "V", 0, REG_SZ, "x"), ERROR_REGISTRY_IO_FAILED);
  // Only a lower bound: the call must have waited for the lock instead of failing at once. How
  // much longer it takes depends on the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same handle works again once the lock is gone, so a timed-out call leaves neither the
  // registry nor the handle unusable.
  EXPECT_EQ(reg.RegSetValueExA(key, "V", 0, REG_SZ, "x"), ERROR_SUCCESS);
}

}  // namespace
}  // namespace tov::os

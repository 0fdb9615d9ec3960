// The machine's registry: the narrow-character Win32 registry calls under
// HKEY_CURRENT_USER, kept in one SQLite file so that several processes of the
// machine can read and write it at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/CommitGroup.h"

struct sqlite3;

namespace tov::os {

using HKEY = uint32_t;
using LSTATUS = int32_t;

inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;

inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// Bytes the text takes in the machine's ANSI code page: one per Windows-1252
// character, the UTF-8 bytes of any other character. REG_SZ sizes count this
// (plus the NUL), so buffer limits fall where they fall on a Western machine.
uint32_t AnsiSize(std::string_view utf8);

// Key and value names are matched case-insensitively and keep the case they
// were created with. Text crosses these calls as UTF-8; a REG_SZ value is
// returned as its text and a NUL, while every REG_SZ size counts AnsiSize.
// Each value's record carries a check: a value whose record fails it, and a
// missing value beside a record that fails it, give ERROR_REGISTRY_CORRUPT,
// never the value or ERROR_FILE_NOT_FOUND.
// Each call is one transaction. Storage failures, a file that could not be
// opened and a lock held past 5 s (LockTimeoutMs) give
// ERROR_REGISTRY_IO_FAILED; a handle
// whose key was deleted, by this object or another, gives ERROR_KEY_DELETED.
class Registry {
 public:
  // The file and its WAL companions are kept at mode 0600 in a 0700 folder.
  explicit Registry(const std::filesystem::path& file);
  // A file that existed with no content, is no database or fails its check
  // is refused (kept beside it as ".refused") and the backup of the last
  // good file (".bak" beside it, written at each good open) restored; this
  // tells what happened, empty when the file was good. Values written since
  // the backup are gone: counters must be raised past what the data holds.
  const std::string& Refused() const { return refused_; }
  // A private store with the same schema, for tests.
  static Registry InMemory();

  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;
  ~Registry();

  // How long a call waits for a lock another process holds on the file.
  static constexpr int kDefaultLockTimeoutMs = 5000;
  int LockTimeoutMs() const { return lock_timeout_ms_; }
  // Tests shorten the wait; production keeps the default.
  void LockTimeoutMs(int ms);

  // The writes of a grouped turn go into the group's open transaction, each
  // call a savepoint of it; the machine joins its registry to its loop's
  // group. Destruction (a clean close) commits what is open.
  void JoinGroup(CommitGroup& group);
  // The process died: the open group is rolled back, never committed.
  void DropOpenGroup();
  // The group's hold on the file's transaction.
  struct Grouping final : CommitGroup::Member {
    sqlite3* db = nullptr;
    CommitGroup* group = nullptr;
    bool open = false;
    void CommitOpenGroup() override;
  };

  // sub_key is a path ("Software\Tovimer") below key; handles are small
  // integers from 1.
  LSTATUS RegOpenKeyExA(HKEY key, std::string_view sub_key, uint32_t options, uint32_t sam,
                        HKEY* result);
  // Creates every missing level; *disposition (may be null) tells
  // REG_CREATED_NEW_KEY from REG_OPENED_EXISTING_KEY.
  LSTATUS RegCreateKeyExA(HKEY key, std::string_view sub_key, uint32_t reserved,
                          std::string_view class_name, uint32_t options, uint32_t sam, HKEY* result,
                          uint32_t* disposition);
  // *data is the caller's buffer and *data_size its capacity. The stored type
  // is not checked against the buffer. Too small gives ERROR_MORE_DATA with
  // *data_size set to the need; otherwise the value is written at the front of
  // the buffer (which grows when a REG_SZ text takes more UTF-8 bytes than
  // ANSI ones) and *data_size is set to its size.
  LSTATUS RegQueryValueExA(HKEY key, std::string_view value_name, uint32_t* reserved,
                           uint32_t* type, std::string* data, uint32_t* data_size);
  // REG_SZ data is text up to its first NUL; REG_DWORD data is 4 bytes,
  // little-endian; REG_BINARY data is stored as given.
  LSTATUS RegSetValueExA(HKEY key, std::string_view value_name, uint32_t reserved, uint32_t type,
                         std::string_view data);
  // The index-th sub-key in ascending order of the upper-cased names. *name
  // gets the name and a NUL, *name_size its size; class_name may be null.
  LSTATUS RegEnumKeyExA(HKEY key, uint32_t index, std::string* name, uint32_t* name_size,
                        uint32_t* reserved, std::string* class_name, uint32_t* class_size);
  // Deletes a key without sub-keys, and its values; one with sub-keys gives
  // ERROR_ACCESS_DENIED.
  LSTATUS RegDeleteKeyA(HKEY key, std::string_view sub_key);
  LSTATUS RegDeleteValueA(HKEY key, std::string_view value_name);
  LSTATUS RegCloseKey(HKEY key);

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  struct Handle {
    int64_t key_id;
    uint32_t sam;
  };
  explicit Registry(std::unique_ptr<sqlite3, Closer> db);
  void LeaveGroup() noexcept;

  // The key id and rights of an open handle or of the predefined hive.
  const Handle* Find(HKEY key) const;
  HKEY AddHandle(int64_t key_id, uint32_t sam);

  std::unique_ptr<sqlite3, Closer> db_;
  // Held apart so that a moved registry keeps its place in the group.
  std::unique_ptr<Grouping> grouping_ = std::make_unique<Grouping>();
  int lock_timeout_ms_ = kDefaultLockTimeoutMs;
  std::string refused_;
  std::map<HKEY, Handle> handles_;
};

}  // namespace tov::os

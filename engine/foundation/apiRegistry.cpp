/*
 * Wraps the registry calls so that callers deal in strings, numbers and raised errors instead of
 * handles and codes. Each operation opens its own key in a guard, which closes it on return and on
 * a raise alike, so no handle outlives a call. A missing key raises in the string readers, but
 * counts as nothing to do when a value is deleted or keys are listed. Writing an empty string
 * turns into deleting the value, and deleting a key lists and removes its sub-keys first. Damaged
 * values go through one routine that remembers which were already logged.
 */
#include "engine/foundation/apiRegistry.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

using os::ERROR_FILE_NOT_FOUND;
using os::ERROR_NO_MORE_ITEMS;
using os::ERROR_SUCCESS;
using os::HKEY;

constexpr uint32_t kStringChars = 2000;
constexpr uint32_t kLongStringChars = 50000;
constexpr uint32_t kKeyNameChars = 2000;
// Odd on purpose of the reading loop: taking bytes 0, 2 and so on up to 1000 gives 501 characters,
// so a text of 500 characters still leaves a NUL behind it.
constexpr uint32_t kBinaryBytes = 1001;
// Passed as the action to RaiseRegError, where it selects the delete wording for code 2.
constexpr std::string_view kDelete = "DEL";

// An open key, closed when the operation ends or raises.
class OpenKey {
 public:
  explicit OpenKey(os::Registry& registry) : registry_(registry) {}
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    // Zero means the open failed or was never tried, so there is nothing to close.
    if (handle_ != 0) registry_.RegCloseKey(handle_);
  }

  // Good for one open per object: a second would overwrite the first handle, which would then
  // never be closed.
  HKEY* Out() { return &handle_; }
  HKEY get() const { return handle_; }

 private:
  os::Registry& registry_;
  HKEY handle_ = 0;
};

std::string SubPath(std::string_view path, std::string_view name) {
  std::string sub(path);
  sub += '\\';
  sub += name;
  return sub;
}

// Without a NUL, find gives npos and the whole buffer comes back.
std::string UpToNul(const std::string& buffer) { return buffer.substr(0, buffer.find('\0')); }

}  // namespace

// An empty value is never stored: the entry is deleted instead, and in that case a missing key is
// not created. If the key exists, GetStringValue then reads the missing entry as empty, so the
// caller gets back what it set.
void apiRegistry::SetStringValue(HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                                 std::string_view psValue) {
  if (psValue.empty()) {
    DeleteValueNameDataPair(phHive, psPath, psSubKey);
    return;
  }
  OpenKey key(registry_);
  int32_t code = registry_.RegCreateKeyExA(phHive, psPath, 0, "", os::REG_OPTION_NON_VOLATILE,
                                           os::KEY_ALL_ACCESS, key.Out(), nullptr);
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "SetStringValue->apiRegCreateKeyEx");
  code = registry_.RegSetValueExA(key.get(), psSubKey, 0, os::REG_SZ, psValue);
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "apiRegCreateKeyEx->apiRegSetStringValue");
}

// Asks for full access, so a key that exists but does not open with those rights also gives false.
bool apiRegistry::KeyExists(HKEY phHive, std::string_view psRegKey) {
  OpenKey key(registry_);
  return registry_.RegOpenKeyExA(phHive, psRegKey, 0, os::KEY_ALL_ACCESS, key.Out()) ==
         ERROR_SUCCESS;
}

// A missing value gives an empty string, but a missing key raises. Callers unsure of the key have
// to ask KeyExists first. pbLongString selects the larger buffer for long texts.
std::string apiRegistry::GetStringValue(HKEY phHive, std::string_view psPath,
                                        std::string_view psSubKey, bool pbLongString) {
  OpenKey key(registry_);
  int32_t code = registry_.RegOpenKeyExA(phHive, psPath, 0, os::KEY_ALL_ACCESS, key.Out());
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "GetStringValue->apiRegOpenKeyEx");
  std::string buffer(pbLongString ? kLongStringChars : kStringChars, '\0');
  auto size = static_cast<uint32_t>(buffer.size());
  uint32_t type = 0;
  code = registry_.RegQueryValueExA(key.get(), psSubKey, nullptr, &type, &buffer, &size);
  if (code == ERROR_FILE_NOT_FOUND) return {};
  // Tested before the general failure, so that the damage is logged with the value's name before
  // the error is raised.
  if (code == os::ERROR_REGISTRY_CORRUPT)
    RaiseDamaged(psPath, psSubKey, "GetStringValue->apiRegQueryStringValue");
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "GetStringValue->apiRegQueryStringValue");
  return UpToNul(buffer);
}

void apiRegistry::SetLongValue(HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                               int32_t plValue) {
  OpenKey key(registry_);
  int32_t code = registry_.RegCreateKeyExA(phHive, psPath, 0, "", os::REG_OPTION_NON_VOLATILE,
                                           os::KEY_ALL_ACCESS, key.Out(), nullptr);
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "SetLongValue->apiRegCreateKeyEx");
  const auto bits = static_cast<uint32_t>(plValue);
  std::string bytes(4, '\0');
  // Lowest byte first, as a REG_DWORD is stored: 258 becomes 02 01 00 00. The unsigned copy keeps
  // the shifts well defined for negative numbers.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  code = registry_.RegSetValueExA(key.get(), psSubKey, 0, os::REG_DWORD, bytes);
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "SetLongValue->apiRegSetLongValue");
}

// With pbReturnMin1IfNoKey, a missing key or a missing value gives -1, which cannot be told from a
// stored -1. Without it, both raise.
int32_t apiRegistry::GetLongValue(HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                                  bool pbReturnMin1IfNoKey) {
  OpenKey key(registry_);
  int32_t code = registry_.RegOpenKeyExA(phHive, psPath, 0, os::KEY_ALL_ACCESS, key.Out());
  if (code == ERROR_FILE_NOT_FOUND && pbReturnMin1IfNoKey) return -1;
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "GetLongValue->apiRegOpenKeyEx");
  std::string buffer(4, '\0');
  uint32_t size = 4;
  uint32_t type = 0;
  code = registry_.RegQueryValueExA(key.get(), psSubKey, nullptr, &type, &buffer, &size);
  if (code == os::ERROR_REGISTRY_CORRUPT)
    RaiseDamaged(psPath, psSubKey, "GetLongValue->apiRegQueryLongValue");
  if (code == ERROR_FILE_NOT_FOUND && pbReturnMin1IfNoKey) return -1;
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "GetLongValue->apiRegQueryLongValue");
  uint32_t bits = 0;
  // The cast to an unsigned byte matters: a char of FF could count as -1 and would then set all
  // the higher bits too.
  for (int i = 0; i < 4; ++i) bits |= uint32_t{static_cast<uint8_t>(buffer[i])} << (8 * i);
  return static_cast<int32_t>(bits);
}

// Works from the leaves up, since a key with sub-keys is not deleted directly. For A holding B and
// C it removes B and C, then calls itself again for A, which now has no children and is deleted. A
// key that is already missing lists no children and raises at the delete.
void apiRegistry::DeleteSubKey(HKEY phHive, std::string_view psPath,
                               std::string_view psSubKeyToDelete) {
  const std::string path = SubPath(psPath, psSubKeyToDelete);
  const Collection<std::string> children = EnumRegKeys(phHive, path);
  if (children.Empty()) {
    OpenKey parent(registry_);
    int32_t code = registry_.RegOpenKeyExA(phHive, psPath, 0, os::KEY_ALL_ACCESS, parent.Out());
    if (code != ERROR_SUCCESS) RaiseRegError(code, kDelete, "apiRegDeleteKey->apiRegOpenKeyEx");
    code = registry_.RegDeleteKeyA(parent.get(), psSubKeyToDelete);
    if (code != ERROR_SUCCESS) RaiseRegError(code, kDelete, "DeleteSubKey->apiRegDeleteKey");
    return;
  }
  // The names were collected before the first deletion, so removing keys cannot shift the
  // enumeration and skip one.
  for (const std::string& child : children) DeleteSubKey(phHive, path, child);
  DeleteSubKey(phHive, psPath, psSubKeyToDelete);
}

// Can be repeated without harm: a missing key or value is already the wanted result. Other
// failures raise.
void apiRegistry::DeleteValueNameDataPair(HKEY phHive, std::string_view psPath,
                                          std::string_view psValueNameToDelete) {
  OpenKey key(registry_);
  int32_t code = registry_.RegOpenKeyExA(phHive, psPath, 0, os::KEY_ALL_ACCESS, key.Out());
  if (code == ERROR_FILE_NOT_FOUND) return;
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "DeleteValueNameDataPair->apiRegOpenKeyEx");
  code = registry_.RegDeleteValueA(key.get(), psValueNameToDelete);
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
    RaiseRegError(code, kDelete, "DeleteValueNameDataPair->apiRegDeleteValue");
  }
}

Collection<std::string> apiRegistry::EnumRegKeys(HKEY phHive, std::string_view psPathToEnum) {
  Collection<std::string> names;
  OpenKey key(registry_);
  int32_t code = registry_.RegOpenKeyExA(phHive, psPathToEnum, 0, os::KEY_READ, key.Out());
  if (code == ERROR_FILE_NOT_FOUND) return names;
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "EnumRegKeys->apiRegOpenKeyEx");
  for (uint32_t index = 0;; ++index) {
    std::string name(kKeyNameChars, '\0');
    std::string class_name(kKeyNameChars, '\0');
    // Both sizes are input and output of the call, so they and the buffers are set afresh for each
    // key. A short name would otherwise shrink the room for the next.
    uint32_t name_size = kKeyNameChars;
    uint32_t class_size = kKeyNameChars;
    code = registry_.RegEnumKeyExA(key.get(), index, &name, &name_size, nullptr, &class_name,
                                   &class_size);
    if (code != ERROR_SUCCESS) break;
    // The name ends at the NUL the call wrote; name_size counts ANSI bytes, not UTF-8 ones.
    std::string found = UpToNul(name);
    // Stored under its own name as well, so a caller can look a key up by name.
    names.Add(found, found);
  }
  // The loop ends on the first code other than success. Only "no more items" is the normal end;
  // anything else would mean a partial list and is raised.
  if (code != ERROR_NO_MORE_ITEMS) RaiseRegError(code, "", "EnumRegKeys->apiRegEnumKeyEx");
  return names;
}

std::string apiRegistry::GetStringFromBinary(HKEY phHive, std::string_view psPath,
                                             std::string_view psSubKey) {
  OpenKey key(registry_);
  int32_t code = registry_.RegOpenKeyExA(phHive, psPath, 0, os::KEY_ALL_ACCESS, key.Out());
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "GetStringFromBinary->apiRegOpenKeyEx");
  std::string bytes(kBinaryBytes, '\0');
  uint32_t size = kBinaryBytes;
  uint32_t type = os::REG_BINARY;
  code = registry_.RegQueryValueExA(key.get(), psSubKey, nullptr, &type, &bytes, &size);
  if (code == ERROR_FILE_NOT_FOUND) return {};
  if (code == os::ERROR_REGISTRY_CORRUPT)
    RaiseDamaged(psPath, psSubKey, "GetStringFromBinary->apiRegQueryStringValue");
  if (code != ERROR_SUCCESS) {
    RaiseRegError(code, "", "GetStringFromBinary->apiRegQueryStringValue");
  }
  std::string ansi;
  // Takes the first byte of each pair, undoing SetStringAsBinary: 41 00 42 00 gives "AB". Bytes
  // past the stored data are still NUL and are cut off afterwards.
  for (uint32_t i = 0; i < kBinaryBytes; i += 2) ansi.push_back(bytes[i]);
  return os::text::FromWindows1252(UpToNul(ansi));
}

// Writes each character as its Windows-1252 byte and a zero byte, with no terminator. Converting
// first keeps it at one byte per character: an e acute, two bytes in UTF-8, becomes E9 00. Unlike
// SetStringValue, an empty text is written as an empty value and not deleted.
void apiRegistry::SetStringAsBinary(HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                                    std::string_view psValue) {
  OpenKey key(registry_);
  int32_t code = registry_.RegCreateKeyExA(phHive, psPath, 0, "", os::REG_OPTION_NON_VOLATILE,
                                           os::KEY_ALL_ACCESS, key.Out(), nullptr);
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "SetStringValue->apiRegCreateKeyEx");
  std::string bytes;
  for (const char ansi : os::text::ToWindows1252(psValue)) {
    bytes.push_back(ansi);
    bytes.push_back('\0');
  }
  code = registry_.RegSetValueExA(key.get(), psSubKey, 0, os::REG_BINARY, bytes);
  if (code != ERROR_SUCCESS) RaiseRegError(code, "", "apiRegCreateKeyEx->apiRegSetStringValue");
}

void apiRegistry::RaiseDamaged(std::string_view psPath, std::string_view psName,
                               std::string_view psErrSource) {
  const std::string value = std::string(psPath) + "\\" + std::string(psName);
  // Each value is logged once, in upper case for the comparison since registry names ignore case.
  // Without a log nothing is remembered, so a log attached later still gets the message. The error
  // itself is raised every time.
  if (damage_log_ && damage_told_.insert(os::text::Upper(value)).second)
    damage_log_("apiRegistry: the registry value " + value +
                " is damaged: its stored record fails its check; it is not read");
  RaiseRegError(os::ERROR_REGISTRY_CORRUPT, "", psErrSource);
}

// Callers rely on this not returning, as they go straight on with the key or buffer after it. The
// error keeps the registry's code as its number, and the text ends with the call that failed.
void apiRegistry::RaiseRegError(int32_t plErrCode, std::string_view psAction,
                                std::string_view psErrSource) const {
  std::string text;
  switch (plErrCode) {
    case 2:
      text = psAction == kDelete ? "Unable do delete registry key. Key may be deleted already"
                                 : "Registry key is missing";
      break;
    case 3:
      text = "Unable to open registry key";
      break;
    case 4:
      text = "Cannot read from registry key";
      break;
    case 5:
      text = "Cannot write from registry key";
      break;
    case 6:
      text = "Not enough memory to be able to read the registry";
      break;
    case 7:
    case 87:
      text = "Invalid parameter when calling apiRegistry function";
      break;
    case 8:
      text = "Access to the registry is denied";
      break;
    // The end of an enumeration gets no text of its own, so the message holds just the error
    // source.
    case 259:
      break;
    case os::ERROR_REGISTRY_CORRUPT:
      text = "The registry value is damaged";
      break;
    default:
      text = "Error calling API function";
      break;
  }
  Raise(plErrCode, "apiRegistry", text + "\r\nErrorsource: " + std::string(psErrSource));
}

}  // namespace tov

// The system's only way to the registry: string, number and byte-coded
// string values, keys and sub-keys, with every failing call raised as a
// registry error that names the failing step. Each operation opens the key
// it needs and closes it again. A damaged value (its stored record fails
// its check) is raised as 1015, never read as missing, and told once to the
// damage log.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/Collection.h"
#include "platform/os/Registry.h"

namespace tov {

class apiRegistry {
 public:
  explicit apiRegistry(os::Registry& registry) : registry_(registry) {}

  // Where a damaged value is told, once per value.
  void DamageLog(std::function<void(const std::string&)> log) { damage_log_ = std::move(log); }

  // An empty psValue deletes the value instead.
  void SetStringValue(os::HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                      std::string_view psValue);
  bool KeyExists(os::HKEY phHive, std::string_view psRegKey);
  // Empty when the value is missing; a missing key raises 2.
  std::string GetStringValue(os::HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                             bool pbLongString);
  void SetLongValue(os::HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                    int32_t plValue);
  // -1 for a missing key or value when pbReturnMin1IfNoKey, else they raise 2.
  int32_t GetLongValue(os::HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                       bool pbReturnMin1IfNoKey);
  // Deletes the sub-key with everything below it, depth first.
  void DeleteSubKey(os::HKEY phHive, std::string_view psPath, std::string_view psSubKeyToDelete);
  // A missing key or value is no failure.
  void DeleteValueNameDataPair(os::HKEY phHive, std::string_view psPath,
                               std::string_view psValueNameToDelete);
  // The direct sub-keys' names, keyed by name, in the registry's order;
  // empty when the key is missing.
  Collection<std::string> EnumRegKeys(os::HKEY phHive, std::string_view psPathToEnum);
  // Byte-coded strings: each character's ANSI code followed by a zero byte.
  std::string GetStringFromBinary(os::HKEY phHive, std::string_view psPath,
                                  std::string_view psSubKey);
  void SetStringAsBinary(os::HKEY phHive, std::string_view psPath, std::string_view psSubKey,
                         std::string_view psValue);

 private:
  // Raises the Win32 code with its text and the failing step; psAction "DEL"
  // marks the deleting steps.
  [[noreturn]] void RaiseRegError(int32_t plErrCode, std::string_view psAction,
                                  std::string_view psErrSource) const;

  // Tells the damaged value once, then raises 1015.
  [[noreturn]] void RaiseDamaged(std::string_view psPath, std::string_view psName,
                                 std::string_view psErrSource);

  os::Registry& registry_;
  std::function<void(const std::string&)> damage_log_;
  std::set<std::string> damage_told_;
};

}  // namespace tov

// The machine's class table: creatable classes by ProgID and class
// identifier, each with the function that makes an object of it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/Variant.h"

namespace tov::os {

class Machine;

inline constexpr int32_t kCannotCreateObject = 429;

class ClassTable {
 public:
  using Factory = std::function<std::shared_ptr<tov::Object>(Machine&)>;

  explicit ClassTable(Machine& machine) : machine_(machine) {}

  // Enters the class under its identifier and, when given, its ProgID; a
  // second registration replaces the first.
  void Register(const std::string& clsid, const std::string& prog_id, Factory factory);
  bool IsRegistered(const std::string& clsid_or_prog_id) const;
  // A new object of the class; 429 "ActiveX component can't create object"
  // for a class that is not registered or whose factory makes nothing.
  std::shared_ptr<tov::Object> Create(const std::string& clsid_or_prog_id) const;

  template <typename T>
  std::shared_ptr<T> CreateAs(const std::string& clsid_or_prog_id) const {
    auto object = std::dynamic_pointer_cast<T>(Create(clsid_or_prog_id));
    if (!object) Refuse();
    return object;
  }

 private:
  [[noreturn]] static void Refuse();
  const Factory* Find(const std::string& id) const;

  Machine& machine_;
  std::map<std::string, Factory> by_clsid_;      // folded
  std::map<std::string, std::string> prog_ids_;  // folded ProgID -> folded clsid
};

}  // namespace tov::os

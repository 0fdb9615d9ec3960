/*
 * Maps class identifiers and ProgIDs to factories and makes objects through them. Register and
 * Find fold names alike, so lookups match whatever was registered under the same folded form.
 */
#include "platform/os/Classes.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::os {

void ClassTable::Register(const std::string& clsid, const std::string& prog_id, Factory factory) {
  const std::string key = text::Fold(clsid);
  by_clsid_[key] = std::move(factory);
  if (!prog_id.empty()) prog_ids_[text::Fold(prog_id)] = key;
}

const ClassTable::Factory* ClassTable::Find(const std::string& id) const {
  std::string key = text::Fold(id);
  // A ProgID takes one extra hop to its class identifier; any other name is tried as an identifier
  // itself.
  if (const auto p = prog_ids_.find(key); p != prog_ids_.end()) key = p->second;
  const auto it = by_clsid_.find(key);
  return it == by_clsid_.end() ? nullptr : &it->second;
}

bool ClassTable::IsRegistered(const std::string& clsid_or_prog_id) const {
  return Find(clsid_or_prog_id) != nullptr;
}

void ClassTable::Refuse() {
  Raise(kCannotCreateObject, "ClassTable", "ActiveX component can't create object");
}

std::shared_ptr<tov::Object> ClassTable::Create(const std::string& clsid_or_prog_id) const {
  const Factory* factory = Find(clsid_or_prog_id);
  // An empty factory can be registered, and calling it would throw std::bad_function_call instead
  // of raising 429.
  if (!factory || !*factory) Refuse();
  std::shared_ptr<tov::Object> object = (*factory)(machine_);
  if (!object) Refuse();
  return object;
}

}  // namespace tov::os

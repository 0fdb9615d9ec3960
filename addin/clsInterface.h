// The class the folder property pages create in the host's process: their
// questions by name (the current folder's sync state, the library's version
// and folder, the administrator password, texts) and their requests (start,
// stop or lift read-only of the current folder's sync, a web page, a log
// line). It holds nothing: every object answers from the add-in's state of
// its machine, and answers Empty when the add-in is not loaded.
#pragma once

#include <string>

#include "platform/core/Variant.h"

namespace tov::os {
class Machine;
}

namespace tov::addin {

inline constexpr const char* kInterfaceClsid = "{03FF218D-583F-4454-AF80-9EB592C35804}";
inline constexpr const char* kInterfaceProgId = "TovimerPro.clsInterface";

class clsInterface : public tov::Object {
 public:
  explicit clsInterface(os::Machine& machine) : machine_(machine) {}

  virtual void AcceptOCXparams(const std::string& psParam, const Variant& pvValue);
  virtual Variant GetParam(const std::string& psParam);

 private:
  os::Machine& machine_;
};

}  // namespace tov::addin

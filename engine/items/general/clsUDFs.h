// The user-defined fields of one item: which changed since last sent or
// received (against the mirror kxUserProperties), their "UDF" data lines,
// applying a received line, and comparing a field with another item's.
// Lives with the wrapper or importer that made it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class MirrorWriter;

class clsUDFs {
 public:
  explicit clsUDFs(SrvGlobals& g) : g_(g) {}

  // Set by Compare to "UDF" and the field's type when the values differ.
  std::string UDFtype;
  // True: CreateUDFdata writes every field with a value; false: the changed.
  bool AllFields = false;

  // The item whose fields are handled; a MAPI-library item is opened in the
  // object model. Empties the changed names.
  void ObjToMonitor(const ol::Object& poItem);

  // The mirror through the writer when given (unsaved), else saved at once.
  bool HasUDFsChanged(MirrorWriter* poWriter = nullptr);
  std::string CreateUDFdata();
  void SaveUDFsInNamedProps(MirrorWriter* poWriter = nullptr);
  // One received value: name, "#%", type number, "#%", value.
  void ImportUDFchanges(const std::string& psValue);
  // True when the other item's field of that name holds the same value, or
  // it has none; both values handed out.
  bool Compare(const ol::UserProperty& poUPthis, const ol::Object& poObjOther, Variant& pvValueThis,
               Variant& pvValueOther);

  // The names HasUDFsChanged found changed, from index 1.
  const std::vector<std::string>& ChangedNames() const { return changed_; }

 private:
  void GetValue(const ol::UserProperty& poUP, bool& pbSkip, std::string& psValue);
  static std::string NormalizeValue(std::string_view psValue);
  std::string MirrorText();
  void Log(const std::string& line) const;

  SrvGlobals& g_;
  ol::Item item_;
  std::vector<std::string> changed_{std::string()};
};

}  // namespace tov

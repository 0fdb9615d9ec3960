/*
 * Keeps one list of old values, replaced_, for two kinds of write: type -1 marks a field of the
 * item, another type a named property reached through the folder monitor. A write records the old
 * value before it assigns the new one. Commit or Restore empties the list, and the next write
 * starts a new round.
 */
#include "engine/items/general/MirrorWriter.h"

#include <algorithm>

#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Error.h"

namespace tov {

Variant MirrorWriter::Get(const std::string& psProp, int32_t eMapiType) const {
  return fldmon_.GetNamedProp(item_, psProp, eMapiType);
}

void MirrorWriter::Set(const std::string& psProp, const Variant& pvValue, int32_t eMapiType) {
  // Entries of type -1 are left out, since an item field may bear the same name. Writing B and
  // then C over A records A alone.
  const bool known = std::any_of(replaced_.begin(), replaced_.end(), [&](const Replaced& r) {
    return r.type != -1 && r.prop == psProp;
  });
  if (!known)
    replaced_.push_back({psProp, fldmon_.GetNamedProp(item_, psProp, eMapiType), eMapiType});
  fldmon_.SetNamedPropUnsaved(item_, psProp, pvValue, eMapiType);
}

void MirrorWriter::SetField(const std::string& psName, const Variant& pvValue) {
  const bool known = std::any_of(replaced_.begin(), replaced_.end(), [&](const Replaced& r) {
    return r.type == -1 && r.prop == psName;
  });
  if (!known) replaced_.push_back({psName, item_.Get(psName), -1});
  item_.Set(psName, pvValue);
}

void WriteMirror(clsFolderMonitor& fldmon, const ol::mapi::Message& poItem, MirrorWriter* poWriter,
                 const std::string& psProp, const Variant& pvValue, int32_t eMapiType) {
  if (poWriter)
    poWriter->Set(psProp, pvValue, eMapiType);
  else
    fldmon.SetNamedProp(poItem, psProp, pvValue, eMapiType);
}

void MirrorWriter::Commit() {
  item_.Save();
  replaced_.clear();
}

void MirrorWriter::Restore() {
  // Newest first, with the try inside the loop so that one failing value does not keep the others
  // from going back.
  for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
    try {
      if (it->type == -1)
        item_.Set(it->prop, it->value);
      else
        fldmon_.SetNamedPropUnsaved(item_, it->prop, it->value, it->type);
    } catch (const Error&) {
      // The item may be gone; what stays unsaved ends with its handles.
    }
  }
  replaced_.clear();
}

}  // namespace tov

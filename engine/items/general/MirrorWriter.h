// The mirrors of one item written unsaved, each replaced value remembered:
// a sending run commits them together with its own marks once its message
// files are written, or puts them all back when it cannot finish, so that
// the next change test finds the same differences again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsFolderMonitor;

class MirrorWriter {
 public:
  MirrorWriter(clsFolderMonitor& fldmon, ol::mapi::Message item)
      : fldmon_(fldmon), item_(std::move(item)) {}
  MirrorWriter(const MirrorWriter&) = delete;
  MirrorWriter& operator=(const MirrorWriter&) = delete;

  const ol::mapi::Message& Item() const { return item_; }
  // The mirror as the folder monitor reads it (eMapiType as there).
  Variant Get(const std::string& psProp, int32_t eMapiType) const;
  // Assigns the mirror without saving; the value it had before the first
  // write of this run is kept for Restore.
  void Set(const std::string& psProp, const Variant& pvValue, int32_t eMapiType);
  // Assigns one of the item's own fields the same way (Restore puts it back).
  void SetField(const std::string& psName, const Variant& pvValue);
  // Saves the item with everything assigned to it; the replaced values are
  // forgotten. Raises what the save raises, the values then kept.
  void Commit();
  // Puts every replaced value back, unsaved, and forgets them. Raises nothing.
  void Restore();
  // Mirrors assigned since the last Commit or Restore.
  bool Pending() const { return !replaced_.empty(); }

 private:
  struct Replaced {
    std::string prop;
    Variant value;
    int32_t type;  // -1: a field of the item
  };
  clsFolderMonitor& fldmon_;
  ol::mapi::Message item_;
  std::vector<Replaced> replaced_;
};

// A mirror through the writer when there is one, else saved at once.
void WriteMirror(clsFolderMonitor& fldmon, const ol::mapi::Message& poItem, MirrorWriter* poWriter,
                 const std::string& psProp, const Variant& pvValue, int32_t eMapiType);

}  // namespace tov

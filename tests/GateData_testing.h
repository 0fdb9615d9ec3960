// What a computer that syncs none of a partner's folders sends to name one
// of them: the data of each message type the gate knows, in its row's layout.
#pragma once

#include <string>
#include <vector>

#include "engine/protocol/clsProtocolProc_Gate.h"

namespace tov::scenario {

// The sender's own words where a type carries more than the folder: the
// rest of a new folder's line and a rename's old and new names.
struct GateDataTails {
  std::string new_folder;
  std::string rename;
};

// Data in the layout the type's row gives, naming the folder at `path` with
// the ID `id`.
inline std::string GateDataFor(const gate::Row& row, const std::string& path, const std::string& id,
                               const GateDataTails& tails) {
  std::vector<std::string> fields(5, "-");
  switch (row.rule) {
    case gate::Rule::kNewFolder:
      return path + tails.new_folder;
    case gate::Rule::kMove:
      return path + "#%" + path;
    case gate::Rule::kRename:
      return id + tails.rename;
    case gate::Rule::kItemDelete:
    case gate::Rule::kAskItem:
      fields[0] = "PCA_000001";
      break;
    default:
      break;
  }
  switch (row.ref) {
    case gate::Ref::kWholePath:
      return path;
    case gate::Ref::kIDBeforeHash:
      return id + "#$3";
    case gate::Ref::kID:
      fields[row.field] = id;
      break;
    case gate::Ref::kPath:
      fields[row.field] = path;
      break;
    case gate::Ref::kNone:
      break;
  }
  std::string data;
  for (const std::string& f : fields) data += (data.empty() ? "" : "#%") + f;
  return data;
}

}  // namespace tov::scenario

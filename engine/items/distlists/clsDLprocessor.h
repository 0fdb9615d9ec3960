// The distribution-list processor, as engine control and the message
// dispatch know it: the start-up makes the one instance when its item kind is
// monitored and the shutdown releases it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;

class clsDLprocessor {
 public:
  virtual ~clsDLprocessor() = default;

  // Passes 889, 890, 900 and the import errors on.
  virtual void pmsgImportDL(const std::string& psMsg, const std::string& psFile,
                            clsComputer& poComp) = 0;

  // --- Data messages of new and changed items (peEventSource: 1 new, 2 changed), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateDLDataFiles(const ol::Object& /*poItem*/, bool /*pbCreateDuplicate*/,
                                 int32_t /*peEventSource*/, const ol::mapi::Folder& /*poFld*/,
                                 const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsDLprocessor", "CreateDLDataFiles is not available in this build");
  }
};

}  // namespace tov

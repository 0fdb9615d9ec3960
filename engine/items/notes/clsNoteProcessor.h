// The note processor, as engine control and the message dispatch know it:
// the start-up makes the one instance when its item kind is monitored and the
// shutdown releases it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;

class clsNoteProcessor {
 public:
  virtual ~clsNoteProcessor() = default;

  // Reads the header from the message file; passes 890, 900 and the import
  // errors on.
  virtual void pmsgImportNote(const std::string& psMsg, const std::string& psFile,
                              clsComputer& poComp) = 0;

  // --- Data messages of new and changed items (peAction: 0 new, 1 update), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateNoteDataFiles(const ol::Object& /*poItem*/, const ol::mapi::Folder& /*poFld*/,
                                   int32_t /*peAction*/, const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsNoteProcessor", "CreateNoteDataFiles is not available in this build");
  }
};

}  // namespace tov

// The mail processor, as engine control and the message dispatch know it:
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

class clsMailProcessor {
 public:
  virtual ~clsMailProcessor() = default;

  // Passes 890, 900 and the import errors on.
  virtual void pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp) = 0;
  // Passes 887 and 888 on.
  virtual void pmsgAskMail(const std::string& psMsgData, clsComputer& poComp) = 0;
  // Raises 888 for a missing folder.
  virtual void pmsgCompareMsgs(const std::string& psMsgData, const std::string& psFile,
                               clsComputer& poComp) = 0;
  virtual void pmsgSetAllItemsRead(const std::string& psMsg) = 0;

  // --- Data messages of new and changed items (peAction: 0 new, 1 update), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateMailDataFiles(const ol::Object& /*poItem*/, const ol::mapi::Folder& /*poFld*/,
                                   bool /*pbCreateDuplicate*/, int32_t /*peAction*/,
                                   const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsMailProcessor", "CreateMailDataFiles is not available in this build");
  }
  // Sets "kxUnread" to false on every item of the folder that has it true;
  // failures go to the central error handler.
  virtual void ResetAllUnreadItemProps(const ol::mapi::Folder& poFld) = 0;
};

}  // namespace tov

// The mail processor, as engine control and the message dispatch know it:
// the start-up makes the one instance when its item kind is monitored and the
// shutdown releases it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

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
  // Sets "kxUnread" to false on every item of the folder that has it true;
  // failures go to the central error handler.
  virtual void ResetAllUnreadItemProps(const ol::mapi::Folder& poFld) = 0;

  // --- Data messages of new and changed items (peAction: 0 new, 1 update), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateMailDataFiles(const ol::Object& /*poItem*/, const ol::mapi::Folder& /*poFld*/,
                                   bool /*pbCreateDuplicate*/, int32_t /*peAction*/,
                                   const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsMailProcessor", "CreateMailDataFiles is not available in this build");
  }

  // --- The compare data of a folder: its mail and post items whose submit
  // time lies in the period (fixed-form dates); nothing when it has none.
  // Raises 999 until the mail list is built, and no folder kind is listed.
  virtual std::optional<std::vector<ol::Item>> GetAllMailsInRange(const ol::mapi::Folder& /*poFld*/,
                                                                  const std::string& /*psStart*/,
                                                                  const std::string& /*psUntil*/) {
    Raise(999, "clsMailProcessor", "GetAllMailsInRange is not available in this build");
  }
  // Whether GetAllMailsInRange lists folders of that default item type.
  virtual bool ListsForCompare(int32_t /*peFldType*/) const { return false; }

  // --- Logical-ID search and its display text: by internet message ID,
  // submit time (0: not given) and subject, "duplicateID" items never;
  // pbDuplicates becomes True when there is a second. Raise 999 until the
  // mail search is built.
  virtual ol::Object FindMailOnLogicalID(const ol::mapi::Folder& /*poFld*/,
                                         const std::string& /*psInternetMsgID*/,
                                         Date /*pdSubmitTime*/, const std::string& /*psSubject*/,
                                         bool& /*pbDuplicates*/, bool /*pbNoKxSCid*/,
                                         bool /*pbRestrict*/) {
    Raise(999, "clsMailProcessor", "FindMailOnLogicalID is not available in this build");
  }
  virtual std::string GetMailLogicalIDString(Date /*pdReceived*/, const std::string& /*psSender*/,
                                             const std::string& /*psSubject*/) {
    Raise(999, "clsMailProcessor", "GetMailLogicalIDString is not available in this build");
  }
};

}  // namespace tov

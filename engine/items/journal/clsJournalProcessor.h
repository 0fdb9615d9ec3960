// The journal processor, as engine control and the message dispatch know
// it: the start-up makes the one instance when its item kind is monitored and
// the shutdown releases it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/Object.h"

namespace tov {

class clsComputer;

class clsJournalProcessor {
 public:
  virtual ~clsJournalProcessor() = default;

  // Passes the import errors on.
  virtual void pmsgImportJournal(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp) = 0;

  // --- Data messages of new and changed items (peAction: 0 new, 1 update), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateJournalDataFiles(const ol::Object& /*poItem*/,
                                      const ol::mapi::Folder& /*poFld*/, int32_t /*peAction*/,
                                      const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsJournalProcessor", "CreateJournalDataFiles is not available in this build");
  }

  // The journal item's start and end in UTC, as date texts.
  virtual void GetGMTstartEndTimes(const ol::Object& /*poJournal*/, std::string& /*psStartGMT*/,
                                   std::string& /*psEndGMT*/) {
    Raise(999, "clsJournalProcessor", "GetGMTstartEndTimes is not available in this build");
  }
};

}  // namespace tov

// The journal processor, as engine control and the message dispatch know
// it: the start-up makes the one instance when its item kind is monitored and
// the shutdown releases it.
#pragma once

#include <string>

#include "platform/core/Error.h"
#include "platform/ol/Object.h"

namespace tov {

class clsComputer;

class clsJournalProcessor {
 public:
  virtual ~clsJournalProcessor() = default;

  // Passes the import errors on.
  virtual void pmsgImportJournal(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp) = 0;

  // The journal item's start and end in UTC, as date texts.
  virtual void GetGMTstartEndTimes(const ol::Object& /*poJournal*/, std::string& /*psStartGMT*/,
                                   std::string& /*psEndGMT*/) {
    Raise(999, "clsJournalProcessor", "GetGMTstartEndTimes is not available in this build");
  }
};

}  // namespace tov

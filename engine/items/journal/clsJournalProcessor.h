// The journal processor, as engine control and the message dispatch know
// it: the start-up makes the one instance when its item kind is monitored and
// the shutdown releases it.
#pragma once

#include <string>

namespace tov {

class clsComputer;

class clsJournalProcessor {
 public:
  virtual ~clsJournalProcessor() = default;

  // Passes the import errors on.
  virtual void pmsgImportJournal(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp) = 0;
};

}  // namespace tov

// The compare run, as the reading run and the message dispatch call it: the
// one object in goCompareRun works through a partner's compare data on its
// own timer and hands each file to the protocol processor, which passes the
// compare messages back here. While it exists the reading run waits; its
// release arms "ProcRemData" again.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;
class clsLogging;

class clsCompareRun {
 public:
  virtual ~clsCompareRun() = default;

  // The partner whose compare data is processed.
  virtual void Computer(const std::shared_ptr<clsComputer>& /*poComp*/) { NotBuilt("Computer"); }
  // Opens the compare log and starts the run's timer.
  virtual void Start() { NotBuilt("Start"); }

  virtual void pmsgCompareBegin(clsComputer& poComp) = 0;
  virtual void pmsgCompareEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
  // Raises 876 while the folder's compare data is incomplete.
  virtual void pmsgCompareFldBegin(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgCompareFldEnd(const std::string& psMsgData, clsComputer& poComp) = 0;

  // The job's end test and one step, which re-arms "CompareRun"; and the
  // Compare folder of the partner being compared (no trailing backslash).
  virtual bool Ready() { NotBuilt("Ready"); }
  virtual void ProcessNextFile() { NotBuilt("ProcessNextFile"); }
  virtual std::string ComparePath() { NotBuilt("ComparePath"); }

  // --- What the item compares ask of the run.
  // The items already decided in this run, each "<folder ID>-<item ID>;".
  std::string ComparedItemsInRun;
  // The folder here for the partner's path-and-type string, fixed at the
  // folder begin; nothing when none was found (the run has said so).
  virtual ol::mapi::Folder Folder(const std::string& /*psFldPathAndType*/) { NotBuilt("Folder"); }
  // The previous compare date as text; "" when there was none.
  virtual std::string PrevCompareDate() { NotBuilt("PrevCompareDate"); }
  // The number of the compare request, as text.
  virtual std::string CompareSeqNr() { NotBuilt("CompareSeqNr"); }
  virtual void ShowProgressForm(const std::string& /*psFldName*/, int32_t /*piMode*/) {
    NotBuilt("ShowProgressForm");
  }
  // The user stopped comparing with the partner: the run with it ends and
  // its compare files go.
  virtual void StopFldComparing() { NotBuilt("StopFldComparing"); }
  // The run's own compare log while it is open, else null.
  virtual clsLogging* CompareLog() { return nullptr; }
  // --- End of what the item compares ask of the run.

 private:
  [[noreturn]] static void NotBuilt(const char* name) {
    Raise(999, "clsCompareRun", std::string(name) + " is not available in this build");
  }
};

}  // namespace tov

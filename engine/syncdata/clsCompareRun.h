// The compare run, as the reading run and the message dispatch call it: the
// one object in goCompareRun works through a partner's compare data on its
// own timer and hands each file to the protocol processor, which passes the
// compare messages back here. While it exists the reading run waits; its
// release arms "ProcRemData" again.
#pragma once

#include <memory>
#include <string>

namespace tov {

class clsComputer;

class clsCompareRun {
 public:
  virtual ~clsCompareRun() = default;

  // The partner whose compare data is processed.
  virtual void Computer(const std::shared_ptr<clsComputer>& poComp) = 0;
  // Opens the compare log and starts the run's timer.
  virtual void Start() = 0;

  virtual void pmsgCompareBegin(clsComputer& poComp) = 0;
  virtual void pmsgCompareEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
  // Raises 876 while the folder's compare data is incomplete.
  virtual void pmsgCompareFldBegin(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgCompareFldEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
};

}  // namespace tov

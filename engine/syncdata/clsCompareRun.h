// The compare run, as the message dispatch calls it: the one object in
// goCompareRun works through a partner's compare data and hands each file
// to the protocol processor, which passes the compare messages back here.
#pragma once

#include <string>

namespace tov {

class clsComputer;

class clsCompareRun {
 public:
  virtual ~clsCompareRun() = default;

  virtual void pmsgCompareBegin(clsComputer& poComp) = 0;
  virtual void pmsgCompareEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
  // Raises 876 while the folder's compare data is incomplete.
  virtual void pmsgCompareFldBegin(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgCompareFldEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
};

}  // namespace tov

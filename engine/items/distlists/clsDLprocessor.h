// The distribution-list processor, as engine control and the message
// dispatch know it: the start-up makes the one instance when its item kind is
// monitored and the shutdown releases it.
#pragma once

#include <string>

namespace tov {

class clsComputer;

class clsDLprocessor {
 public:
  virtual ~clsDLprocessor() = default;

  // Passes 889, 890, 900 and the import errors on.
  virtual void pmsgImportDL(const std::string& psMsg, const std::string& psFile,
                            clsComputer& poComp) = 0;
};

}  // namespace tov

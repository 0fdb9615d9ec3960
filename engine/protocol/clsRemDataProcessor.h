// One reading run of the partners' received data. The manager makes one per
// run (through EngineServices) and keeps it in goRemDataProc; what the
// message dispatch reads of it lives for that run only.
//
// The run itself is not in this build: its steps raise 999 "<name> is not
// available in this build"; tests give them a body.
#pragma once

#include <cstdint>

#include "platform/core/Error.h"

namespace tov {

class clsRemDataProcessor {
 public:
  virtual ~clsRemDataProcessor() = default;

  // Show the result window when the run ends.
  virtual void ShowResultDialog(bool /*pbShow*/) { NotBuilt("ShowResultDialog"); }
  // Marks remote data as being processed, stops monitoring and arms
  // "ProcRemData".
  virtual void Start() { NotBuilt("Start"); }
  // The run has ended.
  virtual bool Ready() const { NotBuilt("Ready"); }
  // One step: the next partner, file or compare data; re-arms "ProcRemData".
  virtual void ManageNext() { NotBuilt("ManageNext"); }

  // The missing-top-level-folder message has been shown in this run.
  bool TopLvlFldErrShown = false;
  // 18: the user chose to skip, so such messages stay in place.
  int32_t ChoiceTopLvlFldErr = 0;

 private:
  [[noreturn]] static void NotBuilt(const char* name) {
    Raise(999, "clsRemDataProcessor", std::string(name) + " is not available in this build");
  }
};

}  // namespace tov

// The appointment and task processor, as engine control and the message
// dispatch know it: the start-up makes the one instance when its item kind is
// monitored and the shutdown releases it.
#pragma once

#include <string>

namespace tov {

class clsComputer;

class clsAppProcessor {
 public:
  virtual ~clsAppProcessor() = default;

  // Received messages. The importers pass on 875, 887 to 890, 900, 910 and
  // 920; the others report their own failures unless said otherwise.
  virtual void pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp,
                                 bool pbAlwaysImport) = 0;
  // Passes 887 and 888 on.
  virtual void pmsgStopSharing(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgAPPASK(clsComputer& poComp, const std::string& psMsgData) = 0;
  // Raises 888 for a missing folder, 900 for an item it cannot compare.
  virtual void pmsgCompareApp(const std::string& psFile, const std::string& psMsgData,
                              clsComputer& poComp) = 0;
};

}  // namespace tov

// The importer of one received appointment or task message as the
// processor's message doors use it: made for the one message, given the
// sender, the type, the header data and the file in that order, run once
// and released. The engine's maker gives the real importer (clsAppImp);
// tests give one that notes its calls.
#pragma once

#include <memory>
#include <string>

namespace tov {

class SrvGlobals;
class clsAppProcessor;
class clsComputer;

class AppImporter {
 public:
  virtual ~AppImporter() = default;

  virtual void Comp(clsComputer& poComp) = 0;
  virtual void MsgType(const std::string& psType) = 0;
  virtual void MsgData(const std::string& psData) = 0;
  virtual void File(const std::string& psFile) = 0;

  virtual void ImportAppData(bool pbAlwaysImport) = 0;
  virtual void CompareAppMsg() = 0;
  virtual void StopSharing() = 0;
};

// The real importer, whose helpers run through poProc.
std::unique_ptr<AppImporter> NewRealAppImporter(SrvGlobals& g, clsAppProcessor& poProc);

}  // namespace tov

// The add-in's controller: it ends an engine left running, starts the
// engine through the bridge, follows the host's explorers and new mail,
// dispatches the add-in's timers and carries out the engine's start-up
// messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Variant.h"
#include "platform/ol/ObjectModel.h"

namespace tov::addin {

class AddinGlobals;
class clsExplorer;

class clsAImanager : public std::enable_shared_from_this<clsAImanager> {
 public:
  explicit clsAImanager(AddinGlobals& g);
  ~clsAImanager();
  clsAImanager(const clsAImanager&) = delete;
  clsAImanager& operator=(const clsAImanager&) = delete;

  void Start();
  void ExeInitReady();
  void TimerFired(const std::string& psRunProc, const Variant& pvParm1, const Variant& pvParm2);
  void ShowToviFrmInSrv(const std::string& psForm);
  void ServerNotLoggedOn();
  void ReRegisterDlls();
  void SetLMchangesInMenu(bool pbLM);
  void RemoveExpl(int32_t plItemID);
  void ToggleMnuBtns(bool pbState, bool pbResetBtns, bool pbForLongRunning);
  void ToggleSyncFldBtns(bool pbBool);
  void FillCompsArray(const std::string& psCompsInfo);

  bool NewMailArrived() const { return new_mail_arrived_; }
  // One wrapper per open explorer, by key ("1", "2", ...), in the order made.
  using Wrappers = std::vector<std::pair<std::string, std::shared_ptr<clsExplorer>>>;
  const Wrappers& ExplWrappers() const { return expl_wrappers_; }

 private:
  class Sinks;
  void CreateExplWrapper(const ol::Explorer& poExpl);
  void moExplorers_NewExplorer(const ol::Explorer& explorer);
  void Report(const char* proc, const Error& e, int16_t step = 0) const;
  void TestTovimerIsRunning();
  void moOutlook_NewMail();
  void moExplorer_Close();
  void Log(const std::string& line) const;
  std::shared_ptr<AddinGlobals> Keep() const;

  AddinGlobals& g_;
  bool new_mail_arrived_ = false;
  Wrappers expl_wrappers_;
  int32_t wrapper_count_ = 0;
  std::unique_ptr<Sinks> sinks_;
};

}  // namespace tov::addin

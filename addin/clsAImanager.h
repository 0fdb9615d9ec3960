// The add-in's controller: it ends an engine left running, starts the
// engine through the bridge, follows the host's explorers and new mail,
// dispatches the add-in's timers and carries out the engine's start-up
// messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Variant.h"
#include "platform/ol/ObjectModel.h"

namespace tov::addin {

class AddinGlobals;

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

  bool NewMailArrived() const { return new_mail_arrived_; }

 private:
  class Sinks;
  void TestTovimerIsRunning();
  void moOutlook_NewMail();
  void moExplorer_Close();
  void Log(const std::string& line) const;
  std::shared_ptr<AddinGlobals> Keep() const;

  AddinGlobals& g_;
  bool new_mail_arrived_ = false;
  std::unique_ptr<Sinks> sinks_;
};

}  // namespace tov::addin

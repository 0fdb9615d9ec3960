// The add-in's one link to the engine: it creates the engine's class, hears
// its SendByExe, sends every command and watches that the engine answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/control/clsInt.h"
#include "platform/core/Variant.h"

namespace tov::addin {

class AddinGlobals;

class clsSrvInterface : public clsIntEvents, public std::enable_shared_from_this<clsSrvInterface> {
 public:
  explicit clsSrvInterface(AddinGlobals& g) : g_(g) {}
  ~clsSrvInterface() override;
  clsSrvInterface(const clsSrvInterface&) = delete;
  clsSrvInterface& operator=(const clsSrvInterface&) = delete;

  // True when the engine was created and "Start" sent; false when the
  // profile is not one the engine may run with. Failures are raised.
  bool StartServer(bool restart);
  Variant SendToSrv(bool pbSynchronous, const std::string& psCmd, const Variant& pvParam1,
                    const Variant& pvParam2, const Variant& pvParam3, const Variant& pvParam4);
  void TestIfSrvRunning();
  bool IsToviProcessRunning();
  void ToviSrvRespTimerFired();
  void TestSrv();
  void KillSrvRef();
  bool HasEngine() const { return moSrvRef != nullptr; }
  // The engine object, while the bridge holds it.
  const std::shared_ptr<clsInt>& Engine() const { return moSrvRef; }

  // moSrvRef_SendByExe
  void SendByExe(const std::string& psCall, const Variant& pvParam1, const Variant& pvParam2,
                 const Variant& pvParam3, const Variant& pvParam4) override;

 private:
  void Log(const std::string& line) const;
  std::shared_ptr<AddinGlobals> Keep() const;

  AddinGlobals& g_;
  std::shared_ptr<clsInt> moSrvRef;
  bool mbSrvResponded = false;
  int32_t mlNoRespCount = 0;
};

}  // namespace tov::addin

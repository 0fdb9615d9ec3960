// The engine's one creatable class and the entry point of the whole engine:
// a client creates it, hands over its name space, sends commands and hears
// back through SendByExe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/control/EngineServices.h"
#include "platform/core/Variant.h"

namespace tov {

class OutlookSide;
class SrvGlobals;
namespace os {
class Machine;
}

// Booleans as they cross the class's interface.
inline constexpr int16_t vbTrue = -1;
inline constexpr int16_t vbFalse = 0;
// A call on a server whose process has gone.
inline constexpr int32_t kRpcServerUnavailable = static_cast<int32_t>(0x800706BAu);

// The client's side of the event SendByExe.
class clsIntEvents {
 public:
  virtual ~clsIntEvents() = default;
  virtual void SendByExe(const std::string& psCall, const Variant& pvParam1,
                         const Variant& pvParam2, const Variant& pvParam3,
                         const Variant& pvParam4) = 0;
};

class clsInt : public Object, public std::enable_shared_from_this<clsInt> {
 public:
  // Creates the object the way a client does: a fresh engine on the
  // machine, with its own context. The engine keeps a reference of its own
  // (goInt) until it shuts down.
  static std::shared_ptr<clsInt> Create(os::Machine& machine,
                                        std::shared_ptr<EngineServices> services = nullptr);
  // Made by the class table for a client: a server of its own, which keeps
  // running until it ends, whoever still holds it.
  static std::shared_ptr<clsInt> CreateServer(os::Machine& machine,
                                              std::shared_ptr<EngineServices> services);
  ~clsInt() override;
  clsInt(const clsInt&) = delete;
  clsInt& operator=(const clsInt&) = delete;

  void OutlookRef(std::shared_ptr<OutlookSide> poNS);
  // Runs only the connection wizard, without the add-in.
  void StartWizard();
  // Runs the command at once when pbSynchronous is exactly True (-1);
  // otherwise queues it as a 2 ms timer and returns Empty.
  Variant AcceptCommand(int16_t pbSynchronous, const std::string& psCmd,
                        const Variant& pvParam1 = Variant(""),
                        const Variant& pvParam2 = Variant(""),
                        const Variant& pvParam3 = Variant(""),
                        const Variant& pvParam4 = Variant(""));
  std::string AcceptCommandWithReturn(const std::string& psCmd,
                                      const Variant& pvParam1 = Variant(""),
                                      const Variant& pvParam2 = Variant(""),
                                      const Variant& pvParam3 = Variant(""),
                                      const Variant& pvParam4 = Variant(""));

  // The client's event sink; the object does not own it.
  void Advise(std::weak_ptr<clsIntEvents> sink) { sink_ = std::move(sink); }

  // Inside the engine only.
  Variant ExecAddinCommand(const std::string& psCmd, bool pbSynchronous, const Variant& pvParam1,
                           const Variant& pvParam2, const Variant& pvParam3,
                           const Variant& pvParam4);
  Variant SendToAddIn(bool pbSynchronous, const std::string& psCall, const Variant& pvParam1,
                      const Variant& pvParam2, const Variant& pvParam3, const Variant& pvParam4);

  SrvGlobals& globals() const { return *g_; }
  // The process has gone (killed, or ended after its clean-up): every call
  // from a client raises 0x800706BA.
  bool Ended() const { return ended_; }

 private:
  explicit clsInt(std::shared_ptr<SrvGlobals> g) : g_(std::move(g)) {}
  void Start(const Variant& p1, const Variant& p2, const Variant& p3, const Variant& p4);
  void Log(const std::string& line) const;
  // goManager and gofldmon for the length of a command; 91 when there is none.
  std::shared_ptr<clsManager> Manager() const;
  std::shared_ptr<clsFolderMonitor> Monitor() const;
  // The folder of the engine's MAPI session by entry and store ID; empty
  // when it cannot be had.
  ol::mapi::Folder FindFolder(const Variant& pvEntryID, const Variant& pvStoreID) const;
  void SyncLog(const std::string& line) const;
  // Shows the one instance of a window, made on first use; 429 when it
  // cannot be made.
  template <typename Make>
  void ShowOnce(std::shared_ptr<forms::Form>& window, Make make, const char* name);
  Variant IsFldSyncable(const Variant& pvEntryID, const Variant& pvStoreID);

  // 0x800706BA "The RPC server is unavailable." once the process has gone.
  void CheckRunning(const char* member) const;

  std::shared_ptr<SrvGlobals> g_;
  std::weak_ptr<clsIntEvents> sink_;
  bool ended_ = false;
};

}  // namespace tov

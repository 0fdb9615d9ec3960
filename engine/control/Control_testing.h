// Shared globals for tests: one machine of a test LAN, with every call into
// a higher layer recorded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/EngineServices.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

// Records the message boxes and windows of the globals it is mixed into,
// and answers the server path.
template <typename Base>
class RecordingUi : public Base {
 public:
  template <typename... Args>
  explicit RecordingUi(Args&&... args) : Base(std::forward<Args>(args)...) {}

  int32_t MsgBox(const std::string& prompt, int32_t buttons) override {
    boxes.push_back(prompt + "|" + std::to_string(buttons));
    return vbOK;
  }
  void ShowInfoWithLink(const std::string& text, const std::string& caption,
                        const std::string& link) override {
    boxes.push_back(text + "|" + caption + "|" + link);
  }
  std::string CSsrvPath() const override { return server_path; }
  void ShowToviWindow(forms::Form&, WindowWait, WindowOnTop) override { ++windows; }

  std::vector<std::string> boxes;
  std::string server_path;
  int windows = 0;
};

class TestGlobals : public RecordingUi<SharedGlobals> {
 public:
  explicit TestGlobals(os::Machine& machine) : RecordingUi(machine, "Tovimer.exe") {}

  void ApplyLocalMode() override { gbLocalModeLAN = true; }
  bool RDOSessionLogin() override { return true; }
  bool DispatchAddinCommand(const std::string& name, const Variant& p1, const Variant& p2,
                            const Variant& p3, const Variant& p4) override;
  bool DispatchManagerTimer(const std::string& name, const Variant& p1, const Variant& p2) override;
  std::unique_ptr<clsAddinLang> CreateLanguageObject() override {
    if (!language_available) return nullptr;
    return SharedGlobals::CreateLanguageObject();
  }
  std::shared_ptr<MapiUtilsObject> CreateMapiUtils() override {
    if (!mapi_available) Raise(429, "test");
    return SharedGlobals::CreateMapiUtils();
  }

  // Each dispatch as "name(p1,p2)" or "cmd:name(p1,p2,p3,p4)", with Empty
  // written as "<empty>".
  std::vector<std::string> dispatched;
  std::function<void(const std::string&)> on_dispatch;
  bool have_int = true;
  bool have_manager = true;
  bool language_available = true;
  bool mapi_available = true;
};

// The add-in's side of SendByExe: each message as "name(p1;p2;p3;p4)".
class RecordingSink : public clsIntEvents {
 public:
  void SendByExe(const std::string& psCall, const Variant& p1, const Variant& p2, const Variant& p3,
                 const Variant& p4) override;
  std::vector<std::string> calls;
  // A message of this name fails in the add-in's handler.
  std::string fail_on;
};

// What the fakes' message handlers do beside noting their call: the hook
// may raise or clear the delete-files flag (null for handlers without one),
// and the folder monitor answers that a folder is synced with the partners
// named here.
struct FakeHandlers {
  using Hook = std::function<void(SrvGlobals&, const std::string& call, bool* pbDelFiles)>;
  Hook on_handler;
  std::vector<std::string> synced_with;
};

// Makes small recording fakes of the objects of the subsystems not built
// yet, and the real protocol processor. Each fake notes its making ("new
// ContactProcessor") and its end ("end ContactProcessor") in `events`; the
// manager also each start ("Start(profile)"), timer and call, the folder
// monitor each logon and call. A received message's handler is noted as
// "pmsgName(arg|arg)", with a partner by its name and a flag as True or
// False; local mode LAN follows the manager's switch (never in cloud mode).
class FakeServices : public EngineServices {
 public:
  std::shared_ptr<clsManager> NewManager(SrvGlobals& g) override;
  std::shared_ptr<clsFolderMonitor> NewFolderMonitor(SrvGlobals& g) override;
  std::shared_ptr<clsProtocolProc> NewProtocolProc(SrvGlobals& g) override;
  std::shared_ptr<clsContactProcessor> NewContactProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsDLprocessor> NewDLprocessor(SrvGlobals& g) override;
  std::shared_ptr<clsAppProcessor> NewAppProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsNoteProcessor> NewNoteProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsJournalProcessor> NewJournalProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsMailProcessor> NewMailProcessor(SrvGlobals& g) override;
  // The FTP transfer `new_ftp_transfer` makes; without it, the real one.
  std::shared_ptr<clsFtpTransfer> NewFtpTransfer(SrvGlobals& g) override;
  std::function<std::shared_ptr<clsFtpTransfer>(SrvGlobals&)> new_ftp_transfer;
  // The folder-sync wizard and the option-password window these make;
  // without them the real wizard and no password window.
  std::shared_ptr<frmSyncWiz> NewSyncWizard(SrvGlobals& g) override;
  std::function<std::shared_ptr<frmSyncWiz>(SrvGlobals&)> new_sync_wizard;
  std::shared_ptr<OptionPasswordWindow> NewPswWindow(SrvGlobals& g) override;
  std::function<std::shared_ptr<OptionPasswordWindow>(SrvGlobals&)> new_psw_window;
  // The connection wizard `new_connection_wizard` makes; without it, none.
  std::shared_ptr<forms::Form> NewConnectionWizard(SrvGlobals& g) override;
  std::function<std::shared_ptr<forms::Form>(SrvGlobals&)> new_connection_wizard;
  // The compare set-up window and the maintenance tools these make;
  // without them, the real ones.
  std::shared_ptr<forms::Form> NewCompareWindow(SrvGlobals& g) override;
  std::function<std::shared_ptr<forms::Form>(SrvGlobals&)> new_compare_window;
  std::shared_ptr<forms::Form> NewRemDuplicatesWindow(SrvGlobals& g) override;
  std::function<std::shared_ptr<forms::Form>(SrvGlobals&)> new_rem_duplicates_window;
  std::shared_ptr<forms::Form> NewRemoveIDsWindow(SrvGlobals& g) override;
  std::function<std::shared_ptr<forms::Form>(SrvGlobals&)> new_remove_ids_window;
  std::shared_ptr<forms::Form> NewRestoreOneOffWindow(SrvGlobals& g) override;
  std::function<std::shared_ptr<forms::Form>(SrvGlobals&)> new_restore_one_off_window;

  // What the manager does when it starts and before it notes a timer, and
  // what the folder monitor's logon does instead of its own (true: logged
  // on), beside noting it.
  using StartHook = std::function<void(SrvGlobals&, const std::string&)>;
  using TimerHook = std::function<void(SrvGlobals&, const std::string&)>;
  using LoginHook = std::function<bool(SrvGlobals&, const std::string&)>;
  StartHook on_start;
  TimerHook on_timer;
  LoginHook on_login;
  // What the manager does after noting StopMonitoring, StartMonitoring or
  // GetRemoteDataIsReady (the call's name, as noted).
  using CallHook = std::function<void(SrvGlobals&, const std::string&)>;
  CallHook on_call;
  std::shared_ptr<FakeHandlers> handlers = std::make_shared<FakeHandlers>();
  // Shared with the fakes, which may outlive this object.
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
  // The folder monitor's folder IDs by folder entry ID, and the named
  // properties whose reads and writes fail with a number.
  std::shared_ptr<std::map<std::string, std::string>> folder_ids =
      std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<std::map<std::string, int32_t>> named_faults =
      std::make_shared<std::map<std::string, int32_t>>();
};

// The real folder monitor with its own named properties and item IDs, the
// folder IDs from `folder_ids` and the named properties in `named_faults`
// failing with their numbers; each SetNamedProp is noted in `events`.
std::shared_ptr<clsFolderMonitor> NewNamedPropFolderMonitor(const FakeServices& services,
                                                            SrvGlobals& g);

// Engine globals for tests: message boxes, windows and logons recorded.
class TestSrvGlobals : public RecordingUi<SrvGlobals> {
 public:
  explicit TestSrvGlobals(os::Machine& machine, std::shared_ptr<EngineServices> services = nullptr)
      : RecordingUi(machine, std::move(services)) {}

  bool RDOSessionLogin() override {
    ++logins;
    return login_ok;
  }

  int logins = 0;
  bool login_ok = true;
};

}  // namespace tov::testing

// The part of a program's run-wide context that the foundation services
// read: the machine, the log settings and the main log, and the few
// services of higher layers they call. The engine's and the add-in's
// start-up own one (as part of their shared globals) and fill it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Variant.h"
#include "platform/forms/Ui.h"
#include "platform/os/Machine.h"

namespace tov {

class apiRegistry;
class clsAddinLang;
class clsErrHandler;
class clsLogging;
class clsMsg;

// Message box styles and results, as the original's MsgBox took them.
using forms::vbCancel;
using forms::vbCritical;
using forms::vbExclamation;
using forms::vbInformation;
using forms::vbNo;
using forms::vbOK;
using forms::vbOKCancel;
using forms::vbOKOnly;
using forms::vbQuestion;
using forms::vbYes;
using forms::vbYesNo;

// How ShowToviWindow shows a window: waited for until the user closed it
// or not, and kept on top or on top only for its first half second. Two
// types, so that no caller can give one for the other.
enum class WindowWait { kNo, kUntilClosed };
enum class WindowOnTop { kBriefly, kKeep };

class FoundationContext {
 public:
  explicit FoundationContext(os::Machine& machine) : machine_(machine) {}
  FoundationContext(const FoundationContext&) = delete;
  FoundationContext& operator=(const FoundationContext&) = delete;
  virtual ~FoundationContext() = default;

  os::Machine& machine() const { return machine_; }

  // A message box with the program's default title; the button pressed.
  virtual int32_t MsgBox(const std::string& prompt, int32_t buttons) = 0;
  // An information message with a link and no cancel button.
  virtual void ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                                const std::string& link) = 0;
  // The LAN server folder of the client-server modes ("CSsrvPath").
  virtual std::string CSsrvPath() const = 0;
  // Arms a named one-shot timer.
  virtual void StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1 = {},
                          const Variant& p2 = {}, const Variant& p3 = {},
                          const Variant& p4 = {}) = 0;
  virtual void KillTimerForProc(const std::string& name) = 0;
  // Shows one of the engine's windows centred and in front of the host.
  virtual void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) = 0;
  // Read errors in the LAN modes queue messages locally from now on.
  virtual void ApplyLocalMode() = 0;
  // Logs on to the MAPI session of the current profile again; false on failure.
  virtual bool RDOSessionLogin() = 0;
  // The add-in's answer to a failing MAPI helper library.
  virtual void ReRegisterDlls() {}

  // Shared log settings, kept by the shared start-up.
  std::string logFolder;
  // Upper case; the alternative name when one is set. Also gsThisComputer,
  // gsIDname.
  std::string computerName;
  int16_t logMaxSize = 1;  // megabytes of 1,000,000 bytes
  bool keepPreviousLog = true;
  bool logCopyOnServer = false;
  std::string osVersionName;
  std::string tempDir;  // ends with the separator
  bool gbLocalModeLAN = false;
  // The maker's technical support page, named in error messages.
  std::string techSupportPage = "https://www.tovimer.example/support";
  // The address behind the help link of a log that cannot be created.
  std::string logHelpLink = "https://www.tovimer.example/support#vista";

  // The main log, owned by the start-up; null until it is made.
  clsLogging* mainLog = nullptr;
  // Owned by the start-up; null until made.
  apiRegistry* registry = nullptr;
  clsAddinLang* lang = nullptr;
  clsErrHandler* errHandler = nullptr;

  // Under HKEY_CURRENT_USER; also gsRegKey.
  std::string settingsKey = "Software\\Tovimer";
  std::string appTitle;
  int32_t geConnectMode = 9;   // 0 LAN, 1 FTP, 2 LAN and FTP, 3 peer-to-peer, 9 none
  bool gbTerminating = false;  // shutdown has begun: gbOutlookClosing
  bool gbEXLOG = false;
  bool isAddin = false;  // the add-in's build of the shared modules

  // Message switches remembered for this run only (";A;B;").
  std::string dontShowThisRun;
  // The message dialog waiting with a time-out, if any.
  clsMsg* goMsg = nullptr;
  // Above 0 while a partner's message is handled: every message dialog then
  // closes by itself after these minutes, since the reading of every
  // partner waits behind it.
  int32_t partnerMsgTimeOutMinutes = 0;

 private:
  os::Machine& machine_;
};

// While it lives, the dialogs shown have the time-out of a partner's message.
class PartnerMsgDialogs {
 public:
  PartnerMsgDialogs(FoundationContext& ctx, int32_t minutes)
      : ctx_(ctx), before_(ctx.partnerMsgTimeOutMinutes) {
    ctx.partnerMsgTimeOutMinutes = minutes;
  }
  ~PartnerMsgDialogs() { ctx_.partnerMsgTimeOutMinutes = before_; }
  PartnerMsgDialogs(const PartnerMsgDialogs&) = delete;
  PartnerMsgDialogs& operator=(const PartnerMsgDialogs&) = delete;

 private:
  FoundationContext& ctx_;
  const int32_t before_;
};

}  // namespace tov

// The run-wide state that the engine and the add-in share: settings key,
// computer name, versions, connection mode, main log, language object,
// error handler, timers and the monitored item types. One per running
// program; InitSharedGlobals fills it at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/kxTimers.h"
#include "engine/foundation/FoundationContext.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/clsMsg.h"
#include "lang/clsAddinLang.h"
#include "platform/ol/Mapi.h"
#include "platform/os/FileNumbers.h"
#include "platform/os/MessageLoop.h"

namespace tov {

class clsMsg;
namespace ol {
class Categories;
}

// The MAPI utility object kept in goredUtil ("kxMoreUtils.kx2MAPIUtils").
struct MapiUtilsObject : Object {
  explicit MapiUtilsObject(os::Machine& machine) : utils(machine) {}
  ol::mapi::Utils utils;
};

// What the shared start-up reads of the host's groupware application, when
// one is connected.
class OutlookSide {
 public:
  virtual ~OutlookSide() = default;
  // The names of the name space's top-level folders, by position.
  virtual std::vector<std::string> TopLevelFolderNames() const = 0;
  virtual std::string Version() const = 0;
  // The language of the application's user interface (its LanguageSettings'
  // LanguageID for the user interface); 0 when it cannot tell.
  virtual int32_t UiLanguageId() const = 0;
  // The name space's Application object.
  virtual std::shared_ptr<Object> Application() const = 0;
  // The profile's master category list; 91 where the host has none.
  virtual ol::Categories MasterCategories() const;
};

// Owned by a shared reference where a program runs it (clsInt::Create), so
// a timer dispatch can hold the context for the length of its call.
class SharedGlobals : public FoundationContext, public std::enable_shared_from_this<SharedGlobals> {
 public:
  // component names this program's loop client ("Tovimer.exe", the add-in).
  SharedGlobals(os::Machine& machine, const std::string& component);
  ~SharedGlobals() override;

  // The first step of every start. appendLog forces the main log to be
  // continued; the version text goes into the log's start line. Raises 970
  // when the start cannot go on.
  void InitSharedGlobals(bool appendLog, const std::string& outlookVersionText);

  // FoundationContext
  void StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1,
                  const Variant& p2, const Variant& p3, const Variant& p4) override;
  void KillTimerForProc(const std::string& name) override;

  // Where a firing timer goes: an add-in command to the engine's command
  // dispatcher, anything else to the manager (the add-in's manager in the
  // add-in). False when that object does not exist.
  virtual bool DispatchAddinCommand(const std::string& name, const Variant& p1, const Variant& p2,
                                    const Variant& p3, const Variant& p4) = 0;
  virtual bool DispatchManagerTimer(const std::string& name, const Variant& p1,
                                    const Variant& p2) = 0;
  // Makes the language object; null when the library cannot be used.
  virtual std::unique_ptr<clsAddinLang> CreateLanguageObject();
  // Makes the MAPI utility object ("kxMoreUtils.kx2MAPIUtils"); raises 429
  // when it cannot be created.
  virtual std::shared_ptr<MapiUtilsObject> CreateMapiUtils();

  // Whether a job may start now. blocking: the caller already knows it
  // must not.
  bool CanGetRemoteData(bool blocking) const;
  bool CanPrepareFldSync(bool blocking) const;
  bool CanTransferFTPData(bool blocking) const;

  // One-call message dialogs: an information message, and a yes/no question
  // answering 14 yes, 15 no, 0 when its switch suppressed it. While a
  // partner's message is handled a dialog closes by itself after the
  // dialog time-out; a question then answers plTimedOut.
  void ShowMsgBox(const std::string& psMsg, const std::string& psSwitch = "",
                  bool pbDuringThisSession = false);
  int32_t ShowYesNoMsgBox(const std::string& psMsg, const std::string& psSwitch = "",
                          bool pbDuringThisSession = false, int32_t plTimedOut = kMsgTimedOut);

  os::LoopClient& loopClient() { return loop_client_; }
  // The program's numbered files (Open #n).
  os::FileNumbers& fileNumbers() { return file_numbers_; }
  kxTimers& timers() { return timers_; }

  // The host's name space, when connected (set through clsInt.OutlookRef).
  // Also goOutlookNS.
  std::shared_ptr<OutlookSide> outlook;

  // Owned objects; the FoundationContext pointers refer to them.
  std::unique_ptr<apiRegistry> registryObject;
  std::unique_ptr<clsLogging> mainLogObject;
  std::unique_ptr<clsAddinLang> langObject;
  std::unique_ptr<clsErrHandler> errHandlerObject;
  std::shared_ptr<MapiUtilsObject> goredUtil;

  std::string oldMakerKey;
  int32_t winPlatform = 0;
  std::string winBuildText;
  int16_t outlookYear = 0;  // giOutlookVersion: 2000 to 2013
  std::string connectModeName;
  bool gbNoComps = false;
  bool appendLogFlag = false;
  bool isEngine = false;
  bool gbWizardOnly = false;  // the connection wizard runs from the command line
  int32_t languageId = 1033;
  std::string languageCode;
  std::string compIDthis;  // gsCompIDthis
  std::string remCompIDthis;
  std::string techSupportURL;
  // The root of the maker's web site, ending with "/": the engine's pages
  // and the add-in's menu links lie under it.
  std::string makerWebSite = "https://www.tovimer.example/";
  // The maker's technical support, to whom the support mail goes.
  std::string supportMailAddress = "support@tovimer.example";
  bool gbFldPrepEnabled = true;
  // This computer's own subject prefix, as its partner list line last gave it.
  std::string ownPrefix;
  bool devFlag = false;
  Variant sharedTrue;
  bool gbCSmode = false;
  bool cloudMode = false;  // gbCloudMode
  bool gbMonCnts = false, gbMonCal = false, gbMonTasks = false, gbMonNotes = false,
       gbMonJournal = false, gbMonMail = false;
  bool gbNoTLFldsIncluded = false;
  // One field per run-wide flag; its other names follow it.
  // Start-up complete: gbInitDone, gbStartUpDone.
  bool gbInitReady = false;
  // The final clean-up has begun: gbGlobalsCleaned.
  bool gbCleaningUp = false;
  bool gbTimersStopped = false;
  // Change monitoring is on: gbMonitorChanges.
  bool gbMonitoring = false;

 protected:
  // A message with its don't-show-again switch, when it has one.
  static void PrepareMsg(clsMsg& msg, const std::string& psMsg, const std::string& psSwitch,
                         bool pbDuringThisSession);

 private:
  int32_t GetLong(const std::string& name);
  std::string GetString(const std::string& name);

  os::LoopClient loop_client_;
  kxTimers timers_;
  os::FileNumbers file_numbers_;
};

// A folder's name without its sync marker "(SY)" or "(SY-RO)".
std::string RemoveSyncSuffix(const std::string& folderName);
// "LAN", "FTP", "BOTH", "P2P", or "" for any other mode.
std::string GetConnectModeName(int32_t mode);

// The program's own version, as the start line of the main log names it.
inline constexpr int kVersionMajor = 6;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 0;

}  // namespace tov

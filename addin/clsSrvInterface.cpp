/*
 * Carries commands from the add-in to the engine and the engine's calls back. StartServer creates
 * the engine object, and SendToSrv passes commands to it. SendByExe takes what the engine sends
 * and routes it by name to the manager, the current folder or the shared globals. The same traffic
 * feeds the response check: a probe goes out with a 60-second timer, a call that SendByExe handles
 * sets mbSrvResponded, and ToviSrvRespTimerFired reads that flag and hands silence to TestSrv. An
 * engine must be held before a command can go out.
 */
#include "addin/clsSrvInterface.h"

#include "addin/AddinGlobals.h"
#include "addin/ProcessWatch.h"
#include "addin/clsAImanager.h"
#include "addin/clsFldCurrent.h"
#include "engine/control/OutlookConnection.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"

namespace tov::addin {
namespace {

constexpr uint32_t kObjectErrorShift = 0x7FFC0000u;
constexpr int32_t kSrvHkcu = static_cast<int32_t>(0x80000001u);

// Empty, null and object values give an empty text, so they can be logged or compared without a
// conversion.
std::string SrvText(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return {};
  return v.ToString();
}

// A Boolean parameter: True or False, -1 or 0, as a value or a text; an
// empty one is False.
bool SrvAsBool(const Variant& v) {
  if (v.type() == Variant::Type::Bool) return v.ToBool();
  const std::string t = SrvText(v);
  if (t.empty() || t == "False" || t == "0") return false;
  if (t == "True" || t == "-1") return true;
  return v.ToBool();
}

// The number the log shows: the object-error base removed.
std::string Shown(int32_t number) {
  // The sum wraps in unsigned arithmetic, which takes 0x80040000 off: 0x80040005 shows as 5. A
  // plain number is shifted as well, so 5 shows as 2147221509.
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(number) + kObjectErrorShift));
}

}  // namespace

clsSrvInterface::~clsSrvInterface() {
  Log("clsSrvInterface. Class_Terminate runs");
  moSrvRef.reset();
}

void clsSrvInterface::Log(const std::string& line) const { g_.Log(line); }

// g_ is only a reference. Methods that call outward hold this pointer, and one to themselves, so
// that neither object is destroyed while such a call is still running.
std::shared_ptr<AddinGlobals> clsSrvInterface::Keep() const {
  return std::static_pointer_cast<AddinGlobals>(g_.shared_from_this());
}

// On a restart the old reference goes first, then events are pumped and a second passes before a
// new engine is made. A refused profile after that leaves no engine held. Errors are logged and
// raised again with this method as their source.
bool clsSrvInterface::StartServer(bool restart) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    Log("clsSrvInterface.StartServer: runs");
    if (restart) {
      Log("clsSrvInterface.StartServer: restarting; killing references");
      moSrvRef.reset();
      g_.DoEvents();
      g_.machine().loop().Sleep(1000);
      Log("clsSrvInterface.StartServer: restarting; recreating objects");
    }
    const std::string profiles =
        g_.registry->GetStringValue(kSrvHkcu, g_.settingsKey, "Profiles", false);
    const std::string profile = g_.goredUtil ? g_.goredUtil->utils.ProfileName() : std::string();
    // The list needs a semicolon before and after each name: in ";Outlook;Work;" the profile Work
    // is found and Wor is not. An empty list admits every profile.
    if (!profiles.empty() && profiles.find(";" + profile + ";") == std::string::npos) {
      Log("clsSrvInterface.StartServer: Tovimer IS NOT STARTED. Current profile: " + profile +
          " is not a profile in " + profiles);
      return false;
    }
    Log("clsSrvInterface.StartServer: creating server object");
    auto engine = g_.machine().classes().CreateAs<clsInt>(kEngineClsid);
    // Must be set before "Start" goes out below, because SendToSrv takes the engine from this
    // member.
    moSrvRef = engine;
    // Passed as a weak pointer, so this call gives the engine no ownership of the bridge that owns
    // it.
    engine->Advise(weak_from_this());
    if (!g_.goOutl) Raise(91, "clsSrvInterface.StartServer");
    // The engine gets an OutlookConnection object of its own, built from the add-in's, not goOutl
    // itself.
    engine->OutlookRef(std::make_shared<OutlookConnection>(*g_.goOutl));
    Log("clsSrvInterface.StartServer: starting Tovimer with profile: " + profile);
    const std::string version = g_.goOutl->Version();
    SendToSrv(false, "Start", Variant(profile), Variant(version), Variant(restart), Variant(""));
    return true;
  } catch (const Error& e) {
    Log("clsSrvInterface.StartServer: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
    throw Error(e.Number(), "clsSrvInterface.StartServer", e.Description());
  }
}

// While gbSrvNotLoggedOn is set, a command is dropped unlogged and an empty Variant returned.
// Otherwise a synchronous call returns the engine's answer and an asynchronous one an empty
// Variant. Errors are logged, then raised again, so callers need their own handler.
Variant clsSrvInterface::SendToSrv(bool pbSynchronous, const std::string& psCmd,
                                   const Variant& pvParam1, const Variant& pvParam2,
                                   const Variant& pvParam3, const Variant& pvParam4) {
  if (g_.gbSrvNotLoggedOn) return {};
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    Log("clsSrvInterface.SendToSrv: " + psCmd + " with params: " + SrvText(pvParam1) + "; " +
        SrvText(pvParam2) + "; " + SrvText(pvParam3) + "; " + SrvText(pvParam4));
    // The local copy keeps the engine alive until AcceptCommand returns, even if KillSrvRef or a
    // restart clears the member meanwhile.
    const std::shared_ptr<clsInt> engine = moSrvRef;
    if (!engine)
      Raise(91, "clsSrvInterface.SendToSrv", "Object variable or With block variable not set");
    // The engine takes only vbTrue as synchronous; a plain 1 would be queued, hence the explicit
    // constants.
    Variant answer = engine->AcceptCommand(pbSynchronous ? vbTrue : vbFalse, psCmd, pvParam1,
                                           pvParam2, pvParam3, pvParam4);
    return pbSynchronous ? answer : Variant();
  } catch (const Error& e) {
    Log("clsSrvInterface.SendToSrv: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsSrvInterface.SendToSrv", e.Description());
  }
}

// Opens a round of the response check. A missing process is restarted at once; a running one is
// probed. Errors end here in the log.
void clsSrvInterface::TestIfSrvRunning() {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    // Cleared before the probe goes out, so that only a call arriving after this point counts as
    // an answer.
    mbSrvResponded = false;
    if (!IsToviProcessRunning()) {
      StartServer(true);
      return;
    }
    Log("clsSrvInterface.TestIfSrvRunning: Tovimer.exe is still running; testing response "
        "within 60 secs");
    // Started before the send, so the timer is already running if the send raises an error.
    g_.timers().StartTimer("TestTovimerResponse", 60000);
    SendToSrv(false, "TestIfResponding", Variant(""), Variant(""), Variant(""), Variant(""));
  } catch (const Error& e) {
    Log("clsSrvInterface.TestIfSrvRunning: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
  }
}

bool clsSrvInterface::IsToviProcessRunning() {
  int32_t id = 0;
  const bool running = IsProcessRunning(g_.machine(), "Tovimer.exe", id);
  Log(running ? "clsSrvInterface.IsToviProcessRunning: Tovimer is running"
              : "clsSrvInterface.IsToviProcessRunning: Tovimer is NOT running anymore!");
  return running;
}

// Ends the round if the engine has called since the flag was cleared, and resets the count of
// silent rounds; otherwise TestSrv decides what follows.
void clsSrvInterface::ToviSrvRespTimerFired() {
  if (mbSrvResponded) {
    Log("clsSrvInterface.ToviSrvRespTimerFired: Tovimer did respond");
    mlNoRespCount = 0;
    return;
  }
  Log("clsSrvInterface.ToviSrvRespTimerFired: Tovimer did NOT respond!!");
  TestSrv();
}

// Escalates step by step: restart if the process is gone, probe again up to three times, then ask
// the user. Errors are logged and not raised.
void clsSrvInterface::TestSrv() {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    if (g_.devFlag) {
      Log("clsSrvInterface.TestSrv: no test: running in development environement!");
      return;
    }
    int32_t id = 0;
    if (!IsProcessRunning(g_.machine(), "Tovimer.exe", id)) {
      Log("clsSrvInterface.TestSrv: Tovimer is NOT running anymore: restarting Tovimer!");
      StartServer(true);
      mlNoRespCount = 0;
      return;
    }
    // From a count of 0, the first three timeouts raise it to 1, 2 and 3 and probe again; the
    // fourth, after about four minutes of silence, goes on to the question.
    if (mlNoRespCount < 3) {
      ++mlNoRespCount;
      Log("clsSrvInterface.TestSrv: " + std::to_string(mlNoRespCount) + "e test. Testing again");
      g_.timers().StartTimer("TestTovimerResponse", 60000);
      SendToSrv(false, "TestIfResponding", Variant(""), Variant(""), Variant(""), Variant(""));
      return;
    }
    g_.timers().KillTimerForProc("TestTovimerIsRunning");
    // Cleared again so that the test after the question sees only calls that arrived while it was
    // open.
    mbSrvResponded = false;
    const int32_t answer = g_.ShowYesNoMsgBox(g_.lang ? g_.lang->GetStr(1187) : "");
    // A late answer outranks the user's choice: the engine is then left running even if the
    // restart was approved.
    if (mbSrvResponded) {
      Log("clsSrvInterface.TestSrv: Tovimer DID respond during the display of the yes/no "
          "question window");
    } else if (answer == 14) {
      Log("clsSrvInterface.TestSrv: User approved to kill and restart Tovimer.exe!");
      // The process ends first; StartServer(true) then drops the reference to its object before
      // making a new one.
      KillProcess(g_.machine(), id);
      g_.DoEvents();
      Log("clsSrvInterface.TestSrv: restarting Tovimer!");
      StartServer(true);
    } else {
      Log("clsSrvInterface.TestSrv: User doesn't want to restart Tovimer.exe!");
    }
    // Reached after each outcome of the question, so a later silence gets its three repeats again.
    mlNoRespCount = 0;
  } catch (const Error& e) {
    Log("clsSrvInterface.TestSrv: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
  }
}

// Releases only this bridge's hold and ends no process itself. Until StartServer sets a new
// engine, a command that gets past the logon check raises error 91.
void clsSrvInterface::KillSrvRef() {
  Log("clsSrvInterface.KillSrvRef runs");
  moSrvRef.reset();
}

// Errors are logged here and do not travel back to the engine. A name without a branch is no
// error.
void clsSrvInterface::SendByExe(const std::string& psCall, const Variant& pvParam1,
                                const Variant& pvParam2, const Variant& pvParam3,
                                const Variant& pvParam4) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  Log("clsSrvInt.moSrvRef_SendByExe: " + psCall + " with params: " + SrvText(pvParam1) + "; " +
      SrvText(pvParam2) + "; " + SrvText(pvParam3) + "; " + SrvText(pvParam4));
  try {
    // Local copies keep both objects alive if a handler replaces or clears the globals while it
    // runs.
    const std::shared_ptr<clsAImanager> manager = g_.goAImanager;
    const std::shared_ptr<clsFldCurrent> current = g_.goFldCurrent;
    // Checked inside the branches that use the object, so "SetGlobal" and "RefsCleaned" work with
    // neither manager nor folder present.
    auto need = [](const auto& object) {
      if (!object)
        Raise(91, "clsSrvInterface.moSrvRef_SendByExe",
              "Object variable or With block variable not set");
    };
    if (psCall == "ExeInitReady") {
      need(manager);
      manager->ExeInitReady();
    } else if (psCall == "SetGlobal") {
      g_.AcceptGlobal(SrvText(pvParam1), pvParam2);
    } else if (psCall == "GetFldSyncComps") {
      need(current);
      // An answer for another folder than the one held is not this one's.
      const std::string asked = SrvText(pvParam2);
      // An empty id is accepted for whichever folder is held.
      if (asked.empty() || asked == current->EntryID()) current->SyncComps(SrvText(pvParam1));
    } else if (psCall == "FldOperationReady") {
      need(current);
      current->RefreshFLdInfo();
    } else if (psCall == "LastFldSelected") {
      need(current);
      current->SendCurFldID();
    } else if (psCall == "NotLoggedOn") {
      need(manager);
      manager->ServerNotLoggedOn();
    } else if (psCall == "RefsCleaned") {
      g_.gbRefsCleaned = true;
    } else if (psCall == "ToggleMnuBtns") {
      need(manager);
      manager->ToggleMnuBtns(SrvAsBool(pvParam1), SrvAsBool(pvParam2), SrvAsBool(pvParam3));
    } else if (psCall == "MnuBtnsShowProcessing") {
      need(manager);
      manager->ToggleMnuBtns(true, false, true);
    } else if (psCall == "ToggleSyncFldBtns") {
      need(manager);
      manager->ToggleSyncFldBtns(SrvAsBool(pvParam1));
    } else if (psCall == "SetLMchangesInMenu") {
      need(manager);
      manager->SetLMchangesInMenu(SrvAsBool(pvParam1));
    } else if (psCall == "CompsInfo") {
      need(manager);
      manager->FillCompsArray(SrvText(pvParam1));
    }
    // Calls without a branch get here too. That is how "Response", the engine's reply to the
    // probe, counts as a sign of life; a call that raised an error does not.
    mbSrvResponded = true;
  } catch (const Error& e) {
    Log("clsSrvInterface.moSrvRef_SendByExe: error# (NS) " + Shown(e.Number()) + " " +
        e.Description());
  }
}

}  // namespace tov::addin

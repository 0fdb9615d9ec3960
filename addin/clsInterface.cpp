/*
 * Lets a web page give the add-in commands and ask it questions, each chosen by a text name. The
 * folder commands mark the folder operation as not ready and pass the work to the engine; the page
 * can ask IsFldOperationReady to learn when a refresh of the current folder has set the mark
 * again. Questions are answered from the current folder, the add-in's shared state or the language
 * texts. A platform error raised on the way goes to Report, and a question that failed gets an
 * empty value.
 */
#include "addin/clsInterface.h"

#include <charconv>
#include <limits>
#include <memory>

#include "addin/AddinGlobals.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsSrvInterface.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/Machine.h"

namespace tov::addin {
namespace {

std::string InterfaceText(const Variant& v) {
  // An empty, null or object value counts as blank text, so callers can compare or pass on the
  // result without looking at the kind of value.
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return {};
  return v.ToString();
}

clsFldCurrent& Current(AddinGlobals& g) {
  const std::shared_ptr<clsFldCurrent> current = g.goFldCurrent;
  if (!current) Raise(91, "clsInterface", "Object variable or With block variable not set");
  return *current;
}

clsSrvInterface& Bridge(AddinGlobals& g) {
  const std::shared_ptr<clsSrvInterface> bridge = g.goSrvInterface;
  if (!bridge) Raise(91, "clsInterface", "Object variable or With block variable not set");
  return *bridge;
}

// The text number after "LNG", as a 16-bit integer converts it.
int16_t TextNumber(const std::string& rest) {
  const std::string digits = Trim(rest);
  int32_t value = 0;
  const char* first = digits.data();
  const char* last = first + digits.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // 1087 passes, with or without blanks around it; 12a stops before the end and, like blank text,
  // is a type mismatch. 40000 fits 32 bits but not 16 and so overflows, as does a number too long
  // for 32 bits.
  if (digits.empty() || end != last || ec == std::errc::invalid_argument)
    Raise(13, "clsInterface", "Type mismatch");
  if (ec == std::errc::result_out_of_range || value < std::numeric_limits<int16_t>::min() ||
      value > std::numeric_limits<int16_t>::max())
    Raise(6, "clsInterface", "Overflow");
  return static_cast<int16_t>(value);
}

// The failure of a question or request, told to the add-in's error handler;
// nothing of it reaches the page.
void Report(AddinGlobals* g, const std::string& line, const std::string& proc, const Error& e) {
  // Without the add-in's state there is neither a log nor a handler to tell.
  if (!g) return;
  try {
    g->Log(line);
    if (!g->errHandler) return;
    g->errHandler->ErrorNumber(e.Number());
    g->errHandler->ErrorDescription(e.Description());
    std::string none;
    g->errHandler->HandleError(proc, none, 0);
  } catch (...) {
    // The page gets its answer all the same.
  }
}

}  // namespace

void clsInterface::AcceptOCXparams(const std::string& psParam, const Variant& pvValue) {
  const std::shared_ptr<AddinGlobals> g = AddinGlobals::Find(machine_);
  try {
    if (!g) return;
    if (psParam == "ShowWebpage") {
      // Only the maker's pages: the address comes from whatever created us.
      const std::string address = InterfaceText(pvValue);
      if (!address.starts_with(g->makerWebSite)) {
        g->Log("clsInterface.AcceptOCXparams: not a page of the maker's site, not opened: " +
               address);
        return;
      }
      kxOpenInBrowser(*g, address);
    } else if (psParam == "SyncFolder") {
      // Fetched before the mark drops, so a missing folder raises error 91 and leaves the mark as
      // it was.
      clsFldCurrent& current = Current(*g);
      g->gbFldOperationReady = false;
      // Only StartWithComps sends true; any other value, blank included, sends false.
      Bridge(*g).SendToSrv(false, "SyncAllFolders", Variant(InterfaceText(pvValue) == "StartWithComps"),
                           Variant(current.EntryID()), Variant(current.StoreID()), Variant(""));
    } else if (psParam == "StopSync") {
      clsFldCurrent& current = Current(*g);
      g->gbFldOperationReady = false;
      Bridge(*g).SendToSrv(false, "StopFldSync", Variant(current.EntryID()),
                           Variant(current.StoreID()), Variant(""), Variant(""));
    } else if (psParam == "UnsetRO") {
      // The engine's own command asks no password: the page's does.
      clsFldCurrent& current = Current(*g);
      // A refused password returns before the mark drops, so the page is not left waiting for an
      // operation that was never sent.
      if (!g->CheckAdminPsw(g->lang ? g->lang->GetStr(1087) : "")) return;
      g->gbFldOperationReady = false;
      Bridge(*g).SendToSrv(false, "UnsetRO", Variant(current.EntryID()), Variant(current.StoreID()),
                           Variant(InterfaceText(pvValue)), Variant(""));
    } else if (psParam == "log") {
      if (g->mainLog) g->mainLog->WriteToLog(InterfaceText(pvValue));
    }
  } catch (const Error& e) {
    Report(g.get(),
           "clsInterface.AcceptOCXparams: psParam= " + psParam + " ; pvValue= " + InterfaceText(pvValue),
           "clsInterface.AcceptOCXparams", e);
  }
}

Variant clsInterface::GetParam(const std::string& psParam) {
  // These three need nothing of the add-in's state.
  if (psParam == "DLLversion")
    return Variant(std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                   std::to_string(kVersionRevision));
  if (psParam == "AppPath") {
    // Trailing separators are cut, but one last character stays, so a root path of "/" does not
    // become blank.
    std::string path = machine_.system().ProgramFolder().string();
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return Variant(path);
  }
  if (psParam == "kxGetTempDir") {
    char buffer[512] = {};
    const uint32_t n = machine_.system().GetTempPathA(sizeof buffer, buffer);
    // GetTempPathA gives 0 on failure and the size it needs when the buffer is too small, so a
    // result of 512 or more means that the buffer holds no usable path.
    if (n == 0 || n >= sizeof buffer) return Variant();
    return Variant(std::string(buffer, n));
  }

  const std::shared_ptr<AddinGlobals> g = AddinGlobals::Find(machine_);
  // From here on an empty value can mean that the add-in's state is absent, which the page can't
  // tell from an unknown name.
  if (!g) return Variant();
  try {
    if (g->gbEXLOG) g->Log("clsInterface.GetParam called: param: " + psParam);
    // May take about ten seconds while events run; an empty text also stands for no answer.
    if (psParam == "gsSyncFldWithComps") return Variant(Current(*g).SyncComps());
    if (psParam == "TlfIsExcl") return Variant(Current(*g).IsExcluded());
    if (psParam == "FolderID") return Variant(Current(*g).FldID());
    if (psParam == "ReadOnly") return Variant(Current(*g).IsReadOnly());
    if (psParam == "IsSynced") return Variant(Current(*g).IsSynced());
    if (psParam == "FolderType") return Variant(Current(*g).FldDfldItemType());
    if (psParam == "EnableSync") return Variant(g->CanPrepareFldSync(false));
    if (psParam == "AltFldName") return Variant(Current(*g).AltFldName());
    if (psParam == "AdminPswOk") {
      // While this flag is set the answer is false without the password being checked.
      if (g->gbSrvNotLoggedOn) return Variant(false);
      if (!g->lang) Raise(91, "clsInterface", "Object variable or With block variable not set");
      return Variant(g->CheckAdminPsw(g->lang->GetStr(1087)));
    }
    if (psParam == "IsFldOperationReady") return Variant(g->gbFldOperationReady);
    if (psParam.substr(0, 3) == "LNG") {
      // LNG1087 asks for text 1087; whatever follows the three letters must be a number.
      const int16_t number = TextNumber(psParam.substr(3));
      if (!g->lang) Raise(91, "clsInterface", "Object variable or With block variable not set");
      return Variant(g->lang->GetStr(number, "", "", ""));
    }
    return Variant();
  } catch (const Error& e) {
    Report(g.get(), "clsInterface.GetParm: psParam= " + psParam, "clsInterface.GetParam", e);
    return Variant();
  }
}

}  // namespace tov::addin

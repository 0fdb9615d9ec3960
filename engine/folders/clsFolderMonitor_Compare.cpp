// Compare requests: on the computer that wants a folder checked, the
// request "ASKCMP" to the folder's partners and the folder's record of it
// ("CompareParams"); on a partner, the queue of the requests a reading pass
// received and the compare-data creator it is handed to when the pass ends.
#include <cmath>
#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateCmpData.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"

namespace tov {
namespace {

constexpr int32_t kAppFld = 1;
// Weeks of the compare period when the dialog chose none.
constexpr int16_t kWeeksAhead = 13;
constexpr int16_t kWeeksBack = 4;

// The returned reference points into the object held by goredUtil, so it is usable only while that
// object lives. A missing object and one of another type both give a null cast and raise the same
// error.
const ol::mapi::Utils& MapiUtils(SrvGlobals& g) {
  auto* u = dynamic_cast<MapiUtilsObject*>(g.goredUtil.get());
  if (!u) Raise(kNoObject, "clsFolderMonitor", "no MAPI utility object");
  return u->utils;
}

}  // namespace

// Errors raised here are reported and not passed on, so a caller looping over folders carries on
// with the next one.
void clsFolderMonitor::AskCompsForCompareData(const ol::mapi::Folder& poFld,
                                              forms::ProgressBar* pProgBar) {
  try {
    Log("clsFolderMonitor.AskCompsForCompareData: runs for folder " + poFld.Name());
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, true);
    if (!wrapper)
      Raise(kNoObject, "clsFolderMonitor.AskCompsForCompareData", "the folder has no wrapper");
    // The record is one string of keys and values separated by "$". It is edited in this local
    // copy and reaches the folder only through SetHiddenMsgValue below.
    std::string params = wrapper->GetHiddenMsgValue("CompareParams");
    const auto get = [&](const char* key) { return kxGetKeyValue(g_, params, key, "$"); };

    // Duplicates are removed before the request is built and sent to the partners.
    if (get("rd") == "true") RemDuplicatesInFld(poFld, pProgBar);

    const std::string weeks_text = get("now");
    const bool calendar = poFld.DefaultItemType() == kAppFld;
    const int16_t weeks =
        weeks_text.empty() ? (calendar ? kWeeksAhead : kWeeksBack) : Variant(weeks_text).ToInt16();
    const Date now = g_.machine().clock().Now();
    // The whole part of the serial is the day, so flooring drops the time: 45000.75 becomes
    // 45000.0, midnight of that day.
    const Date today = Date::FromSerial(std::floor(now.Serial()));
    std::string flag = "false", from, until;
    if (calendar) {
      from = os::date::FormatFixed(MapiUtils(g_).LocalToGMT(now));
      // Calendars are compared forward from now; the default of 13 weeks ends 91 days after
      // today's midnight.
      until = os::date::FormatFixed(today.AddDays(7.0 * weeks));
    } else {
      const std::string isf = get("isf");
      if (!isf.empty()) flag = isf;
      // Other folders are compared backward; the default of 4 weeks starts at midnight 28 days ago
      // and ends now. Only this branch reads "isf", so a calendar request carries "false".
      from = os::date::FormatFixed(today.AddDays(-7.0 * weeks));
      until = os::date::FormatFixed(now);
    }
    std::string data =
        CreateFolderPathAndType(poFld, false) + "#?" + flag + "#?" + from + "#?" + until;

    const std::string count = get("nrc");
    // Counts the requests made for this folder: no stored value gives "1", a stored "4" gives "5".
    const std::string number = count.empty() ? "1" : std::to_string(Variant(count).ToInt32() + 1);
    // Must be read before "ccd" is overwritten below, because the old "ccd" moves to "pcd" and
    // would otherwise be lost.
    const std::string previous = get("ccd");
    params = kxSetKeyValue(g_, params, "fd", from, "$");
    params = kxSetKeyValue(g_, params, "td", until, "$");
    params = kxSetKeyValue(g_, params, "nrc", number, "$");
    params = kxSetKeyValue(g_, params, "pcd", previous, "$");
    params = kxSetKeyValue(g_, params, "ccd", os::date::FormatFixed(now), "$");
    // The record is saved before the message is created, so it already shows this request if a
    // later step raises.
    wrapper->SetHiddenMsgValue("CompareParams", params);

    // The expiry time becomes the fifth "#?" field, after path and type, flag, start and end. The
    // 64-bit factor widens the product; a setting of 24 hours adds 86400 seconds.
    data += "#?" +
            os::date::FormatFixed(now.AddSeconds(int64_t{3600} * g_.settings.NrHoursCompExpires));
    if (!g_.goProtProc)
      Raise(kNoObject, "clsFolderMonitor.AskCompsForCompareData", "no protocol processor");
    g_.goProtProc->CreateMsgForAllSynced("ASKCMP", data, &poFld);
  } catch (...) {
    Report("clsFolderMonitor.AskCompsForCompareData");
  }
}

void clsFolderMonitor::CreateScheduledCompareData() {
  try {
    Log("clsFolderMonitor.CreateScheduledCompareData: runs");
    if (!g_.goManager)
      Raise(kNoObject, "clsFolderMonitor.CreateScheduledCompareData", "no manager");
    if (g_.goManager->CanCreateCompareData()) {
      // A request may run window messages: the registry may change meanwhile.
      for (const std::shared_ptr<clsFolder>& wrapper : Wrappers()) {
        // Only the exact text "true" selects a folder; an empty or different value skips it.
        if (wrapper->GetHiddenMsgValue("ScheduledCompare") != "true") continue;
        AskCompsForCompareData(wrapper->Folder(), nullptr);
      }
    } else {
      Log("clsFolderMonitor.CreateScheduledCompareData: compare data cannot be created");
    }
    if (!g_.goComputers)
      Raise(kNoObject, "clsFolderMonitor.CreateScheduledCompareData", "no computers");
    // The date is recorded after either branch, whether or not requests were sent.
    g_.goComputers->DateCmpDataCreated(os::date::FormatFixed(g_.machine().clock().Now()));
  } catch (...) {
    Report("clsFolderMonitor.CreateScheduledCompareData");
  }
}

// There is no try block here, so a missing manager raises through to the caller.
void clsFolderMonitor::pmsgASKCMP(const std::string& psMsgData, clsComputer& poComp) {
  Log("clsFldMon.pmsgASKCMP: message received from " + poComp.Name() + ": " + psMsgData);
  if (!g_.goManager) Raise(kNoObject, "clsFldMon.pmsgASKCMP", "no manager");
  clsManager& manager = *g_.goManager;
  // Appends to the queue by reading the string and writing it back. Each request starts with "#^"
  // and ends with the sender's ID as an extra "#?" field, so an empty queue receiving "A" from ID
  // "7" becomes "#^A#?7".
  manager.CreateCompareDataString(manager.CreateCompareDataString() + "#^" + psMsgData + "#?" +
                                  poComp.ID());
  manager.CreateCmpDataForComp(poComp.Name());
}

// False means a creator is still running and the caller must keep the requests for a later pass.
// True covers everything else, including an error that was reported here.
bool clsFolderMonitor::CreateCompareData(const std::string& psMsgData) {
  try {
    // A creator that has ended but is not yet released counts as gone.
    if (g_.goCreateCmpData && !g_.goCreateCmpData->Ready()) {
      Log("clsFolderMonitor.CreateCompareData: compare data are still being created; the "
          "requests wait for the next pass");
      return false;
    }
    const auto creator = std::make_shared<clsCreateCmpData>(g_);
    // The creator is stored before Start, so a call arriving while it works finds it and returns
    // false. The local pointer keeps it alive during Start even if the global one is released.
    g_.goCreateCmpData = creator;
    creator->Start(psMsgData);
  } catch (...) {
    Report("clsFolderMonitor.CreateCompareData");
  }
  return true;
}

}  // namespace tov

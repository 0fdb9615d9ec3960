/*
 * Settles whether an item leaves its folder and for whom, then writes its message once per
 * partner. GoesOutFromFolder gives the yes or no, PartnersOf the list, and SendToPartners takes
 * such a list through the protocol processor. None of the three calls another, so their order
 * rests with the caller.
 */
#include "engine/items/general/PartnerSend.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"

namespace tov {

PartnerSendResult SendToPartners(
    SrvGlobals& g, const std::vector<std::shared_ptr<clsComputer>>& pcolComps,
    const std::string& psMsgType, const std::string& psMsgData,
    const std::function<void(const std::string& psHeaderPath)>& pWriteItemFiles,
    bool pbMayWait) {
  if (!g.goProtProc) Raise(91, "SendToPartners", "no protocol processor");
  const auto prot = g.goProtProc;
  PartnerSendResult result;
  // Read before the loop, because the messages created there may themselves wait and would be
  // counted.
  result.since = prot->WaitedSoFar();
  // A new or changed item's fields' change times as a last data line; an
  // older reader passes an unknown line over. An item file alone carries
  // the times itself.
  std::string data = psMsgData;
  if (g.gofldmon && !g.gofldmon->OutgoingFieldTimes().empty() &&
      (psMsgType.ends_with("UPD") || psMsgType.ends_with("NEW")) &&
      data.find(" #$# ") != std::string::npos)
    data += "\r\nkxFieldTimes #$# " + g.gofldmon->OutgoingFieldTimes();
  for (const auto& comp : pcolComps) {
    if (!comp) continue;
    result.names += comp->Name() + ", ";
    const std::string path = prot->CreateMsg(psMsgType, data, *comp, pWriteItemFiles, pbMayWait);
    // An empty path means this partner's message was not written. Its name is already in names,
    // and last keeps the path of the latest success.
    if (path.empty()) {
      result.failed = true;
      continue;
    }
    result.last = path;
  }
  return result;
}

PartnerList PartnersOf(SrvGlobals& g, clsFolderMonitor& fldmon, const ol::mapi::Folder& poFld,
                       const PartnerList* pcolNamed) {
  // A named list is taken as it stands, even when empty; a null pointer is what selects the
  // folder's own partners.
  if (pcolNamed) return *pcolNamed;
  PartnerList targets;
  for (const auto& comp : g.gaComputers)
    if (comp && fldmon.IsSyncedWithComp(poFld, *comp)) targets.push_back(comp);
  return targets;
}

bool GoesOutFromFolder(SrvGlobals& g, clsFolderMonitor& fldmon, const ol::mapi::Folder& poFld,
                       const ol::mapi::Message& poItem, bool pbIsSynced, const std::string& psWho) {
  auto log = [&](const std::string& line) {
    if (g.mainLog) g.mainLog->WriteToLog(psWho + ": " + line);
  };
  if (!pbIsSynced) {
    log("NO datafiles created, folder " + (poFld.IsNothing() ? std::string() : poFld.Name()) +
        " is NOT SYNCED");
    return false;
  }
  // Tested after the synced check, so an item in a folder that is not synced is never stamped.
  if (fldmon.IsFldReadOnly(poFld)) {
    log("NO datafiles created: folder is READ-ONLY");
    fldmon.SetToviLMTandFldID(poItem, fldmon.GetFldID(poFld));
    return false;
  }
  return true;
}

}  // namespace tov

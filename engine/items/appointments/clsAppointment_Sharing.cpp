// Sharing one appointment or task with single partner computers, the
// message that ends it ("APPSSH") and the delete message of a deleted item
// ("APPDEL").
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr int16_t kTextPrivateNotShared = 448;

// Whether the ID is one of the ";"-ended entries of the list.
bool ListsID(const std::string& psSharedWith, const std::string& psID) {
  // An empty ID is refused at once, since in a list such as "L001;;" it would equal the empty
  // entry between the separators.
  if (psID.empty()) return false;
  size_t begin = 0;
  while (begin < psSharedWith.size()) {
    // When the last entry has no ";" find returns npos, and the min turns that into the end of the
    // string, so the entry is still compared.
    const size_t end = std::min(psSharedWith.find(';', begin), psSharedWith.size());
    if (psSharedWith.compare(begin, end - begin, psID) == 0 && end - begin == psID.size())
      return true;
    begin = end + 1;
  }
  return false;
}

// Raises error 91 when there is no protocol object, so the callers' catch blocks deal with it
// instead of a null pointer being followed.
clsProtocolProc& Protocol(SrvGlobals& g) {
  if (!g.goProtProc) Raise(91, "clsAppointment", "Object variable or With block variable not set");
  return *g.goProtProc;
}

}  // namespace

// Reads the item's list afresh and ignores mbIsShared, so the answer follows the stored property
// even after another wrapper has changed it.
bool clsAppointment::IsSharedWithComp(const clsComputer& poComp) {
  return ListsID(Fldmon()->GetNamedProp(Msg(), "kxSharedWith", 0).ToString(), poComp.ID());
}

void clsAppointment::ShareThisItem(clsComputer& poComp, bool pbCreateDataFiles) {
  try {
    // Tasks and appointments each have their own setting. Only kPrivate is held back; the other
    // sensitivities pass.
    const bool private_stays_home =
        mbIsTask ? !g_.settings.SyncPrivateTasks : !g_.settings.SyncPrivateAppointments;
    if (private_stays_home && moOLitem.Sensitivity() == kPrivate) {
      g_.ShowMsgBox(g_.lang ? g_.lang->GetStr(kTextPrivateNotShared) : std::string());
      return;
    }
    const auto fldmon = Fldmon();
    if (moFolder.IsNothing()) moFolder = AppProc()->GetFldForItem(mbIsTask);
    // The computer must be entered before the list is read back below, or it would be missing from
    // both msShareList and the data message.
    ItemGeneral::AddCompToSharedWith(g_, moOLitem, poComp);
    ItemGeneral::AddSharedCompToCats(g_, moOLitem, poComp);
    mbIsShared = true;

    // Built afresh from the list, so that a second share on this wrapper
    // names no computer twice.
    const std::string shared_with = fldmon->GetNamedProp(Msg(), "kxSharedWith", 0).ToString();
    PartnerList comps;
    msShareList.clear();
    for (const auto& comp : g_.gaComputers) {
      // Walking the computers instead of the list gives their order: "L003;L001;" becomes
      // "#*L001#*L003" when the computer L001 comes first. A listed ID that no computer has is
      // left out.
      if (!comp || !ListsID(shared_with, comp->ID())) continue;
      comps.push_back(comp);
      msShareList += "#*" + comp->ID();
    }
    if (pbCreateDataFiles) {
      // Marked as new so that the whole item goes out, and to every computer in comps, not just to
      // the one added now.
      mbIsNew = true;
      CreateAppMsgData(comps);
    }
  } catch (const Error&) {
    if (!g_.errHandler) return;
    g_.errHandler->ItemType(msItemType);
    g_.errHandler->ItemSubject(msSubject);
    std::string none;
    g_.errHandler->HandleError("clsAppointment.ShareThisItem", none, 0);
  }
}

// Takes the computer off the list first, so that the list read back names only those still
// sharing. An error while a message is made jumps to the handler and skips the save at the end.
void clsAppointment::StopSharingThisItem(clsComputer& poComp, bool pbDoNotSendMsgs) {
  try {
    const auto fldmon = Fldmon();
    ItemGeneral::RemoveCompFromSharedWith(g_, moOLitem, poComp);
    ItemGeneral::RemoveSharedCompFromCats(g_, moOLitem, poComp);
    const std::string shared_with = fldmon->GetNamedProp(Msg(), "kxSharedWith", 0).ToString();
    // A lone ";" has length 1 and counts as not shared, while "L003;" has 5 and does.
    mbIsShared = os::text::Len16(shared_with) >= 2;

    if (!pbDoNotSendMsgs && !msSCid.empty() && g_.gbMonitoring) {
      if (moFolder.IsNothing()) {
        moFolder = AppProc()->GetFldForItem(mbIsTask);
        mbIsSynced = fldmon->IsSynced(moFolder);
      }
      const std::string data = "SHA#$" + msSCid + "#%" +
                               fldmon->CreateFolderPathAndType(moFolder, false) + "#%" +
                               poComp.Name();
      clsProtocolProc& protocol = Protocol(g_);
      // poComp is no longer in shared_with, so it gets its message here; the loop then tells the
      // others which computer left.
      protocol.CreateMsg("APPSSH", data, poComp);
      if (mbIsShared) {
        for (const auto& comp : g_.gaComputers)
          if (comp && ListsID(shared_with, comp->ID())) protocol.CreateMsg("APPSSH", data, *comp);
      }
    }
    moOLitem.Save();
    fldmon->SetToviLMT(Msg());
  } catch (const Error&) {
    if (!g_.errHandler) return;
    g_.errHandler->ItemType(msItemType);
    g_.errHandler->ItemSubject(msSubject);
    std::string none;
    g_.errHandler->HandleError("clsAppointment.StopSharingThisItem", none, 0);
  }
}

// Picks the computers from the list as it stood before the first call, because each call shortens
// the stored one. Those that come later are also told of the earlier departures: with "L001;L003;"
// the first computer gets one message and the second two.
void clsAppointment::StopSharingWithAll(bool pbDoNotSendMsgs) {
  try {
    const std::string shared_with = Fldmon()->GetNamedProp(Msg(), "kxSharedWith", 0).ToString();
    PartnerList listed;
    for (const auto& comp : g_.gaComputers)
      if (comp && ListsID(shared_with, comp->ID())) listed.push_back(comp);
    for (const auto& comp : listed) StopSharingThisItem(*comp, pbDoNotSendMsgs);
  } catch (const Error&) {
    if (!g_.errHandler) return;
    std::string none;
    g_.errHandler->HandleError("clsAppointment.StopSharingWithAll", none, 0);
  }
}

// An item without an ID yields no message. For a synced folder the processor takes over and
// kxSharedWith is not looked at; otherwise each listed computer gets its own message.
void clsAppointment::CreateDelMsg(const ol::mapi::Folder& poDelFromFld, bool pbIsSynced) {
  try {
    if (msSCid.empty()) return;
    if (pbIsSynced) {
      AppProc()->CreateAppDelMsg(poDelFromFld, msSCid);
      return;
    }
    const auto fldmon = Fldmon();
    // Built once before the loop, so every computer receives the same deletion time.
    const std::string data = msSCid + "#%" + fldmon->CreateFolderPathAndType(poDelFromFld, false) +
                             "#%" + os::date::FormatFixed(g_.machine().clock().Now());
    const std::string shared_with = fldmon->GetNamedProp(Msg(), "kxSharedWith", 0).ToString();
    for (const auto& comp : g_.gaComputers) {
      if (!comp || !ListsID(shared_with, comp->ID())) continue;
      Protocol(g_).CreateMsg("APPDEL", data, *comp);
      Log("clsApp.CreateDelMsg: SHARED appointment/task " + msSCid + " DEL msg for comp " +
          comp->UncName());
    }
  } catch (const Error&) {
    if (!g_.errHandler) return;
    g_.errHandler->ItemType(msItemType);
    g_.errHandler->ItemSubject(msSubject);
    std::string none;
    g_.errHandler->HandleError("clsApp.CreateDelMsg", none, 0);
  }
}

}  // namespace tov

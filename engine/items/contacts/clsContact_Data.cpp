// Whether and to whom a contact goes out: the targets of a new or changed
// contact, and the delete message of a contact deleted from a synced folder.
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"

namespace tov {

void clsContact::HandleFailure(const std::string& psProc) {
  if (!g_.errHandler) throw;
  g_.errHandler->ItemType(g_.lang ? g_.lang->GetStr(kTextContact) : "contact");
  g_.errHandler->ItemSubject(msDisplayName);
  std::string none;
  g_.errHandler->HandleError(psProc, none, 0);
}

void clsContact::CreateContactData() {
  Log("clsContact:CreateContactData: runs...");
  if (mbIsDeleted) {
    Log("clsContact:CreateContactData: contact is already deleted; no MSG created!");
    return;
  }
  // A contact gone or unreadable since it was wrapped is passed over.
  try {
    Log("clsContact:CreateContactData: " + moOlContactItem.Subject());
  } catch (const Error&) {
    return;
  }
  try {
    const auto fldmon = Fldmon();
    if (!GoesOutFromFolder(g_, *fldmon, mordoFld, Msg(), mbIsSynced,
                           "clsContact:CreateContactData"))
      return;
    CreateContactMsgData(PartnersOf(g_, *fldmon, mordoFld, mcolMsgsForComps.get()));
  } catch (const Error&) {
    HandleFailure("clsContact.CreateContactData");
  }
}

void clsContact::CreateContDelMsg(const ol::mapi::Folder& poDelFromFld, bool /*pbIsSynced*/) {
  mbIsDeleted = true;
  if (msSCid.empty()) {
    Log("clsContact.CreateContDelMsg: no kxSCid; no CNTDEL msg created!");
    return;
  }
  try {
    const auto fldmon = Fldmon();
    const std::string data = msSCid + "#%" + fldmon->CreateFolderPathAndType(poDelFromFld, false) +
                             "#%" + os::date::FormatFixed(g_.machine().clock().Now());
    if (!g_.goProtProc) Raise(91, "clsContact.CreateContDelMsg");
    g_.goProtProc->CreateMsgForAllSynced("CNTDEL", data, &poDelFromFld);
  } catch (const Error&) {
    HandleFailure("clsContact.CreateContDelMsg");
  }
}

}  // namespace tov

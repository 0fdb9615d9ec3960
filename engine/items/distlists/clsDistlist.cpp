/*
 * Turns a local distribution list into messages for the partner computers. SetDL binds the list
 * and reads its folder, ID and members, so it has to come before the rest; CreateDataFiles then
 * checks the folder and hands the partners to CreateDLMsgData, which chooses the message type,
 * builds header and data lines and sends them. What changed is found by comparing the list with
 * its mirrors, named properties that hold what was last sent. New mirror values go through one
 * shared writer and are committed once the messages are in place, or restored if a partner missed
 * them. The marks set by the change test decide which lines an update carries.
 */
#include "engine/items/distlists/clsDistlist.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr int16_t kTextDistList = 988;
constexpr int16_t kTextInvalidFldID = 1083;
constexpr int32_t kListContactsType = 2;
// Outlook's sensitivity value for private. The kxSensitivity mirror holds the same value as text,
// "2".
constexpr int32_t kPrivate = 2;
constexpr const char* kIDcounter = "LastContactID";
constexpr const char* kPlainClass = "IPM.DistList";

std::string ListNum(int32_t n) { return std::to_string(n); }

// The numbers are joined without separators: 1, 2 and 3 give "123".
std::string Version() {
  return std::to_string(kVersionMajor) + std::to_string(kVersionMinor) +
         std::to_string(kVersionRevision);
}

std::string MemberName(const std::string& name) {
  return ItemGeneral::MakeSafe(name, ItemGeneral::SafeFor::kMemberName);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

clsDistlist::clsDistlist(SrvGlobals& g) : g_(g) {}

// Once the marks in CreateDLMsgData have taken over the writer, mMirrors is empty and nothing is
// restored here.
clsDistlist::~clsDistlist() {
  // What was not committed goes back: an open inspector must not save
  // mirrors of a change that was never sent.
  if (mMirrors) mMirrors->Restore();
  Log("clsDistList.Class_Terminate: for " + msLogName + " " + msSCid);
}

void clsDistlist::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Raises 91, Visual Basic's number for an object that is not set, so callers need no null test.
// The returned pointer keeps the monitor alive while the caller works with it.
std::shared_ptr<clsFolderMonitor> clsDistlist::Fldmon() const {
  std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (!fldmon) Raise(91, "clsDistList", "Object variable or With block variable not set");
  return fldmon;
}

// Hands out a reference to an object owned by g_; use it at once and do not store it.
clsDLprocessor& clsDistlist::Proc() const {
  if (!g_.goDLProc) Raise(91, "clsDistList", "Object variable or With block variable not set");
  return *g_.goDLProc;
}

// The writer is made on first use and then shared, so that a single Commit or Restore covers the
// changes of all steps.
MirrorWriter& clsDistlist::Mirrors() {
  if (!mMirrors) mMirrors = std::make_shared<MirrorWriter>(*Fldmon(), Msg());
  return *mMirrors;
}

// Reports the error without throwing it again: the calling method goes on to its own return value.
// Without an error handler the error leaves no trace here.
void clsDistlist::ReportError(const std::string& psProc, int16_t piStep) {
  if (!g_.errHandler) return;
  g_.errHandler->ItemType(g_.lang ? g_.lang->GetStr(kTextDistList) : "Distribution List");
  g_.errHandler->ItemSubject(msLogName);
  std::string none;
  g_.errHandler->HandleError(psProc, none, piStep);
}

// ---------------------------------------------------------------------------
// Binding and the item ID

void clsDistlist::SetDL(const ol::Object& poDL, const ol::mapi::Folder& pordoFld) {
  try {
    // An RDO item is opened again through Outlook by its entry and store IDs, so that moDL is an
    // Outlook item in either case.
    if (poDL.TypeName() == "RDODistListItem") {
      const ol::mapi::Message m = ol::mapi::Message::From(poDL);
      moDL = ItemGeneral::OutlookNS(g_).GetItemFromID(m.EntryID(), m.Parent().StoreID());
    } else {
      moDL = ol::Item::From(poDL);
    }
    moSafeDL = ol::mapi::SafeDistList();
    moSafeDL.Item(moDL);
    // Binding resets the event source, so any other source has to be set after SetDL.
    meEventSource = kItemEvent;
    const auto fldmon = Fldmon();
    msCategoriesOld = fldmon->GetNamedProp(Msg(), "kxCategories", 0).ToString();
    // Without a given folder, the one shown in the active explorer is taken if its default items
    // are contacts. With no explorer, no RDO session or another kind of folder, it is the list's
    // parent folder.
    if (!pordoFld.IsNothing()) {
      mordoFld = pordoFld;
    } else {
      const ol::Explorer explorer = ItemGeneral::OutlookApp(g_).ActiveExplorer();
      const ol::MAPIFolder current =
          explorer.IsNothing() ? ol::MAPIFolder() : explorer.CurrentFolder();
      ol::mapi::Folder shown;
      if (!current.IsNothing() && g_.goRDOSession)
        shown = g_.goRDOSession->GetFolderFromID(current.EntryID(), current.StoreID());
      if (!shown.IsNothing() && shown.DefaultItemType() == kListContactsType) {
        mordoFld = shown;
      } else {
        mordoFld = ItemGeneral::GetParentRDOFolder(g_, moDL);
        Log("clsDLwrap.SetDL: Current Fld " + (shown.IsNothing() ? std::string() : shown.Name()) +
            " is different from the DL Fld:!" + mordoFld.Name());
      }
    }
    mbIsSynced = fldmon->IsSynced(mordoFld);
    msSCid = fldmon->GetItemID(Msg());
    // A list without a stored ID has not been sent before. This is settled here and stays so for
    // the object's life, even after CreateDLID has given it an ID.
    mbIsNew = msSCid.empty();
    msLogName = mbIsNew ? "New DL" : moDL.Get("DLName").ToString();
    // The members are read once. The change test and the data lines both work from this array,
    // whose index i is the member's position in the list, with column 0 empty.
    marrMembers = Proc().FillArrMembers(moDL);
    if (g_.IsDetailLogging())
      Log("clsDistList.SetDL: " + msSCid + " " + msLogName +
          " isnew: " + (mbIsNew ? "True" : "False"));
  } catch (const Error& e) {
    // Unlike most methods here, this one passes the error on: an object that is only half bound
    // must not be used.
    Log("clsDistList.SetDL: error raised: " + ListNum(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsDistList.SetDL", e.Description());
  }
}

std::string clsDistlist::CreateDLID() {
  try {
    const auto fldmon = Fldmon();
    const std::string id = fldmon->GetNextItemID(mordoFld, kIDcounter, meEventSource);
    // The ID is put on the list and saved before it is returned, so no message goes out under an
    // ID that the list does not hold. An empty result tells the caller to stop.
    fldmon->SetNamedPropUnsaved(Msg(), "kxSCid", Variant(id), 0);
    Log("clsDistList:CreateDLID: " + id + " created for:" + moDL.Subject());
    moDL.Save();
    return id;
  } catch (const Error&) {
    ReportError("clsDistList.CreateDLID", 0);
    // The list keeps no ID it could not save: it goes as new next time.
    try {
      Fldmon()->SetNamedPropUnsaved(Msg(), "kxSCid", Variant(std::string()), 0);
    } catch (const Error&) {
    }
    return "";
  }
}

// ---------------------------------------------------------------------------
// The change test

bool clsDistlist::HasDLChanged() {
  // Tests all fields instead of stopping at the first difference, because each mark later decides
  // whether its line is written. A new value goes into the mirror writer at once but is not
  // committed here. After an error the result still reflects the differences found up to then.
  bool changed = false;
  std::string list;
  int16_t step = 0;
  try {
    const auto fldmon = Fldmon();
    MirrorWriter& w = Mirrors();
    auto mirror = [&](const char* name) { return w.Get(name, 0).ToString(); };
    std::string cats = moDL.Categories();
    bool removed = false;
    // Compared without the program's own categories, so that these alone do not count as a change
    // by the user.
    const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
    if (stripped != mirror("kxCategories")) {
      // Must be read before the mirror is overwritten: CreateDataLines hands it to SaveCategories
      // as the old value.
      msCategoriesOld = mirror("kxCategories");
      w.Set("kxCategories", Variant(stripped), 0);
      mbCatsChanged = changed = true;
      list += " Categories";
    }
    step = 1;
    ItemGeneral::HasFlagFieldsChanged(g_, moDL, changed, list, mFlags, &w);
    step = 2;
    if (g_.outlookYear >= 2003 && g_.settings.SyncCntReminders)
      ItemGeneral::HasReminderFieldsChanged(g_, moDL, changed, list, mReminders, &w);
    step = 3;
    const int32_t sensitivity = moSafeDL.Sensitivity();
    // Sensitivity 0 is mirrored as empty text, so an ordinary list that has no mirror yet is not
    // taken as changed.
    const std::string sens_text = sensitivity == 0 ? std::string() : ListNum(sensitivity);
    if (mirror("kxSensitivity") != sens_text) {
      w.Set("kxSensitivity", Variant(sens_text), 0);
      mbSensitivityChanged = changed = true;
      list += " Sensitivity";
    }
    step = 4;
    const std::string name = moSafeDL.DLName();
    if (mirror("kxDlName") != name) {
      w.Set("kxDlName", Variant(name), 0);
      mbNameChanged = changed = true;
      list += " DlName";
    }
    step = 5;
    if (ProcessMembersChanged()) {
      changed = true;
      list += " Members";
    }
    step = 6;
    if (ItemGeneral::HasBodyChanged(g_, moDL, &w)) {
      mbBodyChanged = changed = true;
      list += " Body";
    }
    step = 7;
    // Saved with the run's final mark, once the messages are written.
    if (changed)
      Log("clsDistList.HasDLChanged: TRUE; changes = " + list);
    else
      Log("clsDistList.HasDLChanged: FALSE");
  } catch (const Error&) {
    ReportError("clsDistList.HasDLChanged", step);
  }
  return changed;
}

// Compares the member string of the last sending with the present one and, if they differ, turns
// the difference into add and remove lines in msMemberChanges. The result tells whether the
// strings differ, which can be so without any line: the same members in another order give true
// and no text.
bool clsDistlist::ProcessMembersChanged() {
  int16_t step = 0;
  bool result = false;
  try {
    MirrorWriter& w = Mirrors();
    // Both mirrors must be read before SetNewMemberString below, which overwrites RecipsOld and
    // sets Cnv576 to True. Read later, the old string would equal the new one.
    const bool converted = w.Get("Cnv576", 2).ToBool();
    const std::string old = w.Get("RecipsOld", 0).ToString();
    clsDLprocessor& proc = Proc();
    const std::string now = proc.GetMembersForMbString(marrMembers);
    step = 1;
    if (now == old) return false;
    result = true;
    proc.SetNewMemberString(moDL, &marrMembers, &w);
    step = 2;
    const std::string old_upper = os::text::Upper(old);
    const std::string dl_name = moSafeDL.DLName();
    std::string adds, removes;
    for (size_t i = 1; i < marrMembers.size(); ++i) {
      const DLMember& m = marrMembers[i];
      const std::string name_upper = os::text::Upper(m.name);
      if (proc.IsFax(m.name, m.address)) {
        if (Contains(old, ";F*" + m.address + ";") || Contains(old_upper, ";" + name_upper + ";") ||
            Contains(old_upper, ";F*" + name_upper + ";"))
          continue;
        const std::string email = GetEmailForFaxMember(static_cast<int32_t>(i), m.name);
        adds += "\r\nMemberAddFax  #$# " + MemberName(m.name) + "*$" + m.address + "*$" + email;
        Log("clsDistList.ProcessMembersChanged: FAX member added: " + m.name + " " + m.address +
            " to " + dl_name + " with email1: " + email);
      } else {
        if (Contains(old, ";" + m.address + ";") || Contains(old_upper, ";" + name_upper + ";"))
          continue;
        adds += "\r\nMemberAdd  #$# " + MemberName(m.name) + "*$" + m.address;
        Log("clsDistList.ProcessMembersChanged: member added: " + m.name + " " + m.address +
            " to " + dl_name);
      }
    }
    step = 3;
    // Removals are looked for only if the old string was already made of addresses. In a string of
    // names hardly an entry would match an address, and present members would be sent as removed.
    if (converted) {
      for (const std::string& token : SplitAll(old, ";")) {
        if (token.empty() || Contains(now, ";" + token + ";")) continue;
        if (token.starts_with("F*")) {
          // The mark is cut off because the line's key already says fax: "F*+3120" is sent as
          // "+3120".
          const std::string address = token.substr(2);
          removes += "\r\nMemberRemoveFax  #$# " + address;
          Log("clsDistList.ProcessMembersChanged: FAX member removed: " + address + " from " +
              dl_name);
        } else {
          removes += "\r\nMemberRemove  #$# " + token;
          Log("clsDistList.ProcessMembersChanged: member removed: " + token + " from " + dl_name);
        }
      }
    } else {
      Log("clsDistList.ProcessMembersChanged: memberstring has already been converted from names "
          "to emailaddresses; not looking for removed members!");
    }
    msMemberChanges = adds + removes;
    step = 4;
  } catch (const Error&) {
    ReportError("clsDistList.ProcessMembersChanged", step);
  }
  return result;
}

// Finds the main e-mail address of the contact behind a fax member, so that the receiver can look
// up the same contact. The position counts from 1 and equals the index in marrMembers. Any failure
// is logged and gives an empty address, and the member's line is still written.
std::string clsDistlist::GetEmailForFaxMember(int32_t piPosition,
                                              const std::string& psDisplayName) {
  try {
    if (!g_.goRDOSession) Raise(91, "clsDistList.GetEmailForFaxMember");
    const ol::mapi::Message rdo =
        g_.goRDOSession->GetMessageFromID(moDL.EntryID(), mordoFld.StoreID());
    const ol::ListMembers entries = rdo.Members();
    if (piPosition < 1 || piPosition > entries.Count()) {
      Log("clsDistList.GetEmailForFaxMember: AddressEntry for fax entry " + psDisplayName +
          " could not be retrieved");
      return "";
    }
    ol::Item contact;
    try {
      contact = entries.Item(piPosition).GetContact();
    } catch (const Error& e) {
      Log("clsDistList.GetEmailForFaxMember: AddressEntry's Contact for fax entry " +
          psDisplayName + " could not be retrieved due to error " + ListNum(e.Number()) + " " +
          e.Description());
      return "";
    }
    if (contact.IsNothing()) {
      Log("clsDistList.GetEmailForFaxMember: AddressEntry's Contact for fax entry " +
          psDisplayName + " could not be retrieved");
      return "";
    }
    return contact.Get("Email1Address").ToString();
  } catch (const Error& e) {
    Log("clsDistList.GetEmailForFaxMember: error#(ns) " + ListNum(e.Number()) + " " + e.Description());
    return "";
  }
}

// ---------------------------------------------------------------------------
// The data file

void clsDistlist::SetMsgType() {
  // Only an item event looks at mbIsNew; the other sources fix the type themselves. DLIUPD is the
  // one type that carries changes only; CreateDLMsgData sends every other type in full.
  switch (meEventSource) {
    case kItemEvent:
      msMsgType = mbIsNew ? "DLINEW" : "DLIUPD";
      break;
    case kNewItem:
      msMsgType = "DLINEW";
      break;
    case kChangedItem:
      msMsgType = "DLIUPD";
      break;
    case kSyncData:
      msMsgType = "SYNDLI";
      break;
    case kSyncMerge:
      msMsgType = "SYNWDL";
      break;
    case kCompareData:
      msMsgType = "CMPDLI";
      // Becomes the last field of the header.
      mbCreateDuplicate = true;
      break;
    case kCompareCreate:
      msMsgType = "CPNWDL";
      break;
    default:
      msMsgType.clear();
      break;
  }
}

std::string clsDistlist::CreateHeader() {
  std::string path;
  // Sync data takes the path from the running sync-data job; other messages ask the folder monitor
  // for it.
  if (msMsgType == "SYNDLI") {
    if (!g_.goCreateSyncData)
      Raise(91, "clsDistList.CreateDLMsgData", "sync data is written outside a sync-data job");
    path = g_.goCreateSyncData->FldPathAndType();
  } else {
    path = Fldmon()->CreateFolderPathAndType(mordoFld, false);
  }
  // Fields up to the version are divided by "#$", those from the path on by "#%", as in
  // SYN#$PC1_000012#$Team#$3#$123#%path#%modified#%created#%False. The message type is not
  // included; SendToPartners gets it separately.
  return "SYN#$" + msSCid + "#$" +
         ItemGeneral::MakeSafe(moDL.Get("DLName").ToString(), ItemGeneral::SafeFor::kHeaderField) +
         "#$" + ListNum(moDL.Get("MemberCount").ToInt32()) + "#$" + Version() + "#%" + path + "#%" +
         os::date::FormatFixed(moDL.LastModificationTime()) + "#%" +
         os::date::FormatFixed(moDL.CreationTime()) + "#%" + (mbCreateDuplicate ? "True" : "False");
}

// A full message carries each field that has a value; an update carries only the fields marked by
// HasDLChanged, which must have run before.
std::string clsDistlist::CreateDataLines(bool pbFull, std::string& psRTF) {
  std::string data;
  if (pbFull || mbNameChanged)
    data += "\r\nDlName #$# " +
            ItemGeneral::MakeSafe(moSafeDL.DLName(), ItemGeneral::SafeFor::kKeyLine);
  const int32_t sensitivity = moDL.Sensitivity();
  // A full message leaves out sensitivity 0, but an update writes it, since going back to 0 is a
  // change.
  if ((pbFull && moSafeDL.Sensitivity() != 0) || mbSensitivityChanged)
    data += "\r\nSensitivity #$# " + ListNum(sensitivity);
  const std::string body = moSafeDL.Body();
  if ((pbFull && !body.empty()) || mbBodyChanged) {
    // An emptied body is sent as @DEL@. Otherwise the line holds only the current time and the
    // text leaves through psRTF, which the caller writes to a side file; psRTF is untouched when
    // there is no body to send.
    if (body.empty()) {
      data += "\r\nBody #$# @DEL@";
    } else {
      data += "\r\nBody #$# " + os::date::FormatFixed(g_.machine().clock().Now());
      psRTF = moSafeDL.RTFBody();
    }
  }
  const std::string message_class = moSafeDL.MessageClass();
  if (msMsgType != "DLIUPD" && message_class != kPlainClass)
    data += "\r\nMessageClass #$# " + message_class;
  if (pbFull) {
    clsDLprocessor& proc = Proc();
    for (size_t i = 1; i < marrMembers.size(); ++i) {
      const DLMember& m = marrMembers[i];
      if (proc.IsFax(m.name, m.address))
        data += "\r\nMemberAddFax  #$# " + MemberName(m.name) + "*$" + m.address + "*$" +
                GetEmailForFaxMember(static_cast<int32_t>(i), m.name);
      else
        data += "\r\nMemberAdd  #$# " + MemberName(m.name) + "*$" + m.address;
    }
  } else {
    // The add and remove lines prepared by ProcessMembersChanged, each starting with its own line
    // break; empty if the members are unchanged.
    data += msMemberChanges;
  }
  ItemGeneral::SaveFlagDataToFile(g_, moDL, data, pbFull, mFlags);
  if (g_.outlookYear >= 2003) {
    // One mark per field: a time or on/off change writes both.
    ItemGeneral::ReminderLines lines;
    lines.timeAndSet = mReminders.time || mReminders.set;
    lines.playSound = mReminders.playSound;
    lines.overrideDefault = mReminders.overrideDefault;
    lines.soundFile = mReminders.soundFile;
    ItemGeneral::SaveReminderDataToFile(g_, moDL, data, lines);
  }
  ItemGeneral::SaveCategories(g_, moDL.Categories(), msCategoriesOld, data, pbFull, mbCatsChanged,
                              false);
  return data;
}

void clsDistlist::CreateDataFiles() {
  Log("clsDistList:CreateDataFiles: runs...");
  try {
    const auto fldmon = Fldmon();
    // A list whose folder does not send it out ends here, with no mirror touched.
    if (!GoesOutFromFolder(g_, *fldmon, mordoFld, Msg(), mbIsSynced, "clsDistList:CreateDataFiles"))
      return;
    CreateDLMsgData(PartnersOf(g_, *fldmon, mordoFld, mcolMsgsForComps.get()));
  } catch (const Error&) {
    // Also catches what CreateDLMsgData raises again for sync and compare data, so callers of this
    // method see no error.
    ReportError("clsDistList.CreateDataFiles", 0);
  }
}

// Runs one sending from the checks to the final marks; step tells the error report how far it
// came. Exits before the change test leave the field mirrors as last sent, so a later run still
// sees the differences. For sync data an error text is returned through psSyncErr if the caller
// gave one.
void clsDistlist::CreateDLMsgData(const PartnerList& pcolComps, std::string* psSyncErr) {
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  int16_t step = 0;
  std::string fld_id;
  try {
    const auto fldmon = Fldmon();
    MirrorWriter& w = Mirrors();
    // The final mark: the folder ID and the modification mark in one save,
    // which takes every mirror assigned before it.
    auto stamp = [&] {
      try {
        w.Set("kxFldID", Variant(fld_id), 0);
        fldmon->SetToviLMT(Msg());
        w.Commit();
      } catch (const Error& e) {
        Log("clsDistList.CreateDLMsgData: error#(NS) while saving: " + ListNum(e.Number()) + " " +
            e.Description());
      }
    };
    step = 1;
    fld_id = fldmon->GetFldID(mordoFld);
    if (moDL.Get("DLName").ToString().empty()) {
      Log("clsDistList:CreateDLMsgData: NO datafiles created, DL has NO NAME");
      // The list is marked although nothing is sent; its name, member and body mirrors are not
      // touched.
      stamp();
      cleanup();
      return;
    }
    step = 2;
    if (fld_id.empty() || fld_id == "--") {
      const std::string folder = mordoFld.IsNothing() ? std::string() : mordoFld.Name();
      Log("clsDistList.CreateDLMsgData: FolderID for folder " + folder + " is Invalid:" + fld_id +
          "! NO DATA IS CREATED!");
      // The message box is shown once per object, however often the list is tried again.
      if (!mbMsgShown && g_.lang) {
        mbMsgShown = true;
        g_.ShowMsgBox(g_.lang->GetStr(kTextInvalidFldID, moDL.Subject(), folder));
      }
      stamp();
      cleanup();
      return;
    }
    step = 3;
    // A list with an ID is saved first; a new one is saved by CreateDLID together with its ID.
    if (!msSCid.empty()) {
      moDL.Save();
    } else {
      msSCid = CreateDLID();
      if (msSCid.empty()) {
        Log("clsDistList:CreateDLMsgData: New DLID could not be saved; NO datafiles created!");
        cleanup();
        return;
      }
    }
    step = 4;
    // mbIsNew dates from SetDL, so on an item event a list that got its ID just above still goes
    // as DLINEW.
    SetMsgType();
    bool full = msMsgType != "DLIUPD";
    step = 5;
    if (mbIsSynced && !g_.settings.SyncPrivateContacts) {
      // The mirror says what the partners were last told: "2" when they
      // were told to delete the list.
      const bool was_private = w.Get("kxSensitivity", 0).ToString() == "2";
      if (moSafeDL.Sensitivity() == kPrivate) {
        // The partners are told to delete the list only once. With an empty mirror the delete
        // message goes out and the mirror becomes "2"; the next run finds "2" and sends nothing.
        if (msMsgType == "DLIUPD" && !was_private) {
          Log("clsDistList:CreateDLMsgData: DL is set to Private: DEL msgs will be created for "
              "other computers");
          fldmon->CreateItemDelMsg(msSCid, mordoFld, nullptr, false);
          w.Set("kxSensitivity", Variant("2"), 0);
        }
        Log("clsDistList:CreateDLMsgData: NO datafiles created, DL is Private");
        // Commits the "2" set above; without it the delete message would go out again.
        stamp();
        cleanup();
        return;
      }
      // Any sensitivity but private goes out again, in full: the partners
      // deleted the list when it became private.
      if (msMsgType == "DLIUPD" && was_private) {
        Log("clsDistList:CreateDLMsgData: DL sensitivity is set back to NORMAL: DL will be "
            "created on other computers");
        msMsgType = "DLINEW";
        full = true;
        w.Set("kxSensitivity", Variant(std::string()), 0);
      }
    }
    step = 6;
    // A full message needs no change test and simply writes the mirrors from the list. For an
    // update HasDLChanged does both, comparing and writing.
    if (full) {
      Proc().SetPropsInNamedProps(moDL, &marrMembers, &w);
    } else if (!HasDLChanged()) {
      Log("clsDistList.CreatDlMsgData: Distributionlist has NOT changed; NO data is created");
      // A list that is unchanged but now has another folder ID gets only that mark renewed.
      if (w.Get("kxFldID", 0).ToString() != fld_id) {
        w.Set("kxFldID", Variant(fld_id), 0);
        try {
          w.Commit();
        } catch (const Error& e) {
          Log("clsDistList.CreateDLMsgData: error#(NS) while saving: " + ListNum(e.Number()) + " " +
              e.Description());
        }
      }
      cleanup();
      return;
    }
    step = 7;
    // Must come before CreateDataLines, which reads the list's categories. The field is set
    // through the writer, so it falls under the same commit or restore as the mirrors.
    if ((msMsgType == "DLINEW" || msMsgType == "DLIUPD") && g_.settings.UseTovimerCats) {
      std::string cats = moDL.Categories();
      bool removed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
      if (removed) w.SetField("Categories", Variant(stripped));
    }
    step = 8;
    const std::string header = CreateHeader();
    Log("clsDistList.CreateDLMsgData: header created: " + msMsgType + " " + header);
    step = 9;
    std::string rtf;
    const std::string lines = CreateDataLines(full, rtf);
    step = 10;
    bool failed = false;
    bool listed = false;
    // Read before the sending, so that AfterFilesInPlace below can cover the files written in
    // between.
    const uint64_t since = g_.goProtProc ? g_.goProtProc->WaitedSoFar() : 0;
    // A change may give no data lines, for instance when only the order of the members differs.
    // Nothing is sent then, but the marks below still run.
    if (os::text::Len16(lines) > 2) {
      if (msMsgType == "DLINEW") fldmon->SendSyncCompsMsgs(mordoFld, false);
      if (!g_.goProtProc) Raise(91, "clsDistList.CreateDLMsgData");
      // The body's side file first: the header makes the message.
      std::function<void(const std::string&)> side_file;
      if (!rtf.empty())
        side_file = [&](const std::string& header_path) {
          ItemGeneral::WriteRTFbody(g_, header_path, rtf);
        };
      const PartnerSendResult sent =
          SendToPartners(g_, pcolComps, msMsgType, header + lines, side_file, true);
      failed = sent.failed;
      Log("clsDistList.CreateDLMsgData: for " + msSCid + ": " + moDL.Get("DLName").ToString() +
          " for computers " + sent.names);
      // Only a list that was new at binding, and was actually sent, has its ID added to the
      // folder's list of IDs.
      listed = mbIsNew;
    }
    step = 11;
    // The ID listed and the marks saved once the messages are in place; the
    // mirrors go along, so that this object's end leaves them be.
    const auto marks = [&g = g_, fldmon, dl = moDL, folder = mordoFld, id = msSCid, fld_id,
                        listed, failed, mirrors = std::exchange(mMirrors, {})](bool pbAllWritten) {
      const ol::mapi::Message item = ol::mapi::Message::From(dl);
      if (listed) fldmon->AddIDtoItemIDs(folder, id);
      try {
        if (failed || !pbAllWritten) {
          // A partner missed it: the next inspection sends it again, to all.
          mirrors->Restore();
          fldmon->KeepForNextInspection(item, fld_id);
          item.Save();
        } else {
          // The only place where the mirrors of a sent change are committed: no partner failed and
          // all files were written.
          mirrors->Set("kxFldID", Variant(fld_id), 0);
          fldmon->SetToviLMT(item);
          mirrors->Commit();
        }
      } catch (const Error& e) {
        if (g.mainLog)
          g.mainLog->WriteToLog("clsDistList.CreateDLMsgData: error#(NS) while saving: " +
                                ListNum(e.Number()) + " " + e.Description());
      }
    };
    // Without a protocol processor nothing can have been sent, since the sending above raises an
    // error then; the marks run at once.
    if (g_.goProtProc)
      g_.goProtProc->AfterFilesInPlace(since, marks);
    else
      marks(true);
    step = 13;
    cleanup();
  } catch (const Error& e) {
    cleanup();
    // If the marks have already taken the writer, mMirrors is empty and they alone decide about
    // the mirrors.
    if (mMirrors) mMirrors->Restore();
    if (!g_.errHandler) throw;
    const std::string item_type = g_.lang ? g_.lang->GetStr(kTextDistList) : "Distribution List";
    g_.errHandler->LineNumber(step);
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->ItemType(item_type);
    g_.errHandler->ItemSubject(msLogName);
    std::string none;
    if (msMsgType == "SYNDLI") {
      const std::string text = "Error during creation of sync data for DL: " + msLogName +
                               "\r\nkxSCid: " + msSCid + "\r\nError nr: " + ListNum(e.Number()) + ": " +
                               e.Description() + " LineNr: " + ListNum(step);
      if (psSyncErr) *psSyncErr = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      Log("clsDistList.CreateDLMsgData: " + text);
      // Sync data ends with error 920, so that the calling job learns of the failure; the original
      // number is kept in the text.
      Raise(920, "clsDistList.CreateDLMsgData", "creating messagedata failed");
    }
    g_.errHandler->HandleError("clsDistList.CreateDLMsgData", none, step);
    // Compare data passes the original error on after reporting it. For the remaining types the
    // error ends here, and the caller is not told.
    if (msMsgType == "CMPDLI") Raise(e.Number(), "clsDistList.CreateDLMsgData", e.Description());
  }
}

}  // namespace tov

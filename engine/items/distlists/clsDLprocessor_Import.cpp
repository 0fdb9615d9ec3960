// A received distribution list applied to the store: the folder, the list by
// item ID or by name, the property and member lines, the save and, for an
// update, the fresh copy that replaces the list. A partner's request for a
// whole list.
#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/distlists/clsDistlist.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Text.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

constexpr const char* kImportP = "clsDLproc.pmsgImportDL";
constexpr int32_t kDistListType = 7;
constexpr int32_t kImportContactsType = 2;
constexpr int16_t kTextDL = 988;
constexpr uint32_t kPrSubject = 0x0037001E;
constexpr const char* kNl = "\r\n";
constexpr const char* kNl2 = "\r\n\r\n";

std::string ImportNum(int32_t n) { return std::to_string(n); }

// A missing folder monitor becomes error 91, which the callers' handlers can deal with like other
// import errors.
clsFolderMonitor& Fldmon(SrvGlobals& g) {
  if (!g.gofldmon) Raise(91, kImportP, "Object variable or With block variable not set");
  return *g.gofldmon;
}

// The header's form of a local list name: what the writer puts there.
std::string HeaderName(const std::string& name) {
  return ItemGeneral::MakeSafe(name, ItemGeneral::SafeFor::kHeaderField);
}

// A name that cannot be read counts as "", so one bad item does not end a walk through the whole
// folder.
std::string DLNameOf(const ol::mapi::Message& m) {
  try {
    return m.Get("DLName").ToString();
  } catch (const Error&) {
    return {};
  }
}

// A mark that cannot be read counts as not open. ListWithID then treats the item as a finished
// list and does not delete it as a leftover.
bool IsMarkedOpen(clsFolderMonitor& fldmon, const ol::mapi::Message& m) {
  try {
    return fldmon.GetNamedProp(m, "kxImportOpen", 2).ToBool();
  } catch (const Error&) {
    return false;
  }
}

// Used to clean up, mostly after an error, so a failed deletion must not replace the error being
// handled. An empty item is accepted.
void DeleteQuietly(clsFolderMonitor& fldmon, const ol::mapi::Message& m) {
  if (m.IsNothing()) return;
  try {
    fldmon.DeleteItem(m, true);
  } catch (const Error&) {
  }
}

// "True" or "False" in any letter case, or a number; anything else is a
// type mismatch of the header.
bool HeaderBool(const std::string& text) {
  const std::string t = os::text::Upper(Trim(text));
  if (t == "TRUE") return true;
  if (t == "FALSE") return false;
  try {
    // Any number but 0 is true: "-1" gives true and "0" gives false.
    return Variant(text).ToDouble() != 0;
  } catch (const Error&) {
    Raise(13, kImportP, "Type mismatch");
  }
}

// A whole number of 16 bits, else a type mismatch.
int16_t HeaderCount(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) Raise(13, kImportP, "Type mismatch");
  // One leading sign is allowed, but a sign with no digit after it is a type mismatch.
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) Raise(13, kImportP, "Type mismatch");
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') Raise(13, kImportP, "Type mismatch");
  // The length is checked before the conversion so that stol cannot overflow. The limit counts the
  // sign and leading zeros, so "00000012" is refused although its value is 12.
  if (t.size() > 7) Raise(6, kImportP, "Overflow");
  const long v = std::stol(t);
  if (v < -32768 || v > 32767) Raise(6, kImportP, "Overflow");
  return static_cast<int16_t>(v);
}

// The partner as the engine holds it; one held by nobody else when it is
// not in the computer array.
std::shared_ptr<clsComputer> Held(SrvGlobals& g, clsComputer& poComp) {
  for (const auto& comp : g.gaComputers)
    if (comp.get() == &poComp) return comp;
  // The pointer is built on an empty owner, so it never deletes the partner. It is valid only as
  // long as poComp itself, which must outlive each use.
  return std::shared_ptr<clsComputer>(std::shared_ptr<clsComputer>(), &poComp);
}

}  // namespace

// One object per pmsgImportDL call, handed to the helper methods, which leave their results in it.
// The member array must be changed together with the list, because removals go by position.
struct clsDLprocessor::Import {
  std::string type, file, header, id, name, path, lmt;
  bool duplicate = false, sync = false, is_new = false;
  // Borrowed from the caller and not owned; it is set before anything is read from the file.
  clsComputer* comp = nullptr;
  std::optional<os::TextFile> in;
  ol::mapi::Folder folder;
  ol::mapi::Message list;
  // A list of the same ID and name the new one takes the place of; it goes
  // once the new one is saved.
  ol::mapi::Message replaced;
  MembersArray members;
  bool member_failed = false;
  std::string rtf;           // the body from the rich-text companion
  bool body_failed = false;  // the companion could not be read
  int16_t step = 0;
  bool done = false;  // ended normally before the list was touched
};

std::string clsDLprocessor::Lang(int16_t piNr, const std::string& a, const std::string& b,
                                 const std::string& c) const {
  return g_.lang ? g_.lang->GetStr(piNr, a, b, c) : std::string();
}

// ---------------------------------------------------------------------------
// Searches

ol::mapi::Message clsDLprocessor::FindDLonLogicalID(const ol::mapi::Folder& poFld,
                                                    const std::string& psDLName) {
  const ol::mapi::Items items = poFld.Items();
  // Both sides are compared in the header's form, since psDLName comes from a header and the
  // stored name may hold characters that form replaces.
  auto matches = [&](const ol::mapi::Message& m) {
    return ItemGeneral::IsDistListItem(m) && HeaderName(DLNameOf(m)) == psDLName;
  };
  // A name the header form changed ("#" in it) is not the stored one: only
  // a walk finds it.
  if (psDLName.find('#') != std::string::npos || !g_.goredUtil || !g_.goRDOSession) {
    // Slower than the table search below, but it compares each item's name in its header form and
    // needs neither the utilities nor the session.
    for (const ol::mapi::Message& m : items)
      if (matches(m)) return m;
    return {};
  }
  const ol::mapi::Utils& utils = g_.goredUtil->utils;
  const ol::mapi::Table table = items.MAPITable();
  table.Filter().Clear();
  table.Filter().Set(ol::Restriction::Property(kPrSubject, ol::RELOP_EQ, Variant(psDLName)));
  table.Columns({ol::tag::kEntryId});
  ol::mapi::Message found;
  const std::string store_id = poFld.StoreID();
  // The subject filter only narrows the choice. Each hit is opened and tested with matches(), as
  // another kind of item may have the same subject; the search goes on until one passes.
  for (bool hit = table.FindFirst(true); hit && found.IsNothing(); hit = table.FindNext(true)) {
    const ol::mapi::Table::Row row = table.GetRow();
    if (row.empty()) continue;
    const ol::mapi::Message m =
        g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(row[0]), store_id);
    if (matches(m)) found = m;
  }
  // Filter and utilities are released before the return, whether or not a list was found.
  table.Filter().Clear();
  utils.Cleanup();
  return found;
}

ol::mapi::Message clsDLprocessor::ListWithID(const std::string& psID,
                                             const ol::mapi::Folder& poFld) {
  clsFolderMonitor& fldmon = Fldmon(g_);
  bool several = false;
  const ol::mapi::Message first = fldmon.FindItemInFolder(psID, poFld, several);
  // With a single item of that ID there is nothing to choose between; only a leftover mark has to
  // be taken off.
  if (!several) {
    // The only one left of an unfinished import is the list.
    if (!first.IsNothing() && IsMarkedOpen(fldmon, first)) {
      fldmon.SetNamedPropUnsaved(first, "kxImportOpen", Variant(false), 2);
      first.Save();
    }
    return first;
  }
  // Copies an unfinished import left carry kxImportOpen: beside a finished
  // list they go; when only copies are left, one is the list.
  std::vector<ol::mapi::Message> open, done;
  // The items are collected first and deleted afterwards, because deleting during the walk would
  // change the collection being walked.
  for (const ol::mapi::Message m : poFld.Items()) {
    if (fldmon.GetItemID(m) != psID) continue;
    (IsMarkedOpen(fldmon, m) ? open : done).push_back(m);
  }
  if (done.empty() && !open.empty()) {
    // The last copy is chosen, unmarked and saved before the others are deleted. If the work stops
    // in between, one finished list is still there.
    done.push_back(open.back());
    open.pop_back();
    fldmon.SetNamedPropUnsaved(done.front(), "kxImportOpen", Variant(false), 2);
    done.front().Save();
    Log("clsDLproc.pmsgImportDL: copy left by an unfinished import kept as the list: " +
        done.front().Subject());
  }
  for (const ol::mapi::Message& m : open) {
    Log("clsDLproc.pmsgImportDL: copy left by an unfinished import removed: " + m.Subject());
    fldmon.DeleteItem(m, true);
  }
  // Of several finished lists the first in folder order is used, and the others stay. If the walk
  // matched nothing, the item found at the start is returned.
  return done.empty() ? first : done.front();
}

// ---------------------------------------------------------------------------
// What the user is told and asked

void clsDLprocessor::ReportDLIDInUse(const ol::mapi::Folder& poFld, const std::string& psID,
                                     const std::string& psDLName, const std::string& psExisting) {
  const std::string dl = Lang(kTextDL);
  const std::string item = os::text::Lower(Lang(567));
  const std::string msg = Lang(585, Lang(620, dl), poFld.Name()) + kNl2 + Lang(623, psID) + kNl2 +
                          Lang(590, dl) + psDLName + kNl + Lang(591, item) + psExisting + kNl2 +
                          Lang(586, dl, Lang(622), item) + kNl2 + Lang(579);
  // The user is only told; nothing in the store changes. FindList then ends the import as done.
  g_.ShowMsgBox(msg, "", false);
  Log("clsDLImp.ImportDL: DLINEW msg received while itemID " + psID +
      " already exists in this folder for ANOTHER item. Existing item: " + psExisting +
      ". New DL to import skipped: " + psDLName);
}

// Returns the user's choice for FindList to act on. Nothing is created or deleted here, although
// the log lines already name the outcome.
int32_t clsDLprocessor::AskIfCreateNewDL(const std::string& psDLName,
                                         const ol::mapi::Folder& poFld) {
  try {
    Log("clsDLproc.AskIfCreateNewDL: DUPLICATE DL with same name exists: " + psDLName);
    const std::string dl = Lang(kTextDL);
    clsMsg msg(g_);
    msg.Message = Lang(576, dl, dl, poFld.Name()) + kNl2 + Lang(602, dl) + kNl2 + psDLName + kNl2 +
                  Lang(188) + kNl2 + Lang(604, dl);
    msg.Option1 = Lang(1157, dl);
    msg.Option2 = Lang(1158, dl, dl);
    msg.Option3 = Lang(1159, dl);
    const int32_t answer = msg.ShowOptionsMsg(false);
    if (answer == kMsgOption1)
      Log("clsDLproc.AskIfCreateNewDL: DUPLICATE DL will be created.");
    else if (answer == kMsgOption2)
      Log("clsDLproc.AskIfCreateNewDL: DL will be imported and existing DL found will be DELETED");
    else if (answer == kMsgOption3)
      Log("clsDLproc.AskIfCreateNewDL: import DL " + psDLName + " will be SKIPPED");
    return answer;
  } catch (const Error&) {
    ReportError("clsDLproc.AskIfCreateNewDL", 0);
    // 0 is none of the options, so FindList goes on as it does for the first one and the list is
    // imported beside the existing one.
    return 0;
  }
}

// ---------------------------------------------------------------------------
// The lines

void clsDLprocessor::UpdateProperty(Import& im, const std::string& psKey, std::string psValue) {
  // Applies one row to the list without saving it; pmsgImportDL saves once after the last row. A
  // key without a branch here is passed over.
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const ol::mapi::Message& dl = im.list;
    // The marker stands for a cleared value and becomes "". Categories keeps it, because
    // ImportCategoryChange gets the text as it was received.
    if (psValue == "@DEL@" && psKey != "UDF" && psKey != "Categories") psValue.clear();
    auto mirror = [&](const char* name, const std::string& value) {
      fldmon.SetNamedPropUnsaved(dl, name, Variant(value), 0);
    };
    if (psKey == "Body") {
      if (psValue.empty()) {
        dl.Body("");
      } else {
        // The row only says that there is a body; the content comes from the companion read
        // beforehand. If that gave nothing, the list keeps the body it has.
        if (!im.rtf.empty()) dl.RTFBody(im.rtf);
      }
      // The checksum is taken from the body as the list now returns it, trimmed as in
      // SetPropsInNamedProps, so a later comparison works on the same text.
      mirror("kxBodyCheckSum", ImportNum(kxStrChecksum(Trim(dl.Body()))));
    } else if (psKey == "Categories") {
      // This row is a change worked into the categories already there, while CatAll below replaces
      // them all. The mirror therefore takes the list's result and not the received text.
      dl.Categories(ItemGeneral::ImportCategoryChange(g_, dl.Categories(), psValue));
      mirror("kxCategories", dl.Categories());
    } else if (psKey == "CatAll") {
      dl.Categories(psValue);
      mirror("kxCategories", psValue);
      Log("clsDLProc.ProcessLine: all categories imported: " + dl.Categories());
    } else if (psKey == "MemberAdd" || psKey == "MemberAddFax") {
      // For a new list the check for members already held is skipped.
      AddMemberToDL(dl, psValue, psKey == "MemberAddFax", im.is_new, im.members);
    } else if (psKey == "MemberRemove" || psKey == "MemberRemoveFax") {
      // The whole value is taken as the address here; unlike an added member, it is not split into
      // name and address.
      RemoveMemberFromDL(dl, psValue, im.members);
    } else if (psKey == "MessageClass") {
      // The store makes the item whatever kind the class names: only a
      // list's class keeps it a list.
      if (psValue.starts_with("IPM.DistList"))
        dl.MessageClass(psValue);
      else
        Log("clsDLproc.UpdateProperty: message class " + psValue + " is not a list's; skipped");
    } else if (psKey == "Sensitivity") {
      if (psValue.empty()) {
        dl.Sensitivity(0);
      } else {
        dl.Sensitivity(Variant(psValue).ToInt32());
        mirror("kxSensitivity", psValue);
      }
    } else if (psKey == "DlName") {
      dl.Set("DLName", Variant(psValue));
      mirror("kxDlName", psValue);
    } else if (psKey == "FlagRequest" || psKey == "FlagDueBy" || psKey == "FlagStatus" ||
               psKey == "FlagCompleteTime" || psKey == "FlagColor" || psKey == "TaskDueDate" ||
               psKey == "TaskStartDate" || psKey == "ToDoTaskOrdinal") {
      ItemGeneral::UpdFlagInfo(g_, dl, psKey, psValue);
    } else if (psKey == "ReminderTime" || psKey == "ReminderSet" || psKey == "ReminderSoundFile" ||
               psKey == "ReminderPlaySound" || psKey == "ReminderOverrideDefault") {
      // Reminders need an Outlook after 2003 and the user's setting. Otherwise the row is dropped
      // and the import goes on.
      if (g_.outlookYear > 2003 && g_.settings.SyncCntReminders)
        ItemGeneral::UpdReminderFields(g_, dl, psKey, psValue);
    }
  } catch (const Error& e) {
    if (e.Number() != 999)
      Log("clsDLproc.UpdateProperty: error# not displayed " + ImportNum(e.Number()) + " " +
          e.Description());
    // The number is kept because pmsgImportDL decides by it what happens to the message; only the
    // source changes.
    throw Error(e.Number(), "clsDLproc.UpdateProperty", e.Description());
  }
}

void clsDLprocessor::ImportDLDataFromTxt(Import& im) {
  bool has_data = false;
  const std::vector<ItemGeneral::TxtDataRow> rows =
      ItemGeneral::ImportTxtData(g_, *im.in, has_data);
  // A message without data rows is no error: the caller goes on and saves the list as it stands.
  if (!has_data) return;
  // The companion first: a read that fails leaves the list untouched.
  for (const ItemGeneral::TxtDataRow& row : rows) {
    // Only a body with content has a companion to read; an empty or cleared body needs none.
    if (row.key != "Body" || row.value.empty() || row.value == "@DEL@") continue;
    // Set before the read and taken back after it, so an error in between leaves it true.
    // pmsgImportDL then keeps the message for a later reading.
    im.body_failed = true;
    im.rtf = ItemGeneral::ImportBody(g_, im.file);
    im.body_failed = false;
    break;
  }
  // The rows are applied in file order, and the first one that fails ends the import.
  for (const ItemGeneral::TxtDataRow& row : rows) UpdateProperty(im, row.key, row.value);
}

// ---------------------------------------------------------------------------
// The replacement by a fresh copy

void clsDLprocessor::AddEntryToCopy(const ol::mapi::Message& poCopy,
                                    const ol::ListMember& poEntry) {
  const std::string name = poEntry.Name();
  const std::string address = poEntry.Address();
  const ol::Item contact = poEntry.GetContact();
  const ol::ListMembers members = poCopy.Members();
  if (!contact.IsNothing()) {
    const char* fields[] = {"Email1Address",     "Email2Address", "Email3Address",
                            "BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber"};
    // The index is also the address type given to AddContact, so the order of the fields must stay
    // as in AddMemberToDL.
    for (int32_t i = 0; i < 6; ++i) {
      // The comparison is exact. The test for an empty address keeps a member without one from
      // matching an empty field of the contact.
      if (contact.Get(fields[i]).ToString() != address || address.empty()) continue;
      members.AddContact(contact, i);
      return;
    }
  }
  // Reached when there is no contact or none of its fields matches. A fax stays a fax, and any
  // other address type becomes SMTP.
  members.AddOneOff(name, address, poEntry.AddressType() == "FAX" ? "FAX" : "SMTP");
}

// Called after the updated list has been saved. It builds a second item, gives it the properties
// and members, saves it, and only then deletes the original. Until that deletion a failure costs
// the copy at most.
void clsDLprocessor::ReplaceByCopy(Import& im) {
  clsFolderMonitor& fldmon = Fldmon(g_);
  const ol::mapi::Message& dl = im.list;
  ol::mapi::Message copy;
  try {
    copy = im.folder.Items().Add(Variant(kDistListType));
    dl.CopyPropsTo(copy);
    const ol::ListMembers entries = dl.Members();
    // Taken once from the original; the copy has to reach the same number below.
    const int32_t count = entries.Count();
    for (int32_t i = 1; i <= count; ++i) {
      try {
        AddEntryToCopy(copy, entries.Item(i));
      } catch (const Error&) {
        // When the entry itself cannot be carried over, the array's column for that position is
        // the second source. A position beyond the array gives an empty member.
        const DLMember col = static_cast<size_t>(i) < im.members.size()
                                 ? im.members[static_cast<size_t>(i)]
                                 : DLMember{};
        try {
          // Caught just below, so a member without an address is logged and marked as failed like
          // any other that could not be added.
          if (col.address.empty()) Raise(5, kImportP, "the member has no address");
          copy.Members().AddOneOff(col.name.empty() ? col.address : col.name, col.address,
                                   IsFax(col.name, col.address) ? "FAX" : "SMTP");
        } catch (const Error& e) {
          Log("clsDLproc.pmsgImpDL: error# (NS) " + ImportNum(e.Number()) +
              " while trying to AddMember " + col.name + " to copied DL: " + e.Description());
          im.member_failed = true;
        }
      }
    }
    // A copy that is short of a member must not replace the list. The copy is deleted, and the
    // updated list, already saved, remains.
    if (copy.Members().Count() != count) {
      Log("clsDLproc.pmsgImpDL: copy of DL " + im.name +
          " does not hold every member; the updated list stays");
      DeleteQuietly(fldmon, copy);
      return;
    }
    copy.Set("DLName", dl.Get("DLName"));
    // The copy stays marked until the list it replaces is gone: a stop in
    // between leaves a copy the next lookup removes.
    fldmon.SetNamedPropUnsaved(copy, "kxSCid", Variant(im.id), 0);
    fldmon.SetNamedPropUnsaved(copy, "kxImportOpen", Variant(true), 2);
    MembersArray members = im.members;
    // After a failed entry the array may no longer match the copy. The copy is saved and read
    // again so that the member string describes what it really holds.
    if (im.member_failed) {
      copy.Save();
      members = FillArrMembers(copy);
    }
    SetPropsInNamedProps(copy, &members);
    copy.Save();
  } catch (const Error&) {
    // Removes the half-made copy and passes the error on; the original has not been deleted at
    // this point.
    DeleteQuietly(fldmon, copy);
    throw;
  }
  fldmon.DeleteItem(dl, true);
  im.list = copy;
  // The mark comes off only now that the old list is gone, so two finished lists with the same ID
  // do not stand side by side.
  fldmon.SetNamedPropUnsaved(copy, "kxImportOpen", Variant(false), 2);
  fldmon.SetIDsInNamedProps(copy, im.id, fldmon.GetFldID(im.folder));
}

// ---------------------------------------------------------------------------
// The import

void clsDLprocessor::FindList(Import& im) {
  // Settles which list the data goes into: im.list for an existing one, is_new for one still to be
  // made, or done when the import ends here. Sync data goes by name; the rest goes by ID first and
  // by name only for a new list.
  clsFolderMonitor& fldmon = Fldmon(g_);
  if (im.sync) {
    im.step = 18;
    // A folder that was empty when the sync began needs no search for older lists of that name.
    if (!g_.gbSyncFldWasEmpty) {
      const ol::mapi::Message found = FindDLonLogicalID(im.folder, im.name);
      if (!found.IsNothing()) {
        im.step = 19;
        fldmon.DeleteItem(found, true);
        Log("clsDLproc.pmsgImportDL: existing DL deleted during sync import: " + im.name);
      }
    }
    im.is_new = true;
    return;
  }
  im.step = 10;
  const ol::mapi::Message found = ListWithID(im.id, im.folder);
  if (!found.IsNothing()) fldmon.BeginImport(found, im.folder);
  if (found.IsNothing()) {
    if (im.type == "DLIUPD") {
      // HandleItemNotFound may turn this to false. The message then waits with 890 and no request
      // is sent.
      bool del_files = true;
      fldmon.HandleItemNotFound(im.folder, im.lmt, im.id, del_files, "ImportDistList",
                                ol::mapi::Folder());
      if (!del_files) Raise(890, kImportP, "DLIUPD file not found");
      im.step = 11;
      if (!g_.goProtProc) Raise(91, kImportP, "no protocol processor");
      // An update cannot be applied to a list that is not here, so the sender is asked for the
      // whole one; pmsgDLIASK answers such a request.
      g_.goProtProc->CreateMsg("DLIASK", im.id, *im.comp);
      Log("clsDLproc.pmsgImportDL: DL not found; DLIASK message created for  " + im.id);
      im.done = true;
      return;
    }
    im.is_new = true;
  } else {
    // Checked before anything is changed: a list open in a window is left alone, and 889 tells the
    // dispatch why.
    if (ItemGeneral::IsItemInInspector(g_, found)) {
      const std::string dl = Lang(kTextDL);
      g_.ShowMsgBox(Lang(768, dl, im.name, dl), "", false);
      Raise(889, kImportP, "the list is open in a window");
    }
    if (im.type == "DLINEW") {
      im.step = 111;
      // The same ID under another name is taken as a different list. It is kept, the user is told,
      // and the received one is skipped.
      if (HeaderName(DLNameOf(found)) != im.name) {
        Log("clsDLproc.pmsgImportDL: Existing DL found while DLINEW msg received with same ID " +
            im.id + "; import not possible");
        im.step = 14;
        ReportDLIDInUse(im.folder, im.id, im.name, found.Subject());
        im.done = true;
        return;
      }
      // The list goes only once the new one is saved.
      im.step = 12;
      im.replaced = found;
      Log("clsDLproc.pmsgImportDL: DLINEW msg received while DL" + im.name +
          " already exists; continuing import; existing DL deleted.");
      im.step = 13;
      im.is_new = true;
    } else {
      // Any other type updates the list found; only DLINEW puts a new one in its place.
      im.list = found;
    }
  }
  im.step = 15;
  // The search by name is for a list that is really new here. It is left out for an intended
  // duplicate and for a list that takes the place of its predecessor.
  if (!im.is_new || im.duplicate || !im.replaced.IsNothing()) return;
  im.step = 16;
  const ol::mapi::Message same = FindDLonLogicalID(im.folder, im.name);
  if (same.IsNothing()) return;
  // Merge data asks the user nothing. The existing list is handed to the merge, and is_new stays
  // true, so the received list is still created.
  if (im.type == "SYNWDL") {
    fldmon.ProcessSyncMergeImport(same, im.folder);
    return;
  }
  // Only the second and third options are handled below; any other answer lets the import go on
  // with both lists.
  const int32_t answer = AskIfCreateNewDL(im.name, im.folder);
  if (answer == kMsgOption2) {
    // Through the library itself: the deletion is the user's choice and
    // travels as such.
    same.Delete();
  } else if (answer == kMsgOption3) {
    im.done = true;
  }
}

void clsDLprocessor::pmsgImportDL(const std::string&, const std::string& psFile,
                                  clsComputer& poComp) {
  // Reads the header, finds the folder and the list, applies the rows and saves. A new list is
  // then unmarked, an updated one replaced by a copy. The catch block undoes what it can and
  // decides between keeping the message and handing the error on.
  Import im;
  im.file = psFile;
  im.comp = &poComp;
  bool in_header = true;
  bool kept = false;  // a failure the message waits out
  // Holds the list this import has created for as long as it is unfinished. The catch block
  // deletes whatever is in here.
  ol::mapi::Message made;
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    im.step = 1;
    im.in.emplace(g_.machine().files(), psFile, os::TextFile::Mode::Input);
    im.header = im.in->Eof() ? std::string() : im.in->LineInput();
    Log("clsDLproc.pmsgImpDL: importing " + psFile + " Header: " + im.header);
    // "#%" separates the fields and "#$" the parts of the first one.
    // "DLINEW#$x#$id7#$Team#$4#%path#%t#%y#%False" gives type DLINEW, ID id7, name Team, the path
    // and no duplicate; the second part and the fourth field are not used.
    const std::vector<std::string> fields = kxSplit(g_, im.header, "#%");
    if (fields.size() < 5) Raise(9, kImportP, "Subscript out of range");
    const std::vector<std::string> f0 = kxSplit(g_, fields[0], "#$");
    if (f0.size() < 5) Raise(9, kImportP, "Subscript out of range");
    im.step = 2;
    im.type = f0[0];
    im.id = f0[2];
    im.name = f0[3];
    // Called only for its check: a count that is not a 16-bit number fails the header, and the
    // value itself is not needed.
    HeaderCount(f0[4]);
    im.step = 3;
    im.path = fields[1];
    im.lmt = fields[2];
    im.step = 4;
    im.duplicate = HeaderBool(fields[4]);
    im.sync = im.type == "SYNDLI";
    // Passed to HandleImportError, which is told whether the failure came while the header was
    // still being read.
    in_header = false;

    im.step = 5;
    if (im.sync) {
      // The sync folder is kept in the globals, so the lists that follow use the same one without
      // another lookup.
      if (g_.goSyncFld.IsNothing()) g_.goSyncFld = fldmon.GetSyncFolder(im.path, true, poComp);
      im.folder = g_.goSyncFld;
      const std::vector<std::string> parts = kxSplit(g_, im.path, "#*");
      // The last part after "#*" is the folder's ID: "path#*id5" gives "id5". A path without that
      // separator gives "".
      const std::string fld_id = parts.size() > 1 ? parts.back() : std::string();
      if (!im.folder.IsNothing() && !fldmon.MaySyncDataLand(im.folder, fld_id, poComp)) {
        Log("clsDLproc.pmsgImportDL: sync data from computer " + poComp.Name() + " for folder " +
            im.folder.Name() + " refused: the folder is not synced with it");
        Raise(910, kImportP, "folder not synced with the sender");
      }
    } else if (im.type == "SYNWDL") {
      try {
        im.folder = fldmon.GetFldFromFldPath(im.path, false, false, false);
      } catch (const Error&) {
        // A folder that cannot be looked up is treated like one not found, and the test below
        // makes the message wait.
        im.folder = ol::mapi::Folder();
      }
      // Merge data only for a folder synced with the sender itself.
      if (im.folder.IsNothing() || !fldmon.IsSyncedWithComp(im.folder, poComp)) {
        Log("clsDLproc.pmsgImpDL: folder to import new synced DL in is not found or not synced, "
            "import is skipped");
        im.in->Close();
        if (g_.goRemDataProc) g_.goRemDataProc->GetDataAgain(Variant(true));
        Raise(890, kImportP, "folder to import new synced DL in is not found or not synced");
      }
      if (g_.goRemDataProc)
        g_.goRemDataProc->SyncMergeImpCounter(
            static_cast<int16_t>(g_.goRemDataProc->SyncMergeImpCounter() + 1));
    } else {
      im.folder = fldmon.GetSyncFolder(im.path, false, poComp);
    }
    if (im.folder.IsNothing()) Raise(900, kImportP, "folder not found");
    Log("clsDLproc.pmsgImportDL: folder to import in: " + im.folder.Name());

    FindList(im);
    // FindList has ended the import without an error. The normal return lets the message files go.
    if (im.done) {
      im.in->Close();
      if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
      return;
    }

    const std::string fld_id = fldmon.GetFldID(im.folder);
    if (im.is_new) {
      im.step = 21;
      // Both names refer to the same new item: list for the steps that follow, made for the
      // clean-up after a failure.
      made = im.list = im.folder.Items().Add(Variant(kDistListType));
      // Marked until the import is done: the inspection does not send it,
      // and a stop before the end leaves a copy the next reading settles.
      fldmon.SetNamedPropUnsaved(made, "kxImportOpen", Variant(true), 2);
      // Set around this one call, so that a failure in it keeps the message for another try.
      kept = true;
      fldmon.SetIDsInNamedProps(made, im.id, fld_id);
      kept = false;
      Log("clsDLproc.pmsgImpDL: new DL with ID: " + im.id +
          " created in folder: " + im.folder.Name());
    } else {
      Log("clsDLproc.pmsgImpDL: DL " + im.list.Subject() + " ID: " + im.id +
          " updated from file: " + psFile);
    }
    im.step = 22;
    // Read before the rows are applied, because adding and removing members relies on the array to
    // find duplicates and positions.
    im.members = FillArrMembers(im.list);
    im.step = 23;
    ImportDLDataFromTxt(im);
    im.step = 25;
    // From here on the received data has been applied, so a failure lies with the store and not
    // with the message, which is kept for a later reading.
    kept = true;
    // Lists that arrive by sync or merge get no category for new or changed items.
    const bool cats = (im.type == "DLINEW" || im.type == "DLIUPD") && g_.settings.UseTovimerCats;
    if (cats) {
      im.step = 26;
      ItemGeneral::SetNewOrChangedCat(g_, im.list, im.is_new);
    }
    im.step = 28;
    // The one save that writes the properties, mirrors and members set so far.
    im.list.Save();
    if (im.sync) {
      im.step = 29;
      ++g_.giSyncItemsImported;
    }
    if (!im.replaced.IsNothing()) {
      // Only after the save above: had that failed, the earlier list would still be there.
      fldmon.DeleteItem(im.replaced, true);
      im.replaced = ol::mapi::Message();
    }
    if (im.is_new) {
      // What it holds now is what was last received: a member removed here
      // later is found missing from it and travels.
      SetNewMemberString(made, &im.members);
      fldmon.SetNamedPropUnsaved(made, "kxImportOpen", Variant(false), 2);
      fldmon.SetIDsInNamedProps(made, im.id, fld_id);
      // The list is finished, so the catch block must no longer delete it.
      made = ol::mapi::Message();
    } else {
      im.step = 30;
      ReplaceByCopy(im);
    }
    kept = false;
    im.in->Close();
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  } catch (const Error& e) {
    if (im.in) im.in->Close();
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
    // A list this import made goes: unfinished, it would travel on. A list
    // already here keeps what it had: the changes not saved are dropped,
    // so that no later save of it writes them.
    if (!made.IsNothing()) {
      DeleteQuietly(Fldmon(g_), made);
    } else if (!im.list.IsNothing() && im.list.live()) {
      im.list.live()->Discard();
    }
    int32_t n = e.Number();
    // Judged by the error as it was thrown, before the number can be turned into 890 below.
    const bool store_wide = clsProtocolProc::IsStoreWideFailure(n);
    // A rich-text companion that cannot be read now may be read later.
    const bool body_failed = im.body_failed;
    // Out of memory or stack ends the reading whatever failed; the program's
    // own outcomes pass as they are.
    const bool passes = store_wide || n == 7 || n == 28 || (n >= 887 && n <= 920);
    // Turns a failure that may pass into 890. Error 13 during the save becomes 890, while 13 from
    // a bad property row stays 13 and goes to HandleImportError. Numbers the dispatch knows stay
    // as they are, except 900 from an unreadable companion, which waits as well.
    if ((kept || body_failed) && (!passes || (body_failed && n == 900))) n = 890;
    const std::string item = Lang(kTextDL);
    // Without the manager nobody can settle the failure here, so it goes up to the caller.
    if (!g_.goManager) Raise(n, kImportP, e.Description());
    if (store_wide || n == clsProtocolProc::kKeptUnapplied || ((kept || body_failed) && n == 890)) {
      if (n != clsProtocolProc::kKeptUnapplied &&
          (!g_.goProtProc || g_.goProtProc->FirstFailure(psFile, n))) {
        Log("clsDLproc.pmsgImportDL: error# " + ImportNum(n) + " " + e.Description() +
            "; the message is kept");
        if (g_.errHandler) {
          // Told with the store's error: 890 itself tells the person nothing.
          g_.errHandler->ErrorNumber(e.Number());
          g_.errHandler->ErrorDescription(e.Description());
          g_.errHandler->ItemType(item);
          g_.errHandler->ItemSubject(im.name);
          std::string none;
          g_.errHandler->HandleError(kImportP, none, im.step);
        }
      }
      // A store-wide failure goes up as kKeptUnapplied whatever its own number was; the other
      // cases keep theirs. The raise leaves the method, so HandleImportError is not reached for a
      // kept message.
      Raise(store_wide ? clsProtocolProc::kKeptUnapplied : n, kImportP, e.Description());
    }
    // Waiting needs no report; the dispatch logs why.
    if (n == 890) Raise(n, kImportP, e.Description());
    // What remains are failures a later reading would not mend, such as a bad header. They are
    // settled with the path, header and step reached so far.
    g_.goManager->HandleImportError(n, e.Description(), psFile, im.path, im.header, kImportP,
                                    im.sync, in_header, item, im.name, im.step);
  }
}

// ---------------------------------------------------------------------------
// A partner's request for a whole list

void clsDLprocessor::pmsgDLIASK(clsComputer& poComp, const std::string& psMsg) {
  // Looks for the list by ID in the monitored contact folders and sends it whole to the partner
  // that asked. A request that cannot be met is logged and leaves the store as it is.
  constexpr const char* kAsk = "clsDLproc.pmsgDLIASK";
  const std::string id = Trim(psMsg);
  Log(std::string(kAsk) + ": DLIASK message received from " + poComp.Name() + ": " + id);
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const std::optional<FolderList> folders = fldmon.GetAllMonFolders(false, kImportContactsType, false);
    ol::mapi::Message list;
    ol::mapi::Folder folder;
    // An empty ID is not searched for; it ends below as a list not found.
    if (folders && !id.empty()) {
      for (const ol::mapi::Folder& f : *folders) {
        bool dups = false;
        const ol::mapi::Message m = fldmon.FindItemInFolder(id, f, dups);
        // An item of that ID that is not a distribution list is passed over, and the search goes
        // on in the next folder.
        if (m.IsNothing() || !ItemGeneral::IsDistListItem(m)) continue;
        list = m;
        folder = f;
        break;
      }
    }
    if (list.IsNothing()) {
      Log(std::string(kAsk) + ": list " + id + " not found; request dropped");
      return;
    }
    // A list goes only to a partner its folder is synced with.
    if (!fldmon.IsSyncedWithComp(folder, poComp)) {
      Log(std::string(kAsk) + ": folder " + folder.Name() + " of list " + id +
          " is not synced with " + poComp.Name() + "; request dropped");
      return;
    }
    clsDistlist dl(g_);
    dl.SetDL(list, folder);
    // Sent as a new item, since the partner has no list that an update could be applied to.
    dl.EventSource(clsDistlist::kNewItem);
    // The data goes to the asking partner alone, not to all the folder is synced with.
    dl.CreateDLMsgData(PartnerList{Held(g_, poComp)});
    Log(std::string(kAsk) + ": New DL message created for: " + id);
  } catch (const Error&) {
    // Errors end here with a report and are not raised to the caller.
    ReportError(kAsk, 0);
  }
}

}  // namespace tov

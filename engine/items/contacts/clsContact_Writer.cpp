// The contact data file: the message type, the stops before anything is
// sent, the header, the travel form and one message per target computer,
// and the one commit of mirrors and marks once the files are written.
#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// Turns one contact into messages for partner computers and keeps on the contact what was last
// sent. CreateContactMsgData leads: after its stops, SetMsgType names the message, the values to
// remember go to a mirror writer, ChooseMsgFile picks the travel form, and CreateHeader follows
// because it reads both that type and that form. SendToPartners then writes a header with data
// lines, or a header beside a saved item file. The mirrors stay pending until a callback learns
// whether the files were written, and are then committed or restored.
constexpr int16_t kTextNoName = 184;
constexpr int16_t kTextInvalidFldID = 1083;
constexpr int32_t kPrivate = 2;
constexpr int32_t kAnswerNo = 15;

std::string WriterNum(int32_t n) { return std::to_string(n); }

// The parts are joined without a dot: 6, 0 and 0 would give "600".
std::string Version() {
  return std::to_string(kVersionMajor) + std::to_string(kVersionMinor) +
         std::to_string(kVersionRevision);
}

// A header field holds no line break and no separator of the header.
std::string HeaderSafe(std::string_view v) {
  // The header is the first line of the message file, so a line break inside a name would push the
  // rest of the header among the data lines.
  return ItemGeneral::MakeSafe(Replace(std::string(v), "\r\n", " "),
                               ItemGeneral::SafeFor::kHeaderField);
}

// The names are joined by "**": one inside a name gets a blank after its
// first "*", so the join splits once.
std::string NameSafe(std::string_view v) {
  std::string name(v);
  // Each insert splits the first pair found and makes no new one, so the loop ends: "A**B" becomes
  // "A* *B" and "***" becomes "* * *".
  for (size_t p; (p = name.find("**")) != std::string::npos;) name.insert(p + 1, " ");
  return HeaderSafe(name);
}

bool IsFullType(const std::string& type) { return type != "CNTUPD"; }

}  // namespace

// Needs meEventSource, and mbIsNew for an item event. Compare data also turns on
// mbCreateDuplicate, which CreateHeader writes into field 4. An unknown source leaves the type
// empty, and IsFullType counts that as full.
void clsContact::SetMsgType() {
  switch (meEventSource) {
    case kItemEvent:
      msMsgType = mbIsNew ? "CNTNEW" : "CNTUPD";
      break;
    case kNewItem:
      msMsgType = "CNTNEW";
      break;
    case kChangedItem:
      msMsgType = "CNTUPD";
      break;
    case kSyncData:
      msMsgType = "SYNCNT";
      break;
    case kSyncMerge:
      msMsgType = "SYNWCN";
      break;
    case kCompareData:
      msMsgType = "CMPCNT";
      mbCreateDuplicate = true;
      break;
    case kCompareCreate:
      msMsgType = "CPNWCN";
      break;
    default:
      msMsgType.clear();
      break;
  }
}

// Joins nine fields with "#%"; field 0 is itself a block split by "#$". The message type is not
// part of it but goes to SendToPartners separately. A field without a value holds "-", so the
// positions stay fixed.
std::string clsContact::CreateHeader() {
  const auto fldmon = Fldmon();
  auto named = [&](const char* name) { return fldmon->GetNamedProp(Msg(), name, 0).ToString(); };
  std::string first, last, company, email;
  // An update names the contact by the values last sent: after Anna became Ann the header still
  // says Anna, and the new name travels as a data line.
  if (msMsgType == "CNTUPD") {
    first = msFirstNameOld;
    last = msLastNameOld;
    company = msCompanyOld;
    email = msEmail1Old;
  } else {
    first = moOlContactItem.Get("FirstName").ToString();
    last = moOlContactItem.Get("LastName").ToString();
    company = moOlContactItem.Get("CompanyName").ToString();
    email = moSafeCntItem.Email1Address();
  }
  std::vector<std::string> f(9);
  f[0] = "SYN#$" + msSCid + "#$" + NameSafe(first) + "**" + NameSafe(last) + "#$" +
         HeaderSafe(company) + "#$" + HeaderSafe(email) + "#$" + Version() + "#$" +
         (mbSendMsgFile ? "M" : "-");
  if (msMsgType == "SYNCNT") {
    // The 91 raised here ends in the catch of CreateContactMsgData, which reports it and raises
    // 920.
    if (!g_.goCreateSyncData)
      Raise(91, "clsContact.CreateContactMsgData", "sync data is written outside a sync-data job");
    f[1] = g_.goCreateSyncData->FldPathAndType();
  } else {
    f[1] = fldmon->CreateFolderPathAndType(mordoFld, false);
  }
  f[2] = os::date::FormatFixed(moOlContactItem.LastModificationTime());
  f[3] = os::date::FormatFixed(moOlContactItem.CreationTime());
  f[4] = mbCreateDuplicate ? "True" : "False";
  f[5] = "-";
  const std::string bd = named("kxBirthdayID");
  const std::string ann = named("kxAnniversaryID");
  // The semicolon stays when one ID is missing, so the place tells which it is: ";PCA_A01" is an
  // anniversary without a birthday.
  f[6] = bd.empty() && ann.empty() ? "-" : HeaderSafe(bd + ";" + ann);
  f[7] = named("kxBodyLMT");
  if (f[7].empty()) f[7] = "-";
  f[8] = "-";
  if (g_.outlookYear < 2013 && moSafeCntItem.LinksCount() > 0)
    f[8] = HeaderSafe(ItemGeneral::GetLinksStr(g_, moOlContactItem));
  std::string header;
  for (size_t i = 0; i < f.size(); ++i) header += (i ? "#%" : "") + f[i];
  return header;
}

// True means the contact travels as a saved item file. A changed body, attachment or picture is
// enough for any type but compare data; with pbFull its mere presence counts too.
bool clsContact::ChooseMsgFile(bool pbFull) {
  if (msMsgType == "CMPCNT") return false;
  if (os::text::EqualsFolded(moOlContactItem.MessageClass(), "IPM.Contact") && mbCustomMsgClass &&
      (msMsgType == "CNTNEW" || msMsgType == "SYNCNT" || msMsgType == "SYNWCN")) {
    Log("clsContact.CrCntMsgData: this is a ONE-OFF CONTACT");
    return true;
  }
  if (Changed("Body") || (pbFull && ItemGeneral::HasNotes(moSafeCntItem.Body()))) return true;
  if (Changed("Attachments") || (pbFull && moSafeCntItem.Attachments().Count() > 0)) return true;
  if (g_.outlookYear >= 2003 &&
      (Changed("HasPicture") || (pbFull && moSafeCntItem.Get("HasPicture").ToBool())))
    return true;
  return false;
}

// Each failure is handled by type: SYNCNT fills psSyncErr and raises 920, CMPCNT raises the
// original number again, and other types end in the error handler without a throw. Without an
// error handler the error goes straight to the caller.
void clsContact::CreateContactMsgData(const PartnerList& pcolComps, std::string* psSyncErr) {
  if (g_.gbCleaningUp) return;
  // Called by hand on each way out below, so a new early return needs it too.
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  std::string fld_id;
  try {
    const auto fldmon = Fldmon();
    const auto proc = g_.goCntProc;
    if (!proc) Raise(91, "clsContact.CreateContactMsgData");
    if (msLastNameOld.empty()) ReadLogicalIDProps();
    fld_id = fldmon->GetFldID(mordoFld);
    // Tested before an ID is made, so a contact in such a folder does not get a kxSCid either.
    if (fld_id.empty() || fld_id == "--") {
      const std::string folder = mordoFld.IsNothing() ? std::string() : mordoFld.Name();
      Log("clsContact:CreateContactMsgData: FolderID for folder " + folder +
          " is Invalid:" + fld_id + "! NO DATA IS CREATED!");
      // Not marked: the contact goes once the folder has a valid ID. It comes
      // back at every inspection, so the person is told once a run.
      const std::string key = mordoFld.IsNothing() ? std::string() : mordoFld.EntryID();
      // The set belongs to the processor, not to this contact, so a second contact of the folder
      // finds the key there and shows no box.
      if (proc->InvalidFldIDsShown.insert(key).second && g_.lang)
        g_.ShowMsgBox(g_.lang->GetStr(kTextInvalidFldID, moOlContactItem.Subject(), folder));
      cleanup();
      return;
    }
    // The ID gets a save of its own, ahead of the mirrors. It therefore stays on the contact when
    // the person later declines to send.
    if (msSCid.empty()) msSCid = CreateContactID();
    if (msSCid.empty()) {
      Log("clsContact:CreateContactMsgData: New contactID could not be saved; NO datafiles "
          "created!");
      cleanup();
      return;
    }
    MirrorWriter& w = Mirrors();
    // One save: the modification mark's own save takes every assignment.
    auto commit = [&](bool marks) {
      // A failed save is logged and goes no further, so the callers still reach cleanup(). Without
      // marks only the pending mirrors are written.
      try {
        if (marks && !mbIsDeleted) {
          w.Set("kxFldID", Variant(fld_id), 0);
          fldmon->SetToviLMT(Msg());
        }
        w.Commit();
      } catch (const Error& e) {
        Log("clsContact.CreateCntMsgData: error#(NS) while saving: " + WriterNum(e.Number()) + " " +
            e.Description());
      }
    };
    if (msSCid == "duplicateID") {
      Log("clsContact:CreateContactMsgData: contactID = duplicateID so NO datafiles created!");
      commit(true);
      cleanup();
      return;
    }
    // An ID without the mark and the mirrors that its first message leaves:
    // a crash came between the ID's save and that message, which may never
    // have gone. It goes as new; a partner that has it takes it again.
    if (!mbIsNew && (meEventSource == kItemEvent || meEventSource == kChangedItem) &&
        fldmon->GetToviLMT(Msg()).empty() &&
        fldmon->GetNamedProp(Msg(), "kxSubject", 0).ToString().empty() && msFirstNameOld.empty() &&
        msLastNameOld.empty() && msCompanyOld.empty() && msEmail1Old.empty()) {
      Log("clsContact:CreateContactMsgData: " + msSCid + " was never marked as sent: NEW msgs");
      // Both are needed: the source makes SetMsgType choose CNTNEW, and mbIsNew makes the callback
      // list the ID and look at the birthdays.
      mbIsNew = true;
      meEventSource = kNewItem;
    }
    SetMsgType();

    // Private contacts stay here; "normal" is any sensitivity but private.
    const bool is_private = moSafeCntItem.Get("Sensitivity").ToInt32() == kPrivate;
    bool back_to_normal = false;
    if (mbIsSynced && !g_.settings.SyncPrivateContacts) {
      // The mirror tells what partners were last told. Private now but not in the mirror sends a
      // delete; private in both sends nothing; private only in the mirror sends the contact as
      // new.
      const bool was_private = fldmon->GetNamedProp(Msg(), "kxSensitivity", 0).ToString() == "2";
      if (is_private) {
        if (msMsgType == "CNTUPD" && !was_private) {
          Log("clsContact:CreateContactMsgData: contact is set to Private: DEL msgs will be "
              "created for other computers");
          fldmon->CreateItemDelMsg(msSCid, mordoFld, nullptr, false);
          // With "2" in the mirror the next update finds was_private true and sends no second
          // delete.
          w.Set("kxSensitivity", Variant("2"), 0);
        }
        Log("clsContact:CreateContactMsgData: NO datafiles created, contact is Private");
        commit(true);
        cleanup();
        return;
      }
      if (msMsgType == "CNTUPD" && was_private) {
        Log("clsContact:CreateContactMsgData: contact sensitivity is set back to NORMAL: contact "
            "will be created on other computers");
        // Only the type changes here; mbIsNew stays false, so the callback neither lists the ID
        // again nor handles the birthdays.
        msMsgType = "CNTNEW";
        back_to_normal = true;
      }
    }

    bool full = IsFullType(msMsgType);
    if (msMsgType == "CNTUPD") {
      // With the test's own commit when nothing changed.
      if (fldmon->GetNamedProp(Msg(), "kxFldID", 0).ToString() != fld_id)
        w.Set("kxFldID", Variant(fld_id), 0);
      if (!HasContactChanged()) {
        Log("clsContact.CrCntMsgData: Contact has NOT changed; NO data is created");
        // Nothing was sent, so no mark is set; a mended folder ID, say "OLD" to "PCA0001", is
        // still saved.
        if (w.Pending()) commit(false);
        cleanup();
        return;
      }
    } else if (msMsgType != "CMPCNT") {
      proc->SetPropsInNamedProps(moOlContactItem, &w);
      if (back_to_normal) {
        // Normal (0) is kept as an empty string, 3 as "3". As long as the mirror read "2", each
        // update would turn into CNTNEW again.
        const int32_t now = moSafeCntItem.Get("Sensitivity").ToInt32();
        w.Set("kxSensitivity", Variant(now == 0 ? std::string() : WriterNum(now)), 0);
      }
    }

    if ((msMsgType == "CNTNEW" || msMsgType == "CNTUPD") && g_.settings.UseTovimerCats) {
      std::string cats = moOlContactItem.Categories();
      bool removed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
      if (removed) w.SetField("Categories", Variant(stripped));
    }
    for (const char* name : {"FirstName", "LastName", "CompanyName"}) {
      // Done before the header and the data lines are built, and on the contact itself, so an item
      // file carries the same names.
      const std::string value = moOlContactItem.Get(name).ToString();
      const std::string cleaned = Replace(value, "\r\n", " ");
      if (cleaned != value) w.SetField(name, Variant(cleaned));
    }

    // Has to come before CreateHeader, which writes the choice as "M" or "-".
    mbSendMsgFile = ChooseMsgFile(full);
    const std::string header = CreateHeader();
    Log("clsContact.CrCntMsgData: header created: " + msMsgType + " " + header);

    if ((msMsgType == "CNTNEW" || msMsgType == "CNTUPD") && moSafeCntItem.FullName().empty() &&
        moSafeCntItem.CompanyName().empty() && g_.lang) {
      if (g_.ShowYesNoMsgBox(g_.lang->GetStr(kTextNoName)) == kAnswerNo) {
        // Drops the pending mirrors; without a mark the contact can still go as new later.
        w.Restore();
        cleanup();
        return;
      }
    }

    if (!g_.goProtProc) Raise(91, "clsContact.CreateContactMsgData");
    bool failed = false;
    // Read before the first file is handed over, as AfterFilesInPlace takes it as its starting
    // point.
    const uint64_t since = g_.goProtProc->WaitedSoFar();
    if (mbSendMsgFile) {
      // The item file first: the header makes the message.
      const PartnerSendResult sent =
          SendToPartners(g_, pcolComps, msMsgType, header, [&](const std::string& header_path) {
            moSafeCntItem.SaveAs(ItemGeneral::ItemFilePath(header_path), ol::ItemBase::kSaveAsMsg);
          },
          true);
      failed = sent.failed;
      Log("clsContact.CrCntMsgData: cnt saved as MSG file " + msSCid + ": " +
          moSafeCntItem.FullName() + " for computers " + sent.names + " in folders like " +
          (sent.last.empty() ? sent.last : ItemGeneral::ItemFilePath(sent.last)));
    } else {
      const std::string lines = CreateDataLines(full);
      // Data lines begin with a line break of two characters, so fewer than three hold no field.
      // No file is written then, but the callback below still marks the contact.
      if (os::text::Len16(lines) >= 3) {
        if (msMsgType == "CNTNEW" && mbIsSynced) fldmon->SendSyncCompsMsgs(mordoFld, false);
        const PartnerSendResult sent = SendToPartners(g_, pcolComps, msMsgType, header + lines, {}, true);
        failed = sent.failed;
        Log("clsContact.CrCntMsgData: for " + msSCid + ": " + moSafeCntItem.FullName() +
            " for computers " + sent.names + " in folders like " + sent.last);
      }
    }

    // The calendar's birthdays, the ID listed and the marks once the
    // messages are in place; the mirrors go along, so that this object's
    // end leaves them be.
    g_.goProtProc->AfterFilesInPlace(
        since, [&g = g_, fldmon, proc, contact = moOlContactItem, folder = mordoFld, id = msSCid,
                fld_id, is_new = mbIsNew, new_type = msMsgType == "CNTNEW", deleted = mbIsDeleted,
                failed, mirrors = std::exchange(mMirrors, {})](bool pbAllWritten) {
          // Uses only what was captured, not this clsContact, which may be gone by now.
          const ol::mapi::Message item = ol::mapi::Message::From(contact);
          if (is_new) {
            if (g.gbCalendarSynced) {
              if (IsValidDateTime(g, contact.Get("Birthday")))
                proc->ProcessBdOrAnnChanges(true, contact, "");
              if (IsValidDateTime(g, contact.Get("Anniversary")))
                proc->ProcessBdOrAnnChanges(false, contact, "");
            }
            fldmon->AddIDtoItemIDs(folder, id);
          }
          const auto log = [&](const Error& e) {
            if (g.mainLog)
              g.mainLog->WriteToLog("clsContact.CreateCntMsgData: error#(NS) while saving: " +
                                    WriterNum(e.Number()) + " " + e.Description());
          };
          if (failed || !pbAllWritten) {
            // A partner missed it: the next inspection sends it again, to all.
            // The save carries the program's mark, so that it starts no
            // inspection of its own while the partner's folder still refuses.
            // One never sent keeps no mark: it goes as new again.
            mirrors->Restore();
            try {
              fldmon->KeepForNextInspection(item, fld_id);
              // new_type covers the contact that came back from private, for which is_new is
              // false.
              if (is_new || new_type)
                item.Save();
              else
                fldmon->SetToviLMT(item);
            } catch (const Error& e) {
              log(e);
            }
            return;
          }
          // The commit lambda above cannot serve here: it refers to locals of a call that may have
          // returned. The folder ID is set before the mark so that the mark's save takes it along.
          try {
            if (!deleted) {
              mirrors->Set("kxFldID", Variant(fld_id), 0);
              fldmon->SetToviLMT(item);
            }
            mirrors->Commit();
          } catch (const Error& e) {
            log(e);
          }
        });
    cleanup();
  } catch (const Error& e) {
    cleanup();
    // Empty once the callback has taken the mirrors over; from then on the callback decides about
    // them.
    if (mMirrors) mMirrors->Restore();
    int32_t number = e.Number();
    // Adding 0x7FFC0000 wraps around 32 bits and strips the 0x80040000 base: 0x8004010A becomes
    // 0x10A, which is 266, the number tested below.
    if (number < -1) number = static_cast<int32_t>(static_cast<uint32_t>(number) + 0x7FFC0000u);
    if (!g_.errHandler) throw;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->ItemType(g_.lang ? g_.lang->GetStr(kTextContact) : "contact");
    g_.errHandler->ItemSubject(msDisplayName);
    std::string none;
    if (msMsgType == "SYNCNT") {
      // The box is held back for this one call, since the text built below reports the error to
      // the sync job instead.
      g_.errHandler->DisplayErrMsg(false);
      g_.errHandler->HandleError("clsContact.CreateContactMsgData", none, 0);
      g_.errHandler->DisplayErrMsg(true);
      std::string file_as;
      // The contact itself may be what failed; its name then stays empty and the report is still
      // written.
      try {
        file_as = moOlContactItem.Get("FileAs").ToString();
      } catch (const Error&) {
      }
      const std::string text = "Error during creation of sync data for contact: " + file_as +
                               "\r\nkxSCid: " + msSCid + "\r\nError nr: " + WriterNum(number) + ": " +
                               e.Description();
      if (psSyncErr) *psSyncErr = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      Raise(920, "clsContact.CreateContactMsgData", "creating messagedata failed");
    }
    if (number == 266) mbIsDeleted = true;
    g_.errHandler->HandleError("clsContact.CreateContactMsgData", none, 0);
    if (msMsgType == "CMPCNT")
      Raise(e.Number(), "clsContact.CreateContactMsgData", e.Description());
  }
}

}  // namespace tov

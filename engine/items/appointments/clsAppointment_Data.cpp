// The appointment's data file for each partner: the targets, the header,
// the whole item or its changed fields as lines, and the stamp or the mark
// for the next inspection after the files are written.
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppointment.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AllDayDates.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/items/general/clsUDFs.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/toDB.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov {

// ---------------------------------------------------------------------------
// The data file

namespace {

constexpr int16_t kTextInvalidFldID = 1083;
constexpr int16_t kTextBusy = 1060;

// The parts are joined without a separator, so 1, 12 and 3 give "1123". The text ends the first
// field of the header.
std::string Version() {
  return std::to_string(kVersionMajor) + std::to_string(kVersionMinor) +
         std::to_string(kVersionRevision);
}

// Free text from the item passes through here before it joins the header, whose fields are parted
// by "#%" and their parts by "#$".
std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

// These types get their named properties set afresh before sending. CMPAPP is neither here nor
// APPUPD, so it passes that step with nothing set.
bool IsNewType(const std::string& type) {
  return type == "APPNEW" || type == "SYNAPP" || type == "SYNWAP" || type == "CPNWAP" ||
         type == "CMPAPN";
}

// For log lines: null entries are skipped and every name keeps its trailing ", ", as in "PC1, PC2,
// ".
std::string Names(const PartnerList& comps) {
  std::string out;
  for (const auto& c : comps)
    if (c) out += c->Name() + ", ";
  return out;
}

}  // namespace

// Picks the partners and hands them to CreateAppMsgData. A synced folder decides first, so an item
// that is also shared goes to the partners of the folder; the share list picks the targets only
// when the folder is not synced.
void clsAppointment::CreateAppData() {
  if (g_.gbCleaningUp) return;
  Log("clsApp:CreateAppData: runs for " + msSCid + " IsNew=" + Bool(mbIsNew));
  try {
    const auto fldmon = Fldmon();
    // The sync flag and the folder ID belong to moFolder and are refreshed together with it. When
    // the folder is set already, both are used as they stand.
    if (moFolder.IsNothing()) {
      moFolder = AppProc()->GetFldForItem(mbIsTask);
      mbIsSynced = fldmon->IsSynced(moFolder);
      msFldID = fldmon->GetFldID(moFolder);
    }
    if (mbIsSynced) {
      // Nothing is sent from a read-only folder, but the item still gets its time mark and folder
      // ID.
      if (fldmon->IsFldReadOnly(moFolder)) {
        Log("clsApp.CreateAppData: no datafiles created for " + msSCid + " folder is READ-ONLY");
        fldmon->SetToviLMTandFldID(Msg(), msFldID);
        return;
      }
      CreateAppMsgData(PartnersOf(g_, *fldmon, moFolder, mcolMsgsForComps.get()));
    } else if (mbIsShared) {
      Log("clsApp.CreateAppData: app is shared");
      // The list may stay empty. CreateAppMsgData is called all the same and still does its checks
      // and marks.
      PartnerList targets;
      for (const auto& comp : g_.gaComputers)
        if (comp && IsSharedWithComp(*comp)) targets.push_back(comp);
      CreateAppMsgData(targets);
    } else {
      Log("clsApp.CreateAppData: app NOT shared and folder not synced");
    }
  } catch (const Error&) {
    // An error ends here: it goes to the handler, when there is one, and the caller sees a normal
    // return.
    if (g_.errHandler) {
      g_.errHandler->ItemType(msItemType);
      g_.errHandler->ItemSubject(msSubject);
      std::string none;
      g_.errHandler->HandleError("clsApp.CreateAppData", none, 0);
    }
  }
}

// Works in a fixed order: marker, ID, message type, change tests, metadata, form of the data,
// header, files, marks. Each early return before the files decides for itself whether the item is
// marked as handled. psSyncError is filled only when a SYNAPP message fails.
void clsAppointment::CreateAppMsgData(const PartnerList& pcolComps, std::string* psSyncError) {
  if (g_.gbCleaningUp) return;
  // Tells the error handler how far the work came; it is reported there as the line number.
  int16_t step = 0;
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  // The mirrors the change test and the baseline assigned are saved with
  // the marks, after every message file is in place: nothing on disk says
  // the change went before its files did.
  bool new_id = false;
  // Only `this`: either may run once a send batch's files are in place.
  const auto cleanup_now = [this] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  // May run after this function has returned, so it captures `this` and a copy of cleanup_now, and
  // takes the new-ID flag as an argument instead of referring to a local. A deleted item gets no
  // mark and no save, just the cleanup.
  auto mark_and_end_with = [this, cleanup_now](bool pbNewID) {
    if (!mbIsDeleted) {
      try {
        Fldmon()->SetToviLMTandFldID(Msg(), msFldID);
        // With mirrors, the Commit does the saving; without them the item itself is saved.
        if (mMirrors)
          mMirrors->Commit();
        else
          moOLitem.Save();
      } catch (const Error& e) {
        Log("clsApp.CreateAppMsgData: error#(NS) while saving: " + ErrText(e));
        // The partners have the ID now: the item must keep it.
        if (pbNewID) SaveIDAgain(msSCid, e, true);
      }
    }
    cleanup_now();
  };
  // Reads new_id when it is called, not here, so it sees the value set in step 1. It refers to
  // locals and so may be used only while this function runs.
  auto mark_and_end = [&] { mark_and_end_with(new_id); };
  // A partner missed the change: the mirrors go back so that the next
  // inspection finds the same differences and sends them again, to all. The
  // ID the others received stays on the item.
  auto keep_for_next_inspection_with = [this, cleanup_now](bool pbNewID) {
    // The Restore comes before WriteID: the ID was set through the same mirrors, and in the other
    // order it could be put back with the rest. The Commit then saves the ID and the restored
    // values together.
    if (mMirrors) mMirrors->Restore();
    try {
      if (pbNewID) WriteID(msSCid, &Mirrors());
      Fldmon()->KeepForNextInspection(Msg(), msFldID);
      Mirrors().Commit();
    } catch (const Error& e) {
      Log("clsApp.CreateAppMsgData: error#(NS) while saving: " + ErrText(e));
      if (pbNewID) SaveIDAgain(msSCid, e, true);
    }
    cleanup_now();
  };
  auto keep_for_next_inspection = [&] { keep_for_next_inspection_with(new_id); };
  try {
    const auto fldmon = Fldmon();
    const auto proc = AppProc();
    std::string marker;
    // Sharing decides the marker first, even when the partners were taken from a synced folder.
    // The marker opens the header: "SHA" followed by the share list, or plain "SYN".
    if (mbIsShared) {
      marker = "SHA" + msShareList;
      if (msFldID.empty()) fldmon->SetNewFolderID(moFolder);
    } else if (!msFldID.empty() && msFldID != "--") {
      marker = "SYN";
    } else {
      const std::string folder = moFolder.IsNothing() ? std::string() : moFolder.Name();
      Log("clsAppointment:CreateAppMsgData: FolderID for folder " + folder +
          " is Invalid:" + msFldID + "! NO DATA IS CREATED!");
      // Not marked: the change goes once the folder has a valid ID. The item
      // comes back at every inspection, so the user is told once a run.
      const std::string key = moFolder.IsNothing() ? std::string() : moFolder.EntryID();
      // insert().second is true for the first item of a folder only, so later items of that folder
      // stay silent. Items without a folder share the empty key and so one message.
      if (proc->InvalidFldIDsShown.insert(key).second && g_.lang)
        g_.MsgBox(g_.lang->GetStr(kTextInvalidFldID, msSubject, folder), vbInformation);
      cleanup();
      return;
    }

    step = 1;
    // Both an empty text and "--" count as no ID, as with the folder ID above.
    if (msSCid.empty() || msSCid == "--") {
      if (mbIsTask) {
        // Saved before its files: no record elsewhere would tell this ID
        // again after a stop between a partner's file and the mark. An ID
        // without the mark goes as new at the next inspection.
        msSCid = CreateID();
      } else {
        // Saved with the mirrors once the files are in place: an item a
        // crash stopped before them has no ID yet and is sent again, its
        // calendar record telling the ID it went under.
        msSCid = NewID(&Mirrors());
        // Stays false for tasks, whose ID is saved already. True makes the closing steps try again
        // to keep the ID when the save of the marks fails.
        new_id = !msSCid.empty();
      }
    }
    step = 2;
    // The header carries the ID, so without one nothing is sent and no mark is set.
    if (msSCid.empty()) {
      Log("clsAppointment:CreateAppMsgData: ID could not be saved. No data is created");
      cleanup();
      return;
    }
    SetMsgType();
    // Every type but APPUPD describes the whole item: CreateKeyLines then also writes unchanged
    // properties that have a value, and ChooseItemForm is quicker to choose the item file. It must
    // follow SetMsgType.
    mbAllProps = msMsgType != "APPUPD";
    if (CheckBorA() == 1) {
      cleanup();
      return;
    }
    // The test also assigns mirrors, which is why each failed send has to restore them. Other
    // message types are not tested and go out without it.
    if (msMsgType == "APPUPD") mbHasChanged = HasAppChanged();
    // Result 2 sends nothing, yet the marks are saved, so this change counts as handled.
    if (CheckPrivateFlagChanges() == 2) {
      mark_and_end();
      return;
    }

    // Only new appointments are looked up. A returned ID means the metadata already knows this
    // appointment under that ID; an empty one lets the sending go on.
    if (mbIsNew && !mbIsTask && mbUpdMetaData) {
      std::string found = CheckAndInsertInMetadata();
      // Only an ID made in this run may give way to the recorded one; an ID the item had before is
      // left to the next block.
      if (!found.empty() && new_id && IsOwnUnsentRecord(found)) {
        // This item's own record, whose message a stop cut off before its
        // file was in place: the item goes under the recorded ID.
        Log("clsApp.CreateAppMsgData: ID " + found +
            " was recorded by this computer for this app, which no item here holds: the app "
            "is sent with this ID");
        // Set through the mirrors, so the recorded ID is saved with the marks after the files.
        // Clearing `found` skips the next block and lets the item be sent.
        Mirrors().Set("kxSCid", Variant(found), 0);
        msSCid = found;
        found.clear();
      }
      if (!found.empty()) {
        Log("clsApp.CreateAppMsgData: no data files are created. ID " + msSCid +
            " of this app is reset to the found ID: " + found);
        // The appointment is known under another ID, so the item takes that ID over instead of
        // being sent a second time. No files have to be waited for, so the item is saved at once
        // and not through the mirrors.
        fldmon->SetItemID(Msg(), found);
        msSCid = found;
        SaveOrgLogicalID();
        fldmon->SetToviLMTandFldID(Msg(), msFldID);
        proc->SetPropsInNamedProps(moOLitem, false);
        try {
          moOLitem.Save();
        } catch (const Error& e) {
          Log("clsApp.CreateAppMsgData: error#(NS) while saving: " + ErrText(e));
        }
        // Reached even when the save failed, which is only logged: the folder's ID list gets the
        // found ID either way.
        fldmon->AddIDtoItemIDs(moFolder, found);
        cleanup();
        return;
      }
    }

    if (IsNewType(msMsgType)) {
      // Written through the mirrors, so the new baseline reaches the disk only after the files it
      // describes.
      proc->SetPropsInNamedProps(moOLitem, mbIsTask, &Mirrors());
    } else if (msMsgType == "APPUPD") {
      if (!mbHasChanged) {
        Log("clsApp.CreateAppMsgData: App/Task has NOT changed; NO data is created");
        // Nothing is sent for an unchanged item, but a folder ID property that differs from the
        // current folder is corrected.
        if (fldmon->GetNamedProp(Msg(), "kxFldID", 0).ToString() != msFldID)
          fldmon->SetNamedProp(Msg(), "kxFldID", Variant(msFldID), 0);
        cleanup();
        return;
      }
      // Subject, Start and End make up the logical ID of a meeting. If the metadata already holds
      // their new values, the update is not sent again and the item is just marked.
      if (mbIsMeeting && (Changed("Subject") || Changed("Start") || Changed("End"))) {
        Log("clsApp.CreateAppMsgData: one or more logical ID fields of this meeting have changed");
        if (CheckIfMeetingUpdInMetaData()) {
          Log("clsApp.CreateAppMsgData: updated fields are already present in the metadata. NO "
              "APPUPD message will be send");
          mark_and_end();
          return;
        }
      }
      // Comes after both exits above, so the metadata is updated only for a change that goes on to
      // be sent.
      UpdateMetaData();
    }

    step = 5;
    if (mbIsSynced && mbIsNew) fldmon->SendSyncCompsMsgs(moFolder, false);
    if ((msMsgType == "APPNEW" || msMsgType == "APPUPD") && g_.settings.UseTovimerCats) {
      std::string cats = moOLitem.Categories();
      bool changed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, changed);
      if (changed) Mirrors().SetField("Categories", Variant(stripped));
    }

    step = 6;
    // A busy-only item is not asked, since the item file would carry far more than the times. The
    // test can switch mbSendMsgFile on but not off: a value set earlier stays.
    if (!mbSendAsBusy && ChooseItemForm()) mbSendMsgFile = true;

    std::string subject = clsAppProcessor::RemovePrefix(msSubject);
    // An update also takes the prefix off the item itself, if the setting for tasks or
    // appointments says so and the subject really differs.
    if (msMsgType == "APPUPD" &&
        ((mbIsTask && g_.settings.PrefixTaskUpd) || (!mbIsTask && g_.settings.PrefixAppUpd)) &&
        moOLitem.Subject() != subject) {
      Mirrors().SetField("Subject", Variant(subject));
    }
    step = 8;
    // Must come after the step above, or the word for busy would be written into the user's own
    // item. "Busy" stands in when no language texts are loaded.
    if (mbSendAsBusy) subject = g_.lang ? g_.lang->GetStr(kTextBusy) : "Busy";

    // Must run before CreateKeyLines: it also fills msGMTstart, msGMTend, msLinks and
    // mlLabelColor, which the lines use.
    const std::string header = CreateHeader(marker);
    Log("clsApp.CreateAppMsgData: header: " + msMsgType + " " + header);
    if (mbIsNew) fldmon->AddIDtoItemIDs(moFolder, msSCid);

    if (!g_.goProtProc)
      Raise(91, "clsAppointment", "Object variable or With block variable not set");
    const std::shared_ptr<clsProtocolProc> prot = g_.goProtProc;
    // Held by its owner: its marks may wait for a send batch's files.
    const std::shared_ptr<clsAppointment> self = weak_from_this().lock();
    // Read before the first send and handed to AfterFilesInPlace below; read later, it would
    // already count this item's own files.
    const uint64_t since = prot->WaitedSoFar();
    bool failed = false;
    if (mbSendMsgFile) {
      // The item file first: the header makes the message. The item file
      // holds Start and End as instants; an all-day event's days go after
      // the header, where an older reader never looks.
      const PartnerSendResult sent = SendToPartners(
          g_, pcolComps, msMsgType, header + AllDayDatesLine(),
          [&](const std::string& header_path) {
            moSafeItem.SaveAs(ItemGeneral::ItemFilePath(header_path), ol::ItemBase::kSaveAsMsg);
          },
          self != nullptr);
      failed = sent.failed;
      Log("clsApp.CreateAppMsgData: (msg) " + msMsgType + " " + msSCid + ": " + moOLitem.Subject() +
          " for computers " + Names(pcolComps) + " in folders like " +
          (sent.last.empty() ? sent.last : ItemGeneral::ItemFilePath(sent.last)));
      if (g_.IsDetailLogging()) proc->LogRecurrance(moOLitem, mbIsTask);
    } else {
      const std::string lines = CreateKeyLines(subject);
      // Each line starts with "\r\n", two units, so fewer than three means no line at all. No file
      // is written then, but `failed` stays false and the item is marked as done.
      if (os::text::Len16(lines) < 3) {
        Log("clsApp.CreateAppMsgData: NO DATA TO SAVE for " + msSCid + ": " + moOLitem.Subject());
      } else {
        const PartnerSendResult sent =
            SendToPartners(g_, pcolComps, msMsgType, header + lines, {}, self != nullptr);
        failed = sent.failed;
        Log("clsApp.CreateAppMsgData: (txt) for " + msSCid + ": " + moOLitem.Subject() +
            " for computers " + Names(pcolComps) + " in folders like " + sent.last);
      }
    }
    // Without a shared owner nothing could keep this object alive for a later call, so the marks
    // are set here at once.
    if (!self) {
      if (failed)
        keep_for_next_inspection();
      else
        mark_and_end();
      return;
    }
    // May run after this function has returned. The captured `self` keeps the object alive for the
    // `this` inside the two closing steps, and the flags are copied. One missed partner or one
    // unwritten file is enough to keep the item for the next inspection.
    prot->AfterFilesInPlace(since, [self, mark_and_end_with, keep_for_next_inspection_with, new_id,
                                    failed](bool pbAllWritten) {
      if (failed || !pbAllWritten)
        keep_for_next_inspection_with(new_id);
      else
        mark_and_end_with(new_id);
    });
  } catch (const Error& e) {
    // Not sent: the next change test finds the same differences.
    if (mMirrors) mMirrors->Restore();
    cleanup();
    if (!g_.errHandler) throw;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->LineNumber(step);
    g_.errHandler->ItemType(msItemType);
    g_.errHandler->ItemSubject(msSubject);
    std::string none;
    // Sync data is made for many items in one job, so no message is shown. The text goes to the
    // caller and the sync log instead, and error 920 tells the caller that this item failed.
    if (msMsgType == "SYNAPP") {
      g_.errHandler->DisplayErrMsg(false);
      g_.errHandler->HandleError("clsAppointment.CreateAppMsgData", none, 0);
      g_.errHandler->DisplayErrMsg(true);
      std::string subject;
      // The item itself may be the cause of the error, so a failed read of its subject leaves the
      // subject empty and the report still goes out.
      try {
        subject = clsAppProcessor::RemovePrefix(moOLitem.Subject());
      } catch (const Error&) {
      }
      const std::string text =
          "Error during creation of sync data for appointment/task: " + subject +
          "\r\nkxSCid: " + msSCid + "\r\nError nr: " + Num(e.Number()) + ": " + e.Description();
      if (psSyncError) *psSyncError = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      Raise(920, "clsAppointment.CreateAppMsgData", "creating messagedata failed");
    }
    g_.errHandler->HandleError("clsAppointment.CreateAppMsgData", none, 0);
    // A CMPAPP caller gets the original error number. For the remaining types the error ends with
    // the handler.
    if (msMsgType == "CMPAPP")
      Raise(e.Number(), "clsAppointment.CreateAppMsgData", e.Description());
  }
}

// The whole item travels when text lines cannot carry what changed. The
// lines carry no body, so a message of every property (new, sync data,
// sync merge) with a body goes whole even when the body did not change.
bool clsAppointment::ChooseItemForm() {
  if (((mbIsNew || mbAllProps) && ItemGeneral::HasNotes(moSafeItem.Body())) || Changed("Body"))
    return true;
  // Text lines have no place for attachments, so a single one sends the whole item, changed or
  // not.
  if (moSafeItem.Attachments().Count() > 0) return true;
  if (Changed("NrExceptions") || Changed("DelExceptions") || Changed("Exceptions")) return true;
  // An update of a recurring item goes as lines unless its pattern changed: a new location alone
  // returns false here. The status tests below are not reached for recurring items.
  if (moOLitem.Get("IsRecurring").ToBool()) {
    if (mbAllProps) return true;
    for (const char* name :
         {"DueDate", "StartDate", "DateCompleted", "PatternStartDate", "PatternEndDate",
          "Regenerate", "Occurrences", "NoEndDate", "RecurrenceType", "DayOfMonth", "DayOfWeekMask",
          "Instance", "Interval", "MonthOfYear", "EndTime", "StartTime"})
      if (Changed(name)) return true;
    return false;
  }
  if (mbIsTask) return moOLitem.Get("Status").ToInt32() == 2;
  return moOLitem.Get("MeetingStatus").ToInt32() > 0;
}

// Builds fourteen fields joined by "#%". Their positions are fixed, so a field that does not apply
// gets "-", "0" or a blank instead of being left out.
std::string clsAppointment::CreateHeader(const std::string& psSyncMarker) {
  try {
    const auto fldmon = Fldmon();
    const auto proc = AppProc();
    auto gmt = [&](Date local) {
      if (!g_.goredUtil) Raise(91, "clsApp.CreateHeader");
      return os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(local));
    };
    auto named = [&](const char* name) { return fldmon->GetNamedProp(Msg(), name, 0).ToString(); };
    std::vector<std::string> f(14);
    // For a synced appointment sent as an item file this gives "SYN#$", the ID, "#$A#$M#$" and the
    // version. "-" in place of "M" tells that key lines follow.
    f[0] = psSyncMarker + "#$" + msSCid + "#$" + (mbIsTask ? "T" : "A") + "#$" +
           (mbSendMsgFile ? "M" : "-") + "#$" + Version();
    f[1] = gmt(moOLitem.LastModificationTime());
    std::string third;
    if (mbIsTask) {
      proc->GetGMTstartdueDates(moOLitem, msGMTstartDate, msGMTdueDate);
      // With no old value at hand the current time fills in, so old and new are equal for the
      // reader. The same holds for the end and for appointments below.
      if (msOldStart.empty()) msOldStart = msGMTstartDate;
      if (msOldEnd.empty()) msOldEnd = msGMTdueDate;
      third = msOldStatus;
    } else {
      proc->GetGMTstartEndTimes(moOLitem, msGMTstart, msGMTend);
      if (msOldStart.empty()) msOldStart = msGMTstart;
      if (msOldEnd.empty()) msOldEnd = msGMTend;
      third = msOldLocation;
    }
    f[2] =
        msOldStart + "#$" + msOldEnd + "#$" + HeaderSafe(third) + "#$" + HeaderSafe(msOldSubject);
    // Key lines begin with "\r\n", so a line break inside these fields would look like the end of
    // the header.
    for (int i = 0; i < 3; ++i) f[i] = Replace(f[i], "\r\n", " CrLf ");
    // The folder text of sync data comes from the running job, so this type cannot be written
    // outside one.
    if (msMsgType == "SYNAPP") {
      if (!g_.goCreateSyncData)
        Raise(91, "clsApp.CreateHeader", "sync data is written outside a sync-data job");
      f[3] = g_.goCreateSyncData->FldPathAndType();
    } else {
      f[3] = fldmon->CreateFolderPathAndType(moFolder, false);
    }
    if (mbIsTask) {
      f[4] = " ";
      f[5] = " ";
    } else {
      // "*SB*" takes the place of the attendees, so a busy-only message does not name them. The
      // label colour is likewise sent as 0.
      if (mbSendAsBusy) {
        f[4] = "*SB*";
      } else {
        f[4] = HeaderSafe(moSafeItem.RequiredAttendees());
        if (f[4].empty()) f[4] = " ";
      }
      mlLabelColor =
          (g_.outlookYear <= 2000 || mbSendAsBusy) ? 0 : proc->GetAppLabelColor(moOLitem);
      f[5] = Num(mlLabelColor);
    }
    f[6] = gmt(moOLitem.CreationTime());
    f[7] = (mbSendAsBusy || mbCreateDuplicate) ? "True" : "False";
    f[8] = "-";
    f[9] = mbIsTask ? "-" : HeaderSafe(named("kxContact"));
    f[10] = "-";
    // Outlook 2013 dropped the Links collection, so it is read on older versions only.
    // CreateKeyLines makes the same test before it uses msLinks.
    if (g_.outlookYear < 2013 && moOLitem.Links().Count() > 0) {
      msLinks = GetLinksStr(moOLitem);
      f[10] = HeaderSafe(msLinks);
    }
    f[11] = named("kxBodyLMT");
    if (f[11].empty()) f[11] = "-";
    f[12] = mbIsTask ? "0" : Num(moOLitem.Get("MeetingStatus").ToInt32());
    f[13] = mbIsTask ? "-" : HeaderSafe(named("kxOrgLogicalID"));
    std::string header;
    for (size_t i = 0; i < f.size(); ++i) header += (i ? "#%" : "") + f[i];
    return header;
  } catch (const Error& e) {
    Log("clsApp.CreateHeader: error#(NS) " + ErrText(e));
    throw Error(e.Number(), "clsApp.CreateHeader", e.Description());
  }
}

// Gives the days by the local calendar, as a GMT instant can fall on another day. Empty for tasks,
// for events that are not all-day and for invalid dates.
std::string clsAppointment::AllDayDatesLine() {
  if (mbIsTask || !moSafeItem.Get("AllDayEvent").ToBool()) return std::string();
  const Variant start = moSafeItem.Get("Start"), end = moSafeItem.Get("End");
  if (!IsValidDateTime(g_, start) || !IsValidDateTime(g_, end)) return std::string();
  const Date first = start.ToDate().DatePart();
  // The second date is the day after the last one: an event on 5 May runs to 6 May. An end on the
  // same day or earlier is raised to the next day, so the span is at least one day.
  const Date after = std::max(end.ToDate().DatePart(), first.AddDays(1));
  return std::string("\r\n") + alldaydates::kKey + " #$# " + alldaydates::Format(first, after);
}

// Writes the properties as lines of "key #$# value". A changed property is written even when it is
// now empty, with "@DEL@" telling the reader to clear it; an unchanged one goes only in a full
// message. CreateHeader must have run first.
std::string clsAppointment::CreateKeyLines(const std::string& psSubject) {
  std::string data;
  const bool full = mbAllProps;
  auto line = [&](const std::string& key, const std::string& value) {
    data += "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
  };
  // A cleared Location gives "Location #$# @DEL@". In a full message an unchanged empty text is
  // left out, as there is nothing to clear.
  auto text = [&](const std::string& key, const std::string& value, bool changed) {
    if (changed)
      line(key, value.empty() ? "@DEL@" : value);
    else if (full && !value.empty())
      line(key, value);
  };
  auto item_text = [&](const std::string& key) {
    text(key, moSafeItem.Get(key).ToString(), Changed(key));
  };
  // Zero counts as empty: PercentComplete going from 50 to 0 is sent as "@DEL@", and an unchanged
  // 0 is left out.
  auto number = [&](const std::string& key) {
    const int32_t n = moSafeItem.Get(key).ToInt32();
    if (Changed(key))
      line(key, n == 0 ? "@DEL@" : Num(n));
    else if (full && n != 0)
      line(key, Num(n));
  };
  // Has no empty state, so a full message also carries the "0" of a flag that is off.
  auto yes_no = [&](const std::string& key) {
    if (full || Changed(key)) line(key, moSafeItem.Get(key).ToBool() ? "1" : "0");
  };
  // For values where empty or zero has a meaning of its own: they are written as they are, without
  // "@DEL@".
  auto as_is = [&](const std::string& key, const std::string& value, bool changed) {
    if (full || changed) line(key, value);
  };
  auto item_as_is = [&](const std::string& key) {
    const Variant v = moSafeItem.Get(key);
    as_is(key, v.type() == Variant::Type::Bool ? (v.ToBool() ? "True" : "False") : v.ToString(),
          Changed(key));
  };
  // The line of a date: the local date's text, or the GMT text given.
  auto date = [&](const std::string& key, const Variant& local, bool changed,
                  const std::function<std::string()>& gmt_text) {
    // A missing date counts as empty. The GMT text is asked for only when the date is valid, so an
    // unset date is not converted.
    const bool valid = IsValidDateTime(g_, local);
    const std::string value =
        !valid ? std::string() : (gmt_text ? gmt_text() : os::date::FormatFixed(local.ToDate()));
    if (changed)
      line(key, valid ? value : "@DEL@");
    else if (full && valid)
      line(key, value);
  };
  auto to_gmt = [&](const Variant& local) {
    // Returns a function holding its own copy of the date, so the conversion waits until `date`
    // has found it valid.
    return [this, local] {
      if (!g_.goredUtil) Raise(91, "clsApp.CreateKeyLines");
      return os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(local.ToDate()));
    };
  };
  auto reminder_set = [&] {
    line("ReminderSet", moSafeItem.Get("ReminderSet").ToBool() ? "True" : "False");
  };

  if (mbSendAsBusy) {
    text("Subject", psSubject, Changed("Subject"));
    const size_t before = data.size();
    date("Start", moSafeItem.Get("Start"), Changed("Start"), [&] { return msGMTstart; });
    // A changed Start sends End as well, so the reader gets both ends of the new time.
    date("End", moSafeItem.Get("End"), Changed("End") || Changed("Start"),
         [&] { return msGMTend; });
    // The days go along only when a time line was written; an update of the subject alone does not
    // carry them.
    if (data.size() != before) data += AllDayDatesLine();
    return data;
  }

  text("Subject", psSubject, Changed("Subject"));
  if (g_.outlookYear < 2013) {
    const bool has_links = moOLitem.Links().Count() > 0;
    if (Changed("Links"))
      line("Links", has_links ? msLinks : "@DEL@");
    else if (full && has_links)
      line("Links", msLinks);
  }
  for (const char* key : {"Mileage", "BillingInformation", "Companies", "ReminderSoundFile"})
    item_text(key);
  for (const char* key : {"NoAging", "ReminderPlaySound", "ReminderOverrideDefault"}) yes_no(key);
  {
    // The flag's date comes as text; an empty text becomes a missing date, so a removed flag is
    // sent as "@DEL@".
    std::string due = GetFlagDueBy(moOLitem);
    const Variant local = due.empty() ? Variant(Date::NoDate()) : Variant(kxCDate(g_, due));
    date("FlagDueBy", local, Changed("FlagDueBy"), nullptr);
  }
  item_as_is("Sensitivity");
  item_as_is("Importance");

  if (mbIsTask) {
    // The standard class is left out, so the line appears only for items with a custom form.
    if (full && moOLitem.MessageClass() != "IPM.Task")
      line("MessageClass", moOLitem.MessageClass());
    for (const char* key : {"ContactNames", "CardData", "Owner", "Role",
                            "StatusOnCompletionRecipients", "StatusUpdateRecipients"})
      item_text(key);
    yes_no("Complete");
    yes_no("TeamTask");
    for (const char* key : {"PercentComplete", "ActualWork", "TotalWork"}) number(key);
    if (g_.outlookYear > 2003)
      text("FlagRequest", GetFlagRequest(moOLitem), Changed("FlagRequest"));
    number("Status");
    for (const char* key : {"StartDate", "DueDate", "DateCompleted"})
      date(key, moSafeItem.Get(key), Changed(key), nullptr);
    const size_t before = data.size();
    date("ReminderTime", moSafeItem.Get("ReminderTime"), Changed("ReminderTime"),
         to_gmt(moSafeItem.Get("ReminderTime")));
    // A reminder time is sent together with its switch. The next line covers a reminder that was
    // turned off while its time stayed the same.
    if (data.size() != before) reminder_set();
    if (Changed("ReminderSet") && !moSafeItem.Get("ReminderSet").ToBool()) reminder_set();
  } else {
    if (full && moOLitem.MessageClass() != "IPM.Appointment")
      line("MessageClass", moOLitem.MessageClass());
    for (const char* key : {"ConferenceServerPassword", "Location", "NetMeetingDocPathName",
                            "NetMeetingOrganizerAlias", "NetMeetingServer", "NetShowURL",
                            "OptionalAttendees", "Resources", "Organizer"})
      item_text(key);
    for (const char* key : {"AllDayEvent", "ConferenceServerAllowExternal", "IsOnlineMeeting",
                            "NetMeetingAutoStart", "ResponseRequested"})
      yes_no(key);
    item_as_is("BusyStatus");
    if (g_.outlookYear > 2000) {
      item_as_is("MeetingStatus");
      as_is("LabelColor", Num(mlLabelColor), Changed("LabelColor"));
    }
    item_as_is("NetMeetingType");
    item_as_is("ReminderMinutesBeforeStart");
    if (Changed("ReminderMinutesBeforeStart")) reminder_set();
    if (full || Changed("ReminderSet")) reminder_set();
    const size_t before = data.size();
    date("Start", moSafeItem.Get("Start"), Changed("Start"), [&] { return msGMTstart; });
    {
      const Variant end = moSafeItem.Get("End");
      const bool valid = IsValidDateTime(g_, end);
      // Not left to `date`: when only Start changed, End is written from msGMTend and not as
      // "@DEL@", which is kept for an End that itself changed to an invalid date.
      if (Changed("End") || Changed("Start"))
        line("End", (!valid && Changed("End")) ? "@DEL@" : msGMTend);
      else if (full && valid)
        line("End", msGMTend);
    }
    if (data.size() != before) data += AllDayDatesLine();
    date("ReplyTime", moSafeItem.Get("ReplyTime"), Changed("ReplyTime"),
         to_gmt(moSafeItem.Get("ReplyTime")));
  }

  yes_no("IsRecurring");
  // The item's categories are compared with the earlier ones in msCategories, and the lines are
  // added straight to `data`, as are the user-defined fields below.
  ItemGeneral::SaveCategories(g_, moOLitem.Categories(), msCategories, data, full,
                              Changed("Categories"), mbIsShared);
  if (full || Changed("UserProperty")) ItemGeneral::AddUDFData(g_, moOLitem, moUDFs, full, data);
  return data;
}

}  // namespace tov

// The importer's decisions when a received appointment or task is not here
// by its item ID, or is here where a new item was announced: a search on the
// logical ID, the calendar metadata that settles between computers in the LAN
// modes, and the messages and the question that tell the user.
#include <memory>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// Decides whether a received item is imported when its item ID and the folder's contents disagree.
// A normal return lets the import go on, and an Error with number 900 ends it. For an update the
// code looks for a twin on the logical ID and leaves it in moItemFound. For a new item it weighs a
// twin against the calendar metadata, the twin's meeting status and the user's answer. Searches
// and logical-ID texts go through services_, deletions through the folder monitor. The ID, dates,
// location and subject members must be filled from the message before these methods run.
constexpr int32_t kDrop = 900;
const std::string kNl = "\r\n";
const std::string kNl2 = "\r\n\r\n";


}  // namespace

// ---------------------------------------------------------------------------
// The processor's finders and readers

ol::mapi::Message AppImportMembers::FindAppTwin(const ol::mapi::Folder& poFld,
                                                const std::string& psStart,
                                                const std::string& psEnd,
                                                const std::string& psLocation,
                                                const std::string& psSubject, bool pbIgnoreSubject,
                                                bool& pbSeveral) {
  // The finder works on this copy, so the caller's subject stays as it was passed, whatever the
  // search does with its argument.
  std::string subject = psSubject;
  return Proc()
      .FindAppOnLogicalID(poFld, psStart, psEnd, psLocation, subject, pbSeveral, false, false,
                          pbIgnoreSubject)
      .item;
}
ol::mapi::Message AppImportMembers::FindTaskTwin(const ol::mapi::Folder& poFld,
                                                 const std::string& psStart,
                                                 const std::string& psEnd,
                                                 const std::string& psStatus,
                                                 const std::string& psSubject, bool& pbSeveral) {
  std::string subject = psSubject;
  return Proc()
      .FindTaskOnLogicalID(poFld, psStart, psEnd, psStatus, subject, pbSeveral, false, false)
      .item;
}
ol::mapi::Message AppImportMembers::FindAppOnOrgLogicalID(const ol::mapi::Folder& poFld,
                                                          const std::string& psOrgLogicalID,
                                                          bool& pbSeveral) {
  return Proc().FindAppOnOrgLogicalID(poFld, psOrgLogicalID, pbSeveral);
}
bool AppImportMembers::IsBirthdayOrAnniv(const ol::Object& poApp) {
  return Proc().IsBirthdayOrAnniv(poApp, false);
}
void AppImportMembers::GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStartGMT,
                                           std::string& psEndGMT) {
  Proc().GetGMTstartEndTimes(poApp, psStartGMT, psEndGMT);
}
void AppImportMembers::GetGMTstartdueDates(const ol::Object& poTask, std::string& psStartGMT,
                                           std::string& psDueGMT) {
  Proc().GetGMTstartdueDates(poTask, psStartGMT, psDueGMT);
}
// The importer calls this through services_ and the method is virtual, so a subclass can replace
// the text or make it fail without touching the importer or the processor.
std::string AppImportMembers::GetAppLogicalIDString(const std::string& psStartGMT,
                                                    const std::string& psEndGMT,
                                                    const std::string& psLocation,
                                                    const std::string& psSubject) {
  return Proc().GetAppLogicalIDString(psStartGMT, psEndGMT, psLocation, psSubject);
}
std::string AppImportMembers::GetTaskLogicalIDString(const std::string& psStartGMT,
                                                     const std::string& psDueGMT,
                                                     const std::string& psStatus,
                                                     const std::string& psSubject) {
  return Proc().GetTaskLogicalIDString(psStartGMT, psDueGMT, psStatus, psSubject);
}

// ---------------------------------------------------------------------------
// An update whose item is not here by its ID

void clsAppImp::ItemToUpdateNotFound() {
  // There are three ways out. A twin in moItemFound means the update goes on with that item, a
  // cleared mbIsUpdate means it goes on as a new one, and a raised 900 means it is skipped.
  try {
    clsFolderMonitor& fldmon = FldMon();
    bool several = false;
    ol::mapi::Message found;
    if (mbIsTask) {
      // For a task msLocation carries the status number as text, so the same four members make up
      // the logical ID of both kinds.
      found = services_->FindTaskTwin(moFld, msStart, msEnd, msLocation, msSubject, several);
    } else {
      // A meeting's subject is the organiser's to change.
      found = services_->FindAppTwin(moFld, msStart, msEnd, msLocation, msSubject,
                                     mlMeetingStatus > 0, several);
      // An appointment that was moved or renamed here no longer matches on its current values. The
      // identity it had originally, if the message brings one, gets a second try before the item
      // counts as missing.
      if (found.IsNothing() && !msOrgLogicalID.empty()) {
        found = services_->FindAppOnOrgLogicalID(moFld, msOrgLogicalID, several);
        if (!found.IsNothing())
          Log("clsAppImp.ItemToUpdateNotFound: item found on Original logical ID: " +
              msOrgLogicalID);
      }
    }
    if (!found.IsNothing()) {
      Log("clsAppImp.ItemToUpdateNotFound: item to update NOT found on ID " + msItemID +
          " but this same item is found on logical ID with a different kxSCid: " +
          fldmon.GetItemID(found) + ". Update will continue with this item and ID will be reset " +
          "to ID " + msItemID);
      // The finder's row view is opened again as the store's own item.
      ol::mapi::Message reopened;
      if (g_.goRDOSession)
        reopened = g_.goRDOSession->GetMessageFromID(found.EntryID(), moFld.StoreID());
      // If there is no session, or the item cannot be opened through it, the finder's own object
      // is used, so moItemFound is set whenever a twin was found.
      moItemFound = reopened.IsNothing() ? found : reopened;
      return;
    }
    // Without a twin the meeting status decides. Tasks and appointments with status 0 or 1 can be
    // made anew from the message. With status 2, for example, the test fails and the code below
    // raises 900.
    if (mbIsTask || mlMeetingStatus <= 1) {
      Log("clsAppImp.ItemToUpdateNotFound: item to update NOT found on ID " + msItemID +
          " ; continuing as a new item");
      // Clearing the flag before a normal return is what turns the update into a new item. Without
      // it the import would go on as an update with no item in moItemFound.
      mbIsUpdate = false;
      return;
    }
    Log("clsAppImp.ItemToUpdateNotFound: meeting to update NOT found on ID " + msItemID +
        " ; update is for a canceled or received meeting and is skipped");
    // The handler just below catches this too, logs it and raises it again with the same number,
    // so the caller still sees 900 and can tell a skipped item from a failure.
    Raise(kDrop, "ItemToUpdateNotFound", "meeting to update not found");
  } catch (const Error& e) {
    Log("clsAppImp.ItemToUpdateNotFound: error " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "ItemToUpdateNotFound", "ItemToUpdateNotFound: " + e.Description());
  }
}

// ---------------------------------------------------------------------------
// A new appointment whose ID is not here

void clsAppImp::CheckIfAppPresentOnLogicalID() {
  constexpr const char* kP = "clsAppImp.CheckIfAppPresentOnLogicalID: ";
  // The verdict is reached first and carried out in step 7, because the metadata row in step 6
  // depends on it and has to be written before anything leaves the method. The enum is scoped, so
  // Outcome::kDrop does not clash with the error number kDrop.
  enum class Outcome { kImport, kReplace, kDrop };
  // This is raised as the method advances and is logged by the handler as "linenr", so a logged
  // error shows which stage it came from.
  int16_t step = 0;
  try {
    clsFolderMonitor& fldmon = FldMon();
    step = 1;
    // In local LAN mode the metadata is left out altogether: md stays null, md_id stays empty, and
    // the twin's own properties or the user decide.
    const bool use_md = ItemGeneral::UsesCalendarMetaData(g_, moFld) && !g_.gbLocalModeLAN;
    std::unique_ptr<clsAppMD> md;
    std::string md_id;
    // The call does two jobs. It returns the ID that the metadata already holds for this logical
    // ID, and it fills md with the folder, dates, location and subject that step 6 needs for a new
    // row.
    if (use_md) md_id = SeeIfImportAppInMetadata(md);

    step = 2;
    ol::mapi::Message twin;
    bool several = false;
    // A message can forbid the match. The twin then stays unset and the outcome remains kImport,
    // but step 6 still records the item where metadata is in use.
    if (!mbNoLogicalIDMatch) {
      twin = services_->FindAppTwin(moFld, msStart, msEnd, msLocation, msSubject, false, several);
      if (twin.IsNothing() && !msOrgLogicalID.empty()) {
        twin = services_->FindAppOnOrgLogicalID(moFld, msOrgLogicalID, several);
        if (!twin.IsNothing())
          Log(kP + std::string("new item already found on Original logical ID: ") + msOrgLogicalID);
      }
    }
    step = 3;
    // This only informs the user. The decision below still concerns the single twin that the
    // finder returned, and further copies stay unless the twin is a birthday that gets replaced.
    if (msMsgType != "SYNWAP" && several) ShowMultipleItemsFndMsg();

    step = 4;
    Outcome outcome = Outcome::kImport;
    bool birthday = false;
    int32_t twin_status = 0;
    std::string twin_id;
    if (!twin.IsNothing()) {
      twin_id = fldmon.GetItemID(twin);
      twin_status = twin.Get("MeetingStatus").ToInt32();
      // For a sync-merge the twin is handed to the folder monitor and the outcome stays kImport,
      // so this branch neither deletes the twin nor asks the user.
      if (msMsgType == "SYNWAP") {
        fldmon.ProcessSyncMergeImport(twin, moFld);
      } else {
        step = 5;
        birthday = services_->IsBirthdayOrAnniv(twin);
        const std::string status_line = kP +
                                        std::string(
                                            "existing app found on logical ID with "
                                            "meeting status ") +
                                        Num(twin_status) + ". ID: " + twin_id +
                                        ", subject: " + twin.Subject();
        // The order of these tests is the rule. An ID in the metadata overrides everything else,
        // so that the computers settle on the same item; then comes the birthday test, and the
        // meeting status is looked at last. With BETA_000005 both in the metadata and in the
        // message, a twin ALPHA_000002 is replaced.
        if (!md_id.empty() && md_id == msItemID) {
          Log(kP +
              std::string("ID in metadata = ID of app to import so existing duplicate app "
                          "on logical ID will be deleted. APPNEW item with ID ") +
              msItemID + " is imported");
          outcome = Outcome::kReplace;
        } else if (!md_id.empty() && md_id == twin_id) {
          Log(kP + std::string("ID ") + md_id +
              " of the existing duplicate app found on logical ID is the ID in the metadata. "
              "Item with ID " +
              msItemID + " is NOT imported");
          outcome = Outcome::kDrop;
        } else if (!md_id.empty()) {
          Log(kP +
              std::string("ID in metadata is different from both the app to import as from "
                          "the existing app found. Import continues but import ID ") +
              msItemID + " is reset to " + md_id);
          // The item is imported under the ID the other computers already use. With GAMMA_000003
          // in the metadata, BETA_000005 arrives as GAMMA_000003 and the twin goes. The change has
          // to come before the import stores the ID on the item.
          msItemID = md_id;
          outcome = Outcome::kReplace;
        } else if (birthday) {
          Log(kP + std::string("existing birthday or anniversary will be deleted: ") +
              twin.Subject());
          outcome = Outcome::kReplace;
        } else if (twin_status == 0) {
          // An answer other than option 2 or 3 leaves kImport in place, so the new item is created
          // beside the twin. That covers option 1 and also the 0 that stands for no usable answer.
          const int32_t answer = AskIfCreateNewApp();
          if (answer == kMsgOption2) outcome = Outcome::kReplace;
          if (answer == kMsgOption3) outcome = Outcome::kDrop;
        } else if (twin_status == 1) {
          // A meeting organised here: its attendees answer to this item.
          Log(status_line);
          Log(kP +
              std::string("existing app found on logical ID is an olMeeting item and is "
                          "retained. ") +
              msMsgType + " item with ID " + msItemID + " is NOT imported");
          outcome = Outcome::kDrop;
        } else {
          Log(status_line);
          Log(kP + std::string("existing app will be deleted. APPNEW item with ID ") + msItemID +
              " is imported");
          // What remains are statuses other than 0 and 1, such as 2 for a meeting received from
          // someone else. The copy here is replaced without a question.
          outcome = Outcome::kReplace;
        }
      }
    }

    step = 6;
    // A row is written only when the logical ID was not in the metadata yet. If it was, the ID
    // found there has already taken part in the decision and the row stays as it is.
    if (use_md && md_id.empty() && md) {
      if (outcome == Outcome::kDrop) {
        // The twin stays and stands for the logical ID from now on.
        md->toviID = twin_id;
        md->createdBy = g_.compIDthis;
        md->IsMeeting(twin_status > 0);
        md->isBorA(birthday);
      } else {
        // For an import the row names the received item and the sending computer. In the other
        // branch the same row would name the twin and this computer, so the table points at
        // whichever item survives.
        md->toviID = msItemID;
        md->createdBy = comp_->ID();
        md->IsMeeting(mlMeetingStatus > 0);
        md->isBorA(!msContactLink.empty());
      }
      clsMetaData db(g_);
      // The logical ID is new, but the item ID may already have a row in this folder under other
      // dates or another subject. Such a row is logged and left alone instead of being inserted
      // twice. The values are bound as parameters, so quotes in them cannot alter the statement.
      const std::unique_ptr<clsAppMD> row =
          db.getInstance({"select * from calendar where toviID = ? and folderID = ?",
                          {Variant(md->toviID), Variant(msFldID)}});
      if (!row) {
        InsertAppIntoMetaData(*md, db);
      } else {
        auto text_of = [&](Date d) {
          return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g_.machine().Locale());
        };
        Log(kP + std::string("app ") + md->toviID +
            " already present in metadata! LogicalID (GMT): " + text_of(row->startDateGMT()) +
            ", " + text_of(row->endDateGMT()) + ", " + row->location() + ", " + row->Subject() +
            ". Inserted by computer " + row->createdBy + " on " + text_of(row->creationTime()));
      }
    }

    step = 7;
    // This comes after the metadata step because a dropped item leaves through Raise, which would
    // skip the row for the twin that stays.
    if (outcome == Outcome::kReplace) {
      // The twin matched on start, end, location and subject only: its body
      // and attendees stay within the user's reach.
      fldmon.DeleteItem(twin, false);
      // Birthdays and anniversaries can be present several times, so the remaining copies are
      // removed as well, before the new one is created and could itself be found.
      if (birthday) DelOtherBorA();
    } else if (outcome == Outcome::kDrop) {
      Raise(kDrop, "CheckIfAppPresentOnLogicalID", "the item is not imported");
    }
  } catch (const Error& e) {
    Log("clsAppImp.CheckIfAppPresentOnLogicalID: error " + Num(e.Number()) + " " + e.Description() +
        " linenr: " + Num(step));
    Raise(e.Number(), "CheckIfAppPresentOnLogicalID",
          "CheckIfAppPresentOnLogicalID: " + e.Description());
  }
}

// Searches again after each delete until nothing matches. Remembering the last EntryID is what
// ends the loop when a delete fails quietly: the same item comes back, is logged and is left in
// the folder.
void clsAppImp::DelOtherBorA() {
  std::string last_tried;
  while (true) {
    bool several = false;
    const ol::mapi::Message other =
        services_->FindAppTwin(moFld, msStart, msEnd, msLocation, msSubject, false, several);
    if (other.IsNothing()) return;
    // A delete that failed leaves the item to be found again.
    if (other.EntryID() == last_tried) {
      Log("clsAppImp.DelOtherBorA: birthday or anniversary could not be deleted and is left: " +
          other.Subject());
      return;
    }
    last_tried = other.EntryID();
    Log("clsAppImp.DelOtherBorA: existing birthday or anniversary will be deleted: " +
        other.Subject());
    FldMon().DeleteItem(other, false);
  }
}

// Returns the item ID known for this logical ID, or an empty string. In both cases md is left
// allocated and filled, and the caller adds the ID, the creator and the two flags before inserting
// it. An error is logged with the logical ID and passed on, which ends the import.
std::string clsAppImp::SeeIfImportAppInMetadata(std::unique_ptr<clsAppMD>& md) {
  try {
    md = std::make_unique<clsAppMD>(g_);
    md->folderID = msFldID;
    // The conversion gets copies, so the texts in msStart and msEnd stay as received for the
    // searches and messages that follow.
    std::string start = msStart, end = msEnd;
    md->startDateGMT(kxCDate(g_, start));
    md->endDateGMT(kxCDate(g_, end));
    md->location(msLocation);
    md->Subject(msSubject);
    const std::string found = md->ExistsOnLogicalID(false);
    if (!found.empty()) {
      Log("clsAppProc.SeeIfImportAppInMetadata: this appointment ALREADY EXISTS on logical ID in "
          "the MetaData.");
      return found;
    }
    auto text_of = [&](Date d) {
      return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g_.machine().Locale());
    };
    Log("clsAppProc.SeeIfImportAppInMetadata: this new appointment does NOT exist yet in the "
        "metadata with logical ID (GMT): " +
        text_of(md->startDateGMT()) + ", " + text_of(md->endDateGMT()) + ", " + md->location() +
        ", " + md->Subject());
    return "";
  } catch (const Error& e) {
    Log("clsAppImp.SeeIfImportAppInMetadata: error " + Num(e.Number()) + " " + e.Description() +
        " msLogID1: " + msStart + " msLogID2: " + msEnd + " msLogID3: " + msLocation +
        " msSubject: " + msSubject);
    Raise(e.Number(), "SeeIfImportAppInMetadata", "SeeIfImportAppInMetadata: " + e.Description());
  }
}

// An Error from the insert does not reach the caller: the import goes on without the row, and the
// log tells whether it was written.
void clsAppImp::InsertAppIntoMetaData(const clsAppMD& poMD, clsMetaData& poDB) {
  // In local mode the row is not queued: the next partner's message settles
  // it on the server.
  if (g_.gbLocalModeLAN) return;
  int32_t rows = 0;
  try {
    rows = poDB.InsertMetaData(poMD);
  } catch (const Error& e) {
    // Number 933 is treated as a duplicate key. The caller has looked for the ID in this folder
    // only, so a row with the same ID in another folder can still end up here. Other numbers fall
    // through to the "no records affected" line.
    if (e.Number() == 933) {
      Log("clsAppImp.InsertAppIntoMetaData: duplicate index value in metaData so ID " +
          poMD.toviID + " already exists in folder!");
      return;
    }
    rows = 0;
  }
  if (rows > 0)
    Log("clsAppImp.InsertAppIntoMetaData: metadata has been inserted for " + poMD.toviID + ", " +
        poMD.Subject());
  else
    Log("clsAppImp.InsertAppIntoMetaData: no records affected; metadata has been NOT been "
        "inserted for " +
        poMD.toviID + ", " + poMD.Subject());
}

// ---------------------------------------------------------------------------
// A new task whose ID is not here

void clsAppImp::CheckIfTaskPresentOnLogicalID() {
  if (mbNoLogicalIDMatch) return;
  try {
    bool several = false;
    const ol::mapi::Message twin =
        services_->FindTaskTwin(moFld, msStart, msEnd, msLocation, msSubject, several);
    if (msMsgType != "SYNWAP" && several) ShowMultipleItemsFndMsg();
    if (twin.IsNothing()) return;
    if (msMsgType == "SYNWAP") {
      FldMon().ProcessSyncMergeImport(twin, moFld);
      return;
    }
    const int32_t answer = AskIfCreateNewApp();
    // Option 2 deletes the twin and then returns normally, so the new task takes its place. Option
    // 1 and 0 pass both tests and leave two tasks.
    if (answer == kMsgOption2) FldMon().DeleteItem(twin, false);
    if (answer == kMsgOption3) Raise(kDrop, "CheckIfTaskPresentOnLogicalID", "task not imported");
  } catch (const Error& e) {
    Log("clsAppImp.CheckIfTaskPresentOnLogicalID: error " + Num(e.Number()) + " " +
        e.Description());
    Raise(e.Number(), "CheckIfTaskPresentOnLogicalID",
          "CheckIfTaskPresentOnLogicalID: " + e.Description());
  }
}

// ---------------------------------------------------------------------------
// A new item whose ID is here already

void clsAppImp::CheckIfRightAppIsFound() {
  if (msMsgType == "CPNWAP") {
    Log("clsAppProc.CheckIfRightAppIsFound: app already present, app found during compare on "
        "other computer is skipped");
  } else if (CheckLogicalIDprops(moItemFound)) {
    Log("clsAppImp.CheckIfRightAppIsFound: " + msMsgType + " msg received for item " + msItemID +
        " but this item is already present. Import is skipped. Subject = " + msSubject);
  } else {
    DisplayAPPNEWexistMsg();
  }
  Raise(kDrop, "CheckIfRightAppIsFound", "the item ID is already in the folder");
}

// Both dates must agree, but of subject and location (status for a task) one is enough. An item
// renamed from "Team" to "Renamed" in Room 1 therefore still counts as the same, while a start of
// 9:01 instead of 9:00 makes it another one.
bool clsAppImp::CheckLogicalIDprops(const ol::mapi::Message& poApp) {
  std::string start, end;
  // Two missing dates are equal, and a missing one never equals a given one. The parameters are
  // taken by value so that the conversion cannot change the importer's members.
  auto same_date = [&](std::string a, std::string b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return kxCDate(g_, a) == kxCDate(g_, b);
  };
  // A prefix put before the subject here is no part of the identity, so it is removed before the
  // comparison.
  const std::string subject = clsAppProcessor::RemovePrefix(poApp.Subject());
  std::string third;
  bool same = false;
  if (ItemGeneral::IsAppointmentItem(poApp)) {
    services_->GetGMTstartEndTimes(poApp, start, end);
    third = poApp.Get("Location").ToString();
    same = same_date(start, msStart) && same_date(end, msEnd) &&
           (subject == msSubject || third == msLocation);
    // An appointment that was moved since fails the date test, yet it is the same item if it still
    // carries the original logical ID that the message names.
    if (!same && !msOrgLogicalID.empty())
      same = msOrgLogicalID == FldMon().GetNamedProp(poApp, "kxOrgLogicalID", 0).ToString();
    if (!same) {
      Log("clsAppImp.CheckLogicalIDprops: apps are DIFFERENT. Logical ID found  app: start: " +
          start + " end: " + end + " location: " + third + " subject: " + subject);
      Log("clsAppImp.CheckLogicalIDprops: apps are DIFFERENT. Logical ID import app: start: " +
          msStart + " end: " + msEnd + " location: " + msLocation + " subject: " + msSubject);
    }
    return same;
  }
  services_->GetGMTstartdueDates(poApp, start, end);
  third = Num(poApp.Get("Status").ToInt32());
  same = same_date(start, msStart) && same_date(end, msEnd) &&
         (subject == msSubject || third == Trim(msLocation));
  if (!same) {
    Log("clsAppImp.CheckLogicalIDprops: tasks are DIFFERENT. Logical ID found  task: start: " +
        start + " end: " + end + " status: " + third + " subject: " + subject);
    Log("clsAppImp.CheckLogicalIDprops: taskt are DIFFERENT. Logical ID import task: start: " +
        msStart + " end: " + msEnd + " status: " + msLocation + " subject: " + msSubject);
  }
  return same;
}

// ---------------------------------------------------------------------------
// What the user is told and asked

std::string clsAppImp::LogicalIDString() {
  return mbIsTask ? services_->GetTaskLogicalIDString(msStart, msEnd, msLocation, msSubject)
                  : services_->GetAppLogicalIDString(msStart, msEnd, msLocation, msSubject);
}

void clsAppImp::DisplayAPPNEWexistMsg() {
  const ol::mapi::Message& existing = moItemFound;
  const std::string existing_subject = clsAppProcessor::RemovePrefix(existing.Subject());
  const std::string msg = Text(585, Text(620, msKind), moFld.Name()) + kNl2 + Text(623, msItemID) +
                          kNl2 + Text(590, msKind) + msSubject + kNl + Text(591, msKind) +
                          existing_subject + kNl2 + Text(586, msKind, Text(622), msKind) + kNl2 +
                          Text(579);
  g_.ShowMsgBox(msg, "ShowAppNewExist", true);

  // The text is taken by value for the same reason as elsewhere: the date conversion works on a
  // copy and the members stay unchanged.
  auto text_of = [&](std::string text) {
    const Date d = kxCDate(g_, text);
    return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g_.machine().Locale());
  };
  Log("clsAppImp.DisplayAPPNEWexistMsg: new app msg received: " + msMsgType + " while itemID " +
      msItemID +
      " already exists in this folder for ANOTHER item. New app/task to import "
      "skipped.");
  const char* start_label = mbIsTask ? " StartDate: " : " Start: ";
  const char* end_label = mbIsTask ? " Due: " : " End: ";
  const char* third_label = mbIsTask ? " Status = " : " Location = ";
  const std::string third =
      mbIsTask ? Num(existing.Get("Status").ToInt32()) : existing.Get("Location").ToString();
  Log("Existing item : subject: " + existing_subject + start_label +
      existing.Get(mbIsTask ? "StartDate" : "Start").ToString() + end_label +
      existing.Get(mbIsTask ? "DueDate" : "End").ToString() + third_label + third);
  Log("Item to import: subject: " + msSubject + start_label + text_of(msStart) + end_label +
      text_of(msEnd) + third_label + msLocation);
}

void clsAppImp::ShowMultipleItemsFndMsg() {
  const std::string lid = LogicalIDString();
  Log("clsAppImp.ShowMultipleItemsFndMsg: more " +
      std::string(mbIsTask ? "tasks" : "appointments") + " FOUND with same logical ID: " + lid);
  g_.ShowMsgBox(Text(566, msKind, msKind) + kNl2 + Text(602, msKind) + kNl2 + lid,
                "ShowDuplicateAppsFnd", true);
}

// Returns one of the three options, or 0 when there is no usable answer. Both callers treat 0 like
// option 1, so a question that fails leads to a duplicate and not to a lost item.
int32_t clsAppImp::AskIfCreateNewApp() {
  try {
    const std::string lid = LogicalIDString();
    Log("clsAppImp.AskIfCreateNewApp: DUPLICATE " + std::string(mbIsTask ? "task" : "appointment") +
        " with same logical ID already exists: " + lid);
    // A choice kept from an earlier question answers this one without a window. The value is
    // shared by appointments and tasks, and 0 means that nothing has been kept.
    int32_t answer = g_.goRemDataProc ? g_.goRemDataProc->ChoiceDupAppFnd : 0;
    if (answer == 0) {
      clsMsg msg(g_);
      msg.Message = Text(576, msKind, msKind, moFld.Name()) + kNl2 + Text(602, msKind) + kNl2 +
                    lid + kNl2 + Text(188) + kNl2 + Text(604, msKind);
      msg.Option1 = Text(1157, msKind);
      msg.Option2 = Text(1158, msKind, msKind);
      msg.Option3 = Text(1159, msKind);
      msg.CaptionCheckBox(Text(631));
      msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
      answer = msg.ShowOptionsMsg(false);
      // Closed without an answer, or nobody there: nothing is imported
      // over the user's item.
      if (answer != kMsgNotShown && !msg.IsOkClicked()) answer = kMsgOption3;
      // The answer is stored after the line above has settled it, so a ticked box on a window
      // closed without OK keeps option 3 for the items that follow.
      if (msg.IsCheckboxSet() && g_.goRemDataProc) g_.goRemDataProc->ChoiceDupAppFnd = answer;
    }
    switch (answer) {
      case kMsgOption1:
        Log("clsAppImp.AskIfCreateNewApp: DUPLICATE item will be created.");
        return answer;
      case kMsgOption2:
        Log("clsAppImp.AskIfCreateNewApp: appointment will be imported and existing app found "
            "will be DELETED");
        return answer;
      case kMsgOption3:
        Log("clsAppImp.AskIfCreateNewApp: import item " + msItemID + " will be SKIPPED");
        return answer;
      default:
        return 0;
    }
  } catch (const Error& e) {
    // The error is reported here and goes no further, because a question that could not be asked
    // should not stop the import.
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsAppImp.AskIfCreateNewApp", none, 0);
    }
    return 0;
  }
}

}  // namespace tov

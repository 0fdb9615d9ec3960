/*
 * Runs a timer-driven job that answers queued compare requests by writing each requested folder's
 * item data into the requester's compare folder. Start checks and queues the requests and switches
 * monitoring off. Each tick of ManageCmpDataCreation then either opens a folder, writes a portion
 * of its items, closes the folder or ends the job. The position lives in two counters from 1,
 * miRequest into the queue and miItem into the current folder's items. Finishing, failing and
 * cancelling all pass through SetReady, which hands back the file numbering and switches
 * monitoring on again, so a new way of ending must go through it too.
 */
#include "engine/syncdata/clsCreateCmpData.h"

#include <algorithm>
#include <cmath>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmCmpDataProgress.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/distlists/clsDistlist.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNote.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/SyncDataCodes.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Controls.h"

namespace tov {
namespace {

// An item that fails with this number gets a blank line in the mail list and does not count
// towards the repeated-error stop in CreateNextFile.
constexpr int32_t kInvalidCall = 5;
// Mail list lines taken per tick.
constexpr int kMailsPerTick = 250;
// The request's five ASKCMP fields and the requester's computer ID.
constexpr size_t kRequestFields = 6;

// Default item types of folders.


// A property as the mail list shows it: dates in the fixed form.
std::string AsText(const Variant& value) {
  if (value.type() == Variant::Type::Date) return os::date::FormatFixed(value.ToDate());
  // A property without a value becomes an empty field, so the separators around it keep their
  // places in the line.
  if (value.IsEmpty() || value.IsNull()) return "";
  return value.ToString();
}

}  // namespace

clsCreateCmpData::clsCreateCmpData(SrvGlobals& g) : g_(g) {}

clsCreateCmpData::~clsCreateCmpData() {
  // Items and folder are let go before the utility object's Cleanup runs, so no reference held
  // here outlives it. An Error is swallowed because a destructor must not throw.
  mcolItems.clear();
  moFld = ol::mapi::Folder();
  try {
    if (auto* u = dynamic_cast<MapiUtilsObject*>(g_.goredUtil.get())) u->utils.Cleanup();
  } catch (const Error&) {
  }
}

void clsCreateCmpData::CompareForm(std::weak_ptr<frmCmpDataProgress> poFrm) {
  moFrm = std::move(poFrm);
  mbHasFrm = true;
}

// ---------------------------------------------------------------------------
// Helpers

std::shared_ptr<frmCmpDataProgress> clsCreateCmpData::Progress() const {
  // Null stands both for a window that was never given and for one that has closed meanwhile, so
  // callers test the pointer each time and never keep it between ticks.
  return mbHasFrm ? moFrm.lock() : nullptr;
}

void clsCreateCmpData::Log(const std::string& psLine) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(psLine);
}

void clsCreateCmpData::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

void clsCreateCmpData::LogFailure(const std::string& psProc, const Error& e) const {
  Log(psProc + ": error# " + Num(e.Number()) + " " + e.Description());
}

std::shared_ptr<clsFolderMonitor> clsCreateCmpData::Fldmon() const {
  // Raising here lets the callers use the result without a null test; their own catch blocks turn
  // the error into a report.
  if (!g_.gofldmon) Raise(kNoObject, "clsCreateCompareData", "no folder monitor");
  return g_.gofldmon;
}

int32_t clsCreateCmpData::Interval() const {
  // A setting of zero or below falls back to the default, so the timer is never started with a
  // zero or negative interval.
  return g_.settings.CreateCmpDataInterval > 0 ? g_.settings.CreateCmpDataInterval
                                               : kDefaultInterval;
}

// InitCreateForFolder leans on this answer: its last branch uses the mail processor without a null
// test, because a kind outside this list gets true only when that processor exists.
bool clsCreateCmpData::CanListForCompare(int32_t peFldType) const {
  // Contacts, notes and tasks are listed here, whether or not the mail
  // processor exists. Journal entries are not compared: their frame carries
  // no items.
  if (peFldType == kAppFld || peFldType == kCntFld || peFldType == kNoteFld ||
      peFldType == kTaskFld || peFldType == kJournalFld)
    return true;
  // Every other kind is listed by the mail processor, kind by kind as its
  // lists are built.
  return g_.goMailProc && g_.goMailProc->ListsForCompare(peFldType);
}

// ---------------------------------------------------------------------------
// The timer-driven run

void clsCreateCmpData::Start(const std::string& psMsgData) {
  // Holds the creator alive for the length of the call, since events run inside it could drop the
  // owner's last reference. The pointer is null, and harmless, when no shared_ptr owns the object.
  const auto self = weak_from_this().lock();
  for (const std::string& entry : kxSplit(g_, psMsgData, "#^")) {
    // A separator at the front or back of the queue text yields an empty part, which is no
    // request.
    if (entry.empty()) continue;
    // Later code reads mcolFields[0] to mcolFields[5] without checking the size; this test is what
    // makes that valid. An entry of five or seven parts is logged and left out, and the other
    // entries still run.
    if (kxSplit(g_, entry, "#?").size() != kRequestFields) {
      Log("clsCreateCompareData.Start: request not understood: " + entry);
      continue;
    }
    mcolRequests.push_back(entry);
  }
  // Set before the try block, so that a failure inside it reaches SetReady, which clears the flag
  // again.
  g_.gbCreatingCmpData = true;
  try {
    if (!g_.goManager) Raise(kNoObject, "clsCreateCmpData.Start", "no manager");
    g_.goManager->StopMonitoring(true);
    Log("clsCreateCmpData.Start: CREATE COMPARE DATA PROCESS STARTS");
    Log("clsCreateCmpData.Start: Interval (msecs) for data creation: " + Num(Interval()));
    if (const auto frm = Progress()) frm->lblBusy().Visible(false);
  } catch (...) {
    // The caller reports; the creator must not hold monitoring off.
    SetReady();
    throw;
  }
  // The first tick runs inside this call. With an empty queue it only sets mbAllDone, and the next
  // tick makes the job ready.
  miRequest = 1;
  ManageCmpDataCreation();
}

void clsCreateCmpData::ManageCmpDataCreation() {
  const auto self = weak_from_this().lock();
  // Returning here also leaves the timer unstarted, so this is where the chain of ticks stops.
  if (mbReady || g_.gbTerminating) return;
  try {
    if (mbCanceled) {
      Log("clsCreateCompareData.CreateCompareDataForFld: creating of compare data canceled by "
          "the user");
      SetReady();
    } else if (mbAllDone) {
      // moComp is null when no request got past its checks; then no compare folder was touched and
      // no CMPEND is due.
      if (moComp) EndCompare();
      SetReady();
    } else if (miRequest > mcolRequests.size()) {
      // The end takes a tick of its own: this one only notes that the queue is used up, the next
      // one writes CMPEND and makes the job ready.
      mbAllDone = true;
    } else {
      ManageCreateCompareDataFld();
    }
  } catch (...) {
    Report("clsCreateCompareData.ManageCmpDataCreation");
    SetReady();
  }
  // Also when it has just become ready: the manager releases it on the
  // next tick.
  if (!g_.gbTerminating)
    g_.StartTimer("CreateCompareData", Interval(), Variant(), Variant(), Variant(), Variant());
}

void clsCreateCmpData::ManageCreateCompareDataFld() {
  try {
    if (!mbFldBegun) {
      // A refused request is dropped and the next one waits for the next tick. When the refusal
      // came from a failure that made the job ready, moving on does no harm, because no further
      // tick does any work.
      if (!InitCreateForFolder()) {
        NextRequest();
        return;
      }
    }
    // Mail items only add a line to a list in memory, so many fit in one tick, while other kinds
    // take one item per tick. A folder of 600 mails takes 250, 250 and 100 lines, and the third
    // tick also closes the folder because miItem has reached 601.
    const int rounds = meFldType == kMailFld ? kMailsPerTick : 1;
    for (int i = 0; i < rounds && !mbReady; ++i) {
      // An empty folder comes here at once, as miItem 1 is already greater than 0, so it still
      // gets its closing messages.
      if (miItem > mcolItems.size()) {
        EndCreateForFolder();
        NextRequest();
        return;
      }
      CreateNextFile(mcolItems[miItem - 1]);
    }
  } catch (...) {
    Report("clsCreateCompareData.ManageCreateCompareDataFld");
    SetReady();
  }
}

void clsCreateCmpData::NextRequest() {
  // Resets what belongs to one folder. moComp stays, because EndCompare needs the last partner,
  // and so does mcolWrittenFor, which SetReady and DelCompareData walk.
  moFld = ol::mapi::Folder();
  mcolItems.clear();
  msMailList.clear();
  mcolFields.clear();
  mbFldBegun = false;
  ++miRequest;
  miItem = 1;
}

// ---------------------------------------------------------------------------
// A request's folder

bool clsCreateCmpData::InitCreateForFolder() {
  // Goes into the error report to show how far the start had come. The values are labels of the
  // stages and do not rise strictly in the order in which the code runs.
  int16_t step = 0;
  try {
    const std::string& request = mcolRequests[miRequest - 1];
    mcolFields = kxSplit(g_, request, "#?");
    // The fields used here are 0 for the folder path, 2 and 3 for the ends of the period, 4 for
    // the expiry and 5 for the requester's ID. The expiry is tested first, so an outdated request
    // costs no folder lookup.
    std::string expiry = mcolFields[4];
    if (kxCDate(g_, expiry) < g_.machine().clock().Now()) {
      Log("clsCreateCompareData.InitCreateForFolder: request to create compare data has expired. "
          "No compare data will be created for this folder");
      return false;
    }

    step = 1;
    if (!g_.goComputers) Raise(kNoObject, "clsCreateCompareData", "no computers");
    const std::shared_ptr<clsComputer> target = g_.goComputers->GetComputerOnID(mcolFields[5]);
    if (!target) {
      Log("clsCreateCompareData.InitCreateForFolder: computer " + mcolFields[5] +
          " is no partner of this computer; no compare data created for message " + request);
      return false;
    }

    step = 2;
    const auto fldmon = Fldmon();
    moFld = fldmon->GetFldFromFldPath(mcolFields[0], false, false, false);
    if (moFld.IsNothing()) {
      Log("clsCreateCompareData.InitCreateForFolder: folder from message NOT FOUND. MESSAGE: " +
          request);
      return false;
    }
    msFldName = moFld.Name();
    // Only a partner of the folder may read its items.
    if (!fldmon->IsSyncedWithComp(moFld, *target)) {
      Log("clsCreateCompareData.InitCreateForFolder: folder " + msFldName +
          " is not synced with computer " + target->Name() + "; no compare data created");
      return false;
    }
    Log("clsCreateCompareData.InitCreateForFolder: compare data will be created for folder " +
        msFldName + " from message " + request);

    step = 4;
    msFldID = fldmon->GetFldID(moFld);
    if (msFldID.empty()) return false;
    const std::shared_ptr<clsFolder> wrapper = fldmon->GetFldWrapper(moFld, false);
    if (wrapper && wrapper->IsReadOnlyOnThis()) {
      Log("clsCreateCompareData.InitCreateForFolder: NO data created for READ ONLY folder " +
          msFldName);
      return false;
    }

    step = 5;
    // The type chosen here steers the rest of the request: which monitoring option applies, how
    // the items are listed, which writer CreateNextFile uses and whether a CMPMAI list is sent. A
    // type without a case counts as monitored and is left to CanListForCompare.
    meFldType = moFld.DefaultItemType();
    bool monitored = true;
    switch (meFldType) {
      case kMailFld:
        monitored = g_.gbMonMail;
        break;
      case kAppFld:
        monitored = g_.gbMonCal;
        break;
      case kCntFld:
        monitored = g_.gbMonCnts;
        break;
      case kTaskFld:
        monitored = g_.gbMonTasks;
        break;
      case kNoteFld:
        monitored = g_.gbMonNotes;
        break;
      case kJournalFld:
        monitored = g_.gbMonJournal;
        break;
      default:
        break;
    }
    if (!monitored) {
      Log("clsCreateCompareData.InitCreateForFolder: items of folder " + msFldName +
          " are not monitored; no compare data created");
      return false;
    }
    if (!CanListForCompare(meFldType)) {
      Log("clsCreateCompareData.InitCreateForFolder: the items of folder " + msFldName +
          " cannot be listed for a compare; no compare data created");
      return false;
    }

    // Only a request that passed its checks writes to the partner's compare
    // folder; the end goes to the last one begun.
    step = 3;
    // From here on the partner is the one EndCompare will address. InitCompareDir reads moComp, so
    // it has to be set first, and that method reports a failure only through mbReady, hence the
    // test after it.
    moComp = target;
    InitCompareDir();
    if (mbReady) return false;

    step = 6;
    std::optional<std::vector<ol::Item>> items;
    // Only appointments and the kinds listed by the mail processor are cut to the requested
    // period. Contacts, notes and tasks are taken whole, and items of a foreign kind in those
    // folders are left out here.
    if (meFldType == kAppFld) {
      if (!g_.goAppProc) Raise(kNoObject, "clsCreateCompareData", "no appointment processor");
      items = g_.goAppProc->GetAppsInRange(moFld, mcolFields[2], mcolFields[3]);
    } else if (meFldType == kCntFld) {
      // A contact has no compare period; the folder's lists go after its
      // contacts.
      items.emplace();
      std::vector<ol::Item> lists;
      for (const ol::mapi::Message& m : moFld.Items()) {
        if (ItemGeneral::IsContactItem(m))
          items->push_back(ol::Item::From(m));
        else if (ItemGeneral::IsDistListItem(m))
          lists.push_back(ol::Item::From(m));
      }
      items->insert(items->end(), lists.begin(), lists.end());
    } else if (meFldType == kNoteFld) {
      items.emplace();
      for (const ol::mapi::Message& m : moFld.Items())
        if (ItemGeneral::IsNoteItem(m)) items->push_back(ol::Item::From(m));
    } else if (meFldType == kTaskFld) {
      // Each task is compared item by item; tasks carry no submit time for
      // a period to cut.
      items.emplace();
      for (const ol::mapi::Message& m : moFld.Items())
        if (ItemGeneral::IsTaskItem(m)) items->push_back(ol::Item::From(m));
    } else if (meFldType == kJournalFld) {
      items.emplace();
    } else {
      items = g_.goMailProc->GetAllMailsInRange(moFld, mcolFields[2], mcolFields[3]);
    }
    // No list and an empty list are treated alike: the folder is still announced with a count of 0
    // and closed normally, so the partner gets an answer.
    mcolItems = items.value_or(std::vector<ol::Item>());
    if (mcolItems.empty())
      Log("clsCreateCompareData.InitCreateForFolder: no items in folder " + msFldName +
          " between " + mcolFields[2] + " and " + mcolFields[3]);

    step = 7;
    // The bar's maximum is left alone for an empty folder, so it is never set to 0.
    if (const auto frm = Progress()) {
      if (!mcolItems.empty()) frm->ProgBar().Max(static_cast<double>(mcolItems.size()));
      if (!g_.lang) Raise(kNoObject, "clsCreateCompareData", "the language library is not loaded");
      frm->lblBusy().Caption(g_.lang->GetStr(255, os::text::Upper(msFldName)));
      frm->lblBusy().Visible(true);
    }

    step = 8;
    miItem = 1;
    msFldPathAndType = fldmon->CreateFolderPathAndType(moFld, false);
    if (!g_.goProtProc) Raise(kNoObject, "clsCreateCompareData", "no protocol processor");
    // The record is the folder's path and type followed by the number of listed items, for example
    // a tail of #%12 for twelve items. The number is fixed now; an item that fails later does not
    // lower it.
    const std::string path = g_.goProtProc->CreateMsg(
        "CMPFLB", msFldPathAndType + "#%" + Num(static_cast<int64_t>(mcolItems.size())), *moComp);
    if (path.empty()) {
      // Reported by the writer; item data without their frame would
      // reach no folder.
      Log("clsCreateCompareData.InitCreateForFolder: CMPFLB not written for folder " + msFldName +
          "; creating compare data ends");
      SetReady();
      return false;
    }
    Log("clsCreateCompareData.InitCreateForFolder: START CREATING COMPARE DATA FOR FOLDER " +
        msFldName);
    // Set only after CMPFLB is written. From the next tick on, the folder start is skipped and the
    // item walk goes on from miItem.
    mbFldBegun = true;
    return true;
  } catch (...) {
    Report("clsCreateCompareData.InitCreateForFolder", step);
    SetReady();
    return false;
  }
}

void clsCreateCmpData::InitCompareDir() {
  try {
    os::FileSystem& files = g_.machine().files();
    const std::string dir = moComp->ComparePath();
    bool afresh = false;
    int32_t highest = 0;
    if (!files.FolderExists(dir)) {
      files.MkDir(dir);
      afresh = true;
    } else {
      const std::vector<std::string> names = files.List(dir + "\\*");
      // Only names such as 000123.txt count: ten characters, of which the first six are read as
      // the number 123. The next file is then numbered 124, so unread files from an earlier run
      // are not overwritten.
      for (const std::string& name : names)
        if (name.size() == 10 && name.ends_with(".txt") &&
            clsProtocolProc::IsValidNumericFile(name))
          highest = std::max(highest, std::stoi(name.substr(0, 6)));
      if (names.empty()) {
        afresh = true;
      } else {
        // The first listed file stands for the age of the whole folder. Whole calendar days are
        // compared, not hours: data written late yesterday differ by 1 and stay, data from the day
        // before yesterday differ by 2 and are deleted.
        const Date written = files.FileDateTime(dir + "\\" + names.front());
        const double today = std::floor(g_.machine().clock().Now().Serial());
        if (today - std::floor(written.Serial()) > 1) {
          Log("clsCreateCompareData.InitCompareDir: existing compare date with date " +
              os::date::FormatFixed(written) + " is deleted prior to creating new data");
          for (const std::string& name : names) files.Kill(dir + "\\" + name);
          highest = 0;
          afresh = true;
        }
      }
    }
    // A partner with several requests is entered once. The entry comes before the first message is
    // written, so a cancel also clears a folder in which writing failed halfway.
    if (std::find(mcolWrittenFor.begin(), mcolWrittenFor.end(), moComp) == mcolWrittenFor.end())
      mcolWrittenFor.push_back(moComp);
    if (!g_.goProtProc) Raise(kNoObject, "clsCreateCompareData", "no protocol processor");
    // Numbered on from this listing while the creator runs.
    g_.goProtProc->CarryCompareSeqNr(dir, highest + 1);
    // CMPBEG is sent only into an empty or emptied folder. When recent files are still there, the
    // new folders' data are added behind them under the beginning already written.
    if (afresh) g_.goProtProc->CreateMsg("CMPBEG", "START FOLDER COMPARE PROCESS", *moComp);
  } catch (...) {
    Report("clsCreateCompareData.InitCompareDir");
    SetReady();
  }
}

// ---------------------------------------------------------------------------
// One item

std::string clsCreateCmpData::MailLine(const ol::Item& poItem, bool pbBlank,
                                       const std::string& psID) const {
  // The blank form keeps the ID and replaces the details by single spaces, so the partner still
  // learns that the item exists. A full line holds the ID, creation time and sent time, then
  // sender and subject.
  if (pbBlank) return psID + "#% #% " + kLineEnd;
  return psID + "#%" + AsText(poItem.Get("CreationTime")) + "#%" + AsText(poItem.Get("SentOn")) +
         "#$" + AsText(poItem.Get("SenderName")) + "#$" + poItem.Subject() + kLineEnd;
}

void clsCreateCmpData::CreateNextFile(const ol::Item& poItem) {
  // Returns without moving miItem, as a cancelled run is not resumed.
  if (mbCanceled) return;
  std::string id;
  try {
    const auto fldmon = Fldmon();
    // The data go to the requester alone, even when the folder is synced with other computers too.
    const PartnerList targets{moComp};
    if (meFldType == kMailFld && ItemGeneral::IsMailOrPost(poItem)) {
      const ol::mapi::Message message = ol::mapi::Message::From(poItem);
      id = fldmon->GetItemID(message);
      // A mail without an ID could not be matched by the partner, so its data files are made first
      // and the ID is read again afterwards. If it is still empty, the line goes out with an empty
      // ID.
      if (id.empty()) {
        if (!g_.goMailProc) Raise(kNoObject, "clsCreateCompareData", "no mail processor");
        g_.goMailProc->CreateMailDataFiles(poItem, moFld, true, 0, nullptr);
        id = fldmon->GetItemID(message);
      }
      msMailList += MailLine(poItem, false, id);
    } else if ((meFldType == kAppFld || meFldType == kTaskFld) &&
               ItemGeneral::IsTaskOrAppointment(poItem)) {
      clsAppointment app(g_);
      app.AppItem(poItem, moFld);
      app.EventSource(clsAppointment::kCompareData);
      app.CreateAppMsgData(targets);
    } else if (meFldType == kCntFld && ItemGeneral::IsContactItem(poItem)) {
      clsContact cnt(g_);
      cnt.CntItem(poItem, moFld);
      cnt.EventSource(clsContact::kCompareData);
      cnt.CreateContactMsgData(targets);
    } else if (meFldType == kCntFld && ItemGeneral::IsDistListItem(poItem)) {
      clsDistlist dl(g_);
      dl.SetDL(poItem, moFld);
      dl.EventSource(clsDistlist::kCompareData);
      dl.CreateDLMsgData(targets);
    } else if (meFldType == kNoteFld && ItemGeneral::IsNoteItem(poItem)) {
      clsNote note(g_);
      note.SetNoteItem(poItem, moFld);
      note.CreateMsgData(targets, clsNote::kCompare);
    }
    // Events run here between items, which is where a click on cancel can take effect. Code after
    // this point must therefore expect mbCanceled and mbReady to have changed.
    if (const auto frm = Progress()) {
      forms::ProgressBar& bar = frm->ProgBar();
      if (bar.Max() >= static_cast<double>(miItem)) bar.Value(static_cast<double>(miItem));
      g_.machine().loop().DoEvents();
    }
    // A success clears the remembered error, so only failures without a success between them count
    // as repeated.
    mlLastErr = 0;
  } catch (const Error& e) {
    // Read in a try block of its own, since the item that has just failed may fail again when
    // asked for its subject. The log line is then written with empty texts.
    std::string subject, kind;
    try {
      subject = poItem.Subject();
      kind = poItem.TypeName();
    } catch (const Error&) {
    }
    Log("clsCreateCompareData.CreateNextFile: error " + Num(e.Number()) +
        " while creating data for folder " + msFldName + " errdescr: " + e.Description());
    Log("clsCreateCompareData.CreateNextFile: last item subject: " + subject + "  class: " + kind);
    if (e.Number() == kInvalidCall) {
      msMailList += MailLine(poItem, true, id);
    } else {
      Report("clsCreateCompareData.CreateNextFile");
      // One failing item is reported and passed over, but the same number again ends the job.
      // Error 91 on items 7 and 8 stops it, while 91 on items 7 and 9 with item 8 written does
      // not.
      if (e.Number() == mlLastErr) {
        Log("clsCreateCompareData.CreateNextFile: error " + Num(e.Number()) +
            " is repeated! Quitting creating compare data!");
        SetReady();
      } else {
        mlLastErr = e.Number();
      }
    }
  }
  // Also reached after a failure; otherwise the next round would take the same item again.
  ++miItem;
}

// ---------------------------------------------------------------------------
// The ends

void clsCreateCmpData::EndCreateForFolder() {
  try {
    if (!g_.goProtProc) Raise(kNoObject, "clsCreateCompareData", "no protocol processor");
    clsProtocolProc& protocol = *g_.goProtProc;
    if (meFldType == kMailFld) {
      // A mail folder without lines sends three dashes in place of the list, so CMPMAI is written
      // for an empty folder as well.
      if (msMailList.empty()) msMailList = "---";
      const std::string path =
          protocol.CreateMsg("CMPMAI", msFldPathAndType + "#%-" + kLineEnd + msMailList, *moComp);
      Log("clsCreateCompareData.EndCreateForFolder: CMPMAI msg created in file " + path);
    }
    // Without its end the marker would tell the partner the folder's data
    // are complete.
    if (protocol.CreateMsg("CMPFLE", msFldPathAndType, *moComp).empty()) {
      Log("clsCreateCompareData.EndCreateForFolder: CMPFLE not written for folder " + msFldName +
          "; creating compare data ends");
      SetReady();
      return;
    }
    // The marker is written last, after the list and CMPFLE, so that it never stands for a folder
    // whose messages are still being written.
    protocol.CreateAllFilesCreatedMsg(*moComp, msFldID, true);
    Log("clsCreateCompareData.EndCreateForFolder: FOLDER " + msFldName);
    if (const auto frm = Progress()) {
      frm->ProgBar().Value(0);
      if (g_.lang) frm->lblBusy().Caption(g_.lang->GetStr(18));
    }
  } catch (...) {
    Report("clsCreateCompareData.EndCreateForFolder");
    SetReady();
  }
}

void clsCreateCmpData::EndCompare() {
  // Relies on the caller having checked moComp, and lets errors through to the tick, which reports
  // them and makes the job ready.
  if (!g_.goProtProc) Raise(kNoObject, "clsCreateCompareData", "no protocol processor");
  g_.goProtProc->CreateMsg("CMPEND", "End folder compare process", *moComp);
  Log("clsCreateCompareData.EndCompare: CREATE COMPARE DATA PROCESS ENDS");
}

void clsCreateCmpData::SetReady() {
  // A second call does nothing. The flag is set before any other work, so a call arriving from the
  // window or from monitoring while this one runs returns at once.
  if (mbReady) return;
  mbReady = true;
  try {
    if (!mbCanceled) {
      Log("clsCreateCompareData.SetReady: READY CREATING COMPARE DATA");
      if (const auto frm = Progress()) frm->Ready();
    }
  } catch (const Error& e) {
    LogFailure("clsCreateCompareData.SetReady", e);
  }
  // Ends the numbering that InitCompareDir carried for each folder written into. It has its own
  // try block, so a failure here still lets the flag be cleared and monitoring start again.
  try {
    for (const std::shared_ptr<clsComputer>& comp : mcolWrittenFor)
      if (g_.goProtProc) g_.goProtProc->CarryCompareSeqNr(comp->ComparePath(), 0);
  } catch (const Error& e) {
    LogFailure("clsCreateCompareData.SetReady", e);
  }
  // Cleared before monitoring starts, so monitoring never restarts while the job still counts as
  // running.
  g_.gbCreatingCmpData = false;
  try {
    if (g_.goManager) g_.goManager->StartMonitoring(true);
  } catch (const Error& e) {
    LogFailure("clsCreateCompareData.SetReady", e);
  }
}

void clsCreateCmpData::Cancel() {
  const auto self = weak_from_this().lock();
  if (mbReady) return;
  mbCanceled = true;
  Log("clsCreateCompareData.Cancel: CREATING COMPARE DATA HAS STOPPED, DELETING REMAINING DATA");
  // The files are deleted before SetReady, so monitoring is still off during the deletion. As
  // mbCanceled is already set, SetReady does not tell the window that the data are ready.
  DelCompareData();
  SetReady();
}

void clsCreateCmpData::DelCompareData() {
  // Only what this creator wrote into: another partner's compare data,
  // not yet read there, stays.
  os::FileSystem& files = g_.machine().files();
  for (const std::shared_ptr<clsComputer>& comp : mcolWrittenFor) {
    try {
      // Empties the whole compare folder, including files that were there before this run. A
      // failure is logged and ends the work on this partner only; the others are still cleared.
      const std::string dir = comp->ComparePath();
      if (!files.FolderExists(dir)) continue;
      for (const std::string& name : files.List(dir + "\\*")) files.Kill(dir + "\\" + name);
    } catch (const Error& e) {
      LogFailure("clsCreateCompareData.DelCompareData", e);
    }
  }
}

}  // namespace tov

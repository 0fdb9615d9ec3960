/*
 * Prepares the first synchronization of chosen folders with chosen computers. In the normal run
 * Start sends SYNBEG and each timer tick handles one item: a folder opens with SYNFLB, its items
 * go through the writer for their kind, and SYNFLE with a marker closes it, until SYNEND ends the
 * job. In advanced mode CreateAdvanced walks all folders in one call and gives the items IDs
 * instead of writing their data. Both modes share the folder start, item step and folder end, with
 * positions counted from 1 in miFldPos and miItemPos. Results gather in msResAll, which SetReady
 * hands to the waiting page.
 */
#include "engine/syncdata/clsCreateSyncData.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/distlists/clsDistlist.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/journal/clsJournal.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMail.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNote.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/SyncDataCodes.h"
#include "engine/wizards/ctlSyncPrepData.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Controls.h"
#include "platform/ol/ObjectModel.h"

namespace tov {
namespace {

// A writer that fails with this number has put its own text into the failure string; that text
// goes into the results and the job continues with the next item.
constexpr int32_t kWriterFailed = 920;
// Raised and caught within SetReady, to tell a vanished page, which is only logged, from a real
// failure in the page's SyncReady.
constexpr int32_t kPageGone = 398;

// Default item types of folders.


std::string SyncSixDigits(int64_t n) {
  // The buffer holds the longest 64-bit number with its sign and end mark. Shorter numbers are
  // padded, so 7 becomes 000007, while a number above 999999 keeps all its digits and gives a
  // longer name.
  char text[24];
  std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(n));
  return text;
}

std::string Flag(bool value) { return value ? "True" : "False"; }

// The message types whose files the clean-up may delete: the folder's
// begin and the item data.
bool IsOwnFrameFile(const std::string& first_line) {
  // The separator is part of the comparison, so only the complete type at the start of the line
  // matches. A file that could not be read gives an empty line and is therefore kept.
  for (const char* type : {"SYNFLB", "SYNAPP", "SYNCNT", "SYNDLI", "SYNMAI", "SYNNTE", "SYNJOU"})
    if (first_line.starts_with(std::string(type) + "#$")) return true;
  return false;
}

}  // namespace

clsCreateSyncData::clsCreateSyncData(SrvGlobals& g) : g_(g) {}

clsCreateSyncData::~clsCreateSyncData() = default;

void clsCreateSyncData::Label(forms::Label* plblLabel) {
  // The control is held as a plain pointer, with a reference to its form beside it. The form
  // reference is what later tells whether the pointer may still be used.
  mlblLabel = plblLabel;
  mLabelForm = plblLabel ? plblLabel->Parent().Ref() : forms::FormRef();
}

void clsCreateSyncData::ProgBar(forms::ProgressBar* pProgBar) {
  mProgBar = pProgBar;
  mProgBarForm = pProgBar ? pProgBar->Parent().Ref() : forms::FormRef();
}

forms::Label* clsCreateSyncData::LabelNow() const {
  // Ask for the control through this method every time. Events run between items, and the page
  // with its label can disappear in any of them, which would leave the stored pointer dangling.
  return mlblLabel && mLabelForm.get() ? mlblLabel : nullptr;
}

forms::ProgressBar* clsCreateSyncData::ProgBarNow() const {
  return mProgBar && mProgBarForm.get() ? mProgBar : nullptr;
}

// ---------------------------------------------------------------------------
// Helpers

std::string clsCreateSyncData::Text(int16_t piNr, const std::string& psValue) const {
  if (!g_.lang) Raise(kNoObject, "clsCreateSyncData", "the language library is not loaded");
  return g_.lang->GetStr(piNr, psValue);
}

void clsCreateSyncData::Log(const std::string& psLine) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(psLine);
}

void clsCreateSyncData::SyncLog(const std::string& psLine) const {
  if (g_.syncLog) g_.syncLog->WriteToLog(psLine);
}

void clsCreateSyncData::SyncLogEmpty() const {
  if (g_.syncLog) g_.syncLog->WriteEmptyLine();
}

void clsCreateSyncData::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

std::shared_ptr<clsFolderMonitor> clsCreateSyncData::Fldmon() const {
  if (!g_.gofldmon) Raise(kNoObject, "clsCreateSyncData", "no folder monitor");
  return g_.gofldmon;
}

// Any handler may run inside this call, including the one that cancels the job, so callers have to
// look at mbReady or mbCanceled again afterwards.
void clsCreateSyncData::LetMessagesRun() { g_.machine().loop().DoEvents(); }

void clsCreateSyncData::ShowLabel(const std::string& psText) {
  forms::Label* label = LabelNow();
  if (!label) return;
  label->Caption(psText);
  label->Parent().Refresh();
}

bool clsCreateSyncData::IsReadOnlyOnOther(size_t piIndex) {
  // The choices run parallel to mcolComps and are counted from 1. Without a list every computer
  // gets write access.
  if (!mbHasCompsRO) return false;
  try {
    // Both checks raise into the catch below, so an index outside the list and a choice that is no
    // Boolean end the same way: one log line and the answer false, meaning read and write.
    if (piIndex < 1 || piIndex > mcolCompsRO.size())
      Raise(9, "clsCreateSyncData.IsReadOnlyOnOther", "Subscript out of range");
    const Variant& choice = mcolCompsRO[piIndex - 1];
    if (choice.type() != Variant::Type::Bool)
      Raise(13, "clsCreateSyncData.IsReadOnlyOnOther", "Type mismatch");
    return choice.ToBool();
  } catch (const Error& e) {
    Log("clsCreateSyncData.IsReadOnlyOnOther: error# (NS) " + Num(e.Number()) + " " +
        e.Description());
    return false;
  }
}

std::string clsCreateSyncData::GetAltFldNameOnOther() const {
  // The alternative name belongs to one folder, while the job may hold several. It is returned
  // only when the current folder has the same name as that one; otherwise the empty result means
  // that no other name is used.
  if (moAltFld.IsNothing()) return {};
  return moFld.Name() == moAltFld.Name() ? msAltFldName : std::string();
}

// ---------------------------------------------------------------------------
// The timer-driven run

void clsCreateSyncData::Start() {
  // Keeps the job alive until the call returns, because the page's callback or an event run inside
  // may drop the owner's reference.
  const auto self = weak_from_this().lock();
  try {
    miFldPos = 1;
    miItemPos = 1;
    SyncLogEmpty();
    SyncLog(std::string(59, '*'));
    SyncLog("CREATING OF FOLDER SYNCHRONIZATION DATA STARTED");
    SyncLogEmpty();
    if (!g_.goProtProc) Raise(kNoObject, "clsCreateSyncData.Start", "no protocol processor");
    std::string names;
    for (const auto& comp : mcolComps) {
      if (!comp) continue;
      g_.goProtProc->CreateMsg("SYNBEG", "Beginning of sync process", *comp);
      names += comp->Name() + ", ";
    }
    Log("clsCreateSyncData.Start: SYNBEG message sent to computers: " + names);
    // The corrected interval is written back to the settings, so the log line below shows the
    // value that the timer will use.
    if (g_.settings.CreateSyncDataInterval <= 0)
      g_.settings.CreateSyncDataInterval = kDefaultInterval;
    Log("clsCreateSyncData.Start: Interval (msecs) for data creation: " +
        Num(g_.settings.CreateSyncDataInterval));
  } catch (...) {
    Report("clsCreateSyncData.Start");
    // A failed start still goes through SetReady, so the waiting page gets its answer and no timer
    // is started.
    SetReady();
    return;
  }
  ManageSyncDataCreation();
}

void clsCreateSyncData::ManageSyncDataCreation() {
  const auto self = weak_from_this().lock();
  // No timer is started from here, so a tick that finds the job ready is the last one.
  if (mbReady) return;
  try {
    // Reached once the last folder is closed, or at once when no folder was chosen. SYNEND is sent
    // before SetReady, so the partners are told before the page is.
    if (miFldPos > mcolFlds.size()) {
      if (!mbAdvanced) SendSYNENDmsg();
      SetReady();
    } else {
      bool go_on = true;
      // Opening a folder and handling its first item share one tick. A folder of three items takes
      // three ticks for the items and a fourth to close it.
      if (!mbFldStarted) go_on = InitCreateForFolder();
      if (go_on && !mbReady) {
        if (miItemPos <= mcolItems.size()) {
          const ol::Object item = ItemAt(miItemPos);
          if (!item.IsNothing()) {
            CreateNextFile(item);
          } else {
            // CreateNextFile moves the position through ShowProgress. A vanished item never gets
            // there, so the step is made here; without it the walk would stay on this item.
            ++miItemPos;
          }
        } else {
          EndCreateForFolder();
          NextFolder();
        }
      }
    }
  } catch (...) {
    Report("clsCreateSyncData.ManageSyncDataCreation");
    SetReady();
    return;
  }
  // Also when the job has just become ready: the manager releases it on the
  // next tick.
  g_.StartTimer("CreateSyncData",
                g_.settings.CreateSyncDataInterval > 0 ? g_.settings.CreateSyncDataInterval
                                                       : kDefaultInterval,
                Variant(), Variant(), Variant(), Variant());
}

// ---------------------------------------------------------------------------
// The folder start

void clsCreateSyncData::TakeItemList() {
  // Entry IDs are kept instead of positions in the folder, so items added or deleted during the
  // run do not shift the walk. In a contacts folder, contact A, list L and contact B are taken as
  // A, B, L.
  mcolItems.clear();
  // A contacts folder's lists come after its contacts: a partner then finds
  // their members among the contacts it has already applied.
  std::vector<ItemRef> lists;
  for (const ol::mapi::Message& item : moFld.Items()) {
    const bool list = moFld.DefaultItemType() == kCntFld && ItemGeneral::IsDistListItem(item);
    (list ? lists : mcolItems).push_back({item.EntryID()});
  }
  mcolItems.insert(mcolItems.end(), lists.begin(), lists.end());
}

ol::Object clsCreateSyncData::ItemAt(size_t piPosition) {
  const std::string& entry_id = mcolItems[piPosition - 1].entry_id;
  try {
    // Calendar, contacts and task folders have an object-model folder, set in InitCreateForFolder,
    // and their items are opened through Outlook. The other kinds come from the MAPI session. The
    // answer is an empty object when the item cannot be opened.
    if (!moOOMFld.IsNothing())
      return ItemGeneral::OutlookNS(g_).GetItemFromID(entry_id, moFld.StoreID());
    if (!g_.goRDOSession) Raise(kNoObject, "clsCreateSyncData", "no MAPI session");
    return g_.goRDOSession->GetMessageFromID(entry_id, moFld.StoreID());
  } catch (const Error& e) {
    // Deleted meanwhile (by the person, or by a writer): not this run's.
    Log("clsCreateSyncData.ManageSyncDataCreation: item " + Num(static_cast<int64_t>(piPosition)) +
        " of folder " + msFldName + " is gone and is passed over: " + e.Description());
    return {};
  }
}

bool clsCreateSyncData::CountsAsAnnounced(const ol::Object& poItem) {
  // Decides whether an item enters the number announced in SYNFLB. Mails, posts and notes have no
  // private option here, so they count whatever their sensitivity.
  if (ItemGeneral::IsMailOrPost(poItem) || ItemGeneral::IsNoteItem(poItem)) return true;
  const bool is_private = ol::mapi::Message::From(poItem).Sensitivity() == 2;
  bool option = false;
  if (ItemGeneral::IsContactItem(poItem) || ItemGeneral::IsDistListItem(poItem))
    option = g_.settings.SyncPrivateContacts;
  else if (ItemGeneral::IsAppointmentItem(poItem))
    option = g_.settings.SyncPrivateAppointments;
  else if (ItemGeneral::IsTaskItem(poItem))
    option = g_.settings.SyncPrivateTasks;
  else if (ItemGeneral::IsJournalItem(poItem))
    option = g_.settings.SyncPrivateJournal;
  if (is_private && !option) return false;
  // Past appointments count only when the user chose to include them, in line with CreateNextFile,
  // which passes them over otherwise.
  if (ItemGeneral::IsAppointmentItem(poItem))
    return mbPastApps || !Fldmon()->IsPastAppointment(poItem);
  return true;
}

bool clsCreateSyncData::InitCreateForFolder() {
  // Passed to the error report to show which part of the folder start failed.
  int16_t step = 0;
  try {
    const auto fldmon = Fldmon();
    moFld = mcolFlds[miFldPos - 1];
    const int32_t type = moFld.DefaultItemType();
    moOOMFld = ol::MAPIFolder();
    // Only these three kinds get an object-model folder. ItemAt chooses its way of opening items
    // by whether this one is set, so it is cleared first to drop the previous folder's.
    if (type == kAppFld || type == kCntFld || type == kTaskFld) moOOMFld = fldmon->GetOOMfld(moFld);
    msFldName = Trim(RemoveSyncSuffix(moFld.Name()));

    // A new folder ID requires that the old sync is really gone. The folder is asked again after
    // the stop, and if it is still synced the job ends instead of sending the frame under the old
    // ID.
    if (mbNewFldID) {
      SyncLog("RESYNC: new fldID will be created. Current foldersync is stopped");
      // The wizard's entry asked the option password before this job began.
      fldmon->StopFldSync(moFld, true, true);
      // The person chose a new ID: the frame never goes under the old one.
      if (fldmon->IsSynced(moFld))
        Raise(err::kInvalidCall, "clsCreateSyncData.InitCreateForFolder",
              "the folder's sync could not be stopped for its new folder ID");
      mbAlreadySynced = false;
    } else {
      mbAlreadySynced = fldmon->IsSynced(moFld);
    }

    if (!mbAdvanced) {
      ShowLabel(Text(126, os::text::Upper(msFldName)));
    } else if (mbAlreadySynced) {
      ShowLabel(Text(986, os::text::Upper(msFldName)));
      if (forms::ProgressBar* bar = ProgBarNow()) bar->Visible(false);
    } else {
      ShowLabel(Text(985, os::text::Upper(msFldName)));
    }

    msAltName = GetAltFldNameOnOther();
    g_.gbHasSyncFlds = true;
    // Remembered for the whole job: SetReady uses it to decide whether the calendar folder needs
    // its closing call.
    if (type == kCntFld) mbContactsFldSeen = true;

    moFldWrap = fldmon->GetFldWrapperForSyncing(moFld);
    if (!moFldWrap)
      Raise(kNoObject, "clsCreateSyncData.InitCreateForFolder", "the folder cannot be wrapped");
    msFldID = moFldWrap->GetFldIDforSyncing();
    // Keeps the stored alternative name in step with this run. A name left from an earlier sync is
    // removed when none applies now.
    if (!msAltName.empty())
      moFldWrap->AltFldNameOnOther(msAltName);
    else if (!moFldWrap->AltFldNameOnOther().empty())
      moFldWrap->DelAltFldName();

    std::string names, ro_lines, chosen, ids;
    // Builds several texts in one pass. For PC1 with write access and PC2 read-only, chosen
    // becomes PC1#*rw#$PC2#*RO, names becomes PC1; PC2 READ-ONLY, and ids joins the two IDs with a
    // semicolon.
    for (size_t i = 1; i <= mcolComps.size(); ++i) {
      const auto& comp = mcolComps[i - 1];
      if (!comp) continue;
      const bool ro = IsReadOnlyOnOther(i);
      names += (names.empty() ? "" : "; ") + comp->Name() + (ro ? " READ-ONLY" : "");
      if (ro) ro_lines += "folder will be ReadOnly on computer " + comp->Name() + kLineEnd;
      chosen += (chosen.empty() ? "" : "#$") + comp->Name() + "#*" + (ro ? "RO" : "rw");
      ids += (ids.empty() ? "" : ";") + comp->ID();
    }

    msFldPathAndType = fldmon->CreateFolderPathAndType(moFld, true) + "#*" + msFldID;

    const std::string start = std::string("START PREPARING ITEMS FOR ") +
                              (mbAlreadySynced ? "RE-" : "") + "SYNCING: FOLDER " + msFldName +
                              (msAltName.empty() ? "" : " AS " + msAltName) + " ID: " + msFldID +
                              " WITH COMPUTERS: " + names;
    Log("clsCreateSyncData.InitCreateForFolder: " + start);
    SyncLog(start);
    if (!ro_lines.empty())
      Log("clsCreateSyncData.InitCreateForFolder: Read Only computers: " + ro_lines);
    step = 1;
    msResAll += start + kLineEnd + ro_lines + kLineEnd;

    // The items as they are now, walked by this list: an item added
    // meanwhile reaches the partners through the change detection.
    TakeItemList();
    // Counted from the list just taken, so that the announced number and the later walk rest on
    // the same items.
    int32_t announced = 0;
    if (!g_.goRDOSession)
      Raise(kNoObject, "clsCreateSyncData.InitCreateForFolder", "no MAPI session");
    // In advanced mode an already synced folder has its items left alone, so opening each one for
    // a count would be wasted work.
    if (!(mbAdvanced && mbAlreadySynced)) {
      for (const ItemRef& ref : mcolItems) {
        step = 11;
        try {
          const ol::mapi::Message item =
              g_.goRDOSession->GetMessageFromID(ref.entry_id, moFld.StoreID());
          if (CountsAsAnnounced(item)) ++announced;
        } catch (const Error& e) {
          // A missing object, such as the folder monitor, would fail for every item, so it ends
          // the folder start. Other errors only leave this one item out of the count.
          if (e.Number() == kNoObject) throw;
          // Gone since the list was taken: it is passed over in the walk too.
        }
      }
    }
    step = 2;

    mcolFirstMsgFiles.clear();
    // This last field of the record tells the partner whether to empty its folder first: RD for
    // yes, a dash for no.
    std::string empty_first = "-";
    if (mbResyncDelete) {
      empty_first = "RD";
      Log("clsCreateSyncData.InitCreateForFolder: folder will be emptied first on target "
          "computers");
      SyncLog("RESYNC: folder will be emptied first on target computers");
    }
    std::string partners = chosen;
    // Adds the computers the folder is synced with besides those chosen now. The chosen IDs are
    // passed along for that purpose, since those computers already stand in the text.
    const std::string others = fldmon->CreateOtherSyncCompsStr(moFld, ids);
    if (!others.empty()) partners += "#$" + others;
    step = 3;

    // The folder's own name is sent only when the partner uses another one; a dash means that the
    // name in the path applies.
    const std::string own_name = msAltName.empty() ? "-" : msFldName;
    const std::string count_field = mbAdvanced ? "ASM" : Num(announced);
    const std::string now = os::date::FormatFixed(g_.machine().clock().Now());
    if (!g_.goProtProc)
      Raise(kNoObject, "clsCreateSyncData.InitCreateForFolder", "no protocol processor");
    std::string record;
    for (size_t i = 1; i <= mcolComps.size(); ++i) {
      step = 4;
      const auto& comp = mcolComps[i - 1];
      if (!comp) continue;
      step = 5;
      const bool ro = IsReadOnlyOnOther(i);
      step = 6;
      // Only the access field differs between partners. With twelve announced items, past
      // appointments left out and one partner PC1, the part after the folder ID reads
      // #%rw#%-#%12#$False#%PC1#*rw, followed by the time and the emptying field. In advanced mode
      // ASM takes the place of the number.
      record = msFldPathAndType + "#%" + (ro ? "RO" : "rw") + "#%" + own_name + "#%" + count_field +
               "#$" + Flag(mbPastApps) + "#%" + partners + "#%" + now + "#%" + empty_first;
      const std::string path = g_.goProtProc->CreateMsg("SYNFLB", record, *comp);
      step = 7;
      // These paths are where DelSyncData starts when the user cancels, so only files that were
      // really written are kept.
      if (!path.empty()) mcolFirstMsgFiles.push_back(path);
    }
    step = 8;

    const int32_t count = moFld.Items().Count();
    // A bar that starts at 1 cannot end at 1: a folder of one item keeps
    // the bar's range rather than failing.
    if (forms::ProgressBar* bar = ProgBarNow(); bar && count > bar->Min()) bar->Max(count);
    if (!mbAdvanced && !g_.gbLocalModeLAN && ItemGeneral::UsesCalendarMetaData(g_, moFld) &&
        g_.goAppProc)
      g_.goAppProc->InitSyncDelMetaData(msFldID);
    // Set when every partner has been addressed. Until then the folder does not count as started,
    // and an exception on the way ends the whole job, not just this folder.
    mbFldStarted = true;
    Log("clsCreateSyncData.InitCreateForFolder: SYNFLB msg send: " + record);
    return true;
  } catch (...) {
    Report("clsCreateSyncData.InitCreateForFolder", step);
    mbErrOccured = true;
    SetReady();
    return false;
  }
}

// ---------------------------------------------------------------------------
// One item

void clsCreateSyncData::MarkItem(const ol::Object& poItem) {
  // Both properties are set first and stored with one Save. A failure is only logged: the item
  // keeps its place in the counts and the walk goes on.
  try {
    const auto fldmon = Fldmon();
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    fldmon->SetNamedPropUnsaved(item, "kxFldID", Variant(msFldID), 0);
    fldmon->SetToviLMT(item);
    item.Save();
  } catch (const Error& e) {
    Log("clsCreateSyncData.CreateNextFile: unable to save IDs for synced item. error# " +
        Num(e.Number()) + " " + e.Description());
  }
}

bool clsCreateSyncData::RunWriter(const std::function<void(std::string* psFailure)>& pWrite) {
  std::string failure;
  try {
    pWrite(&failure);
    // On true the caller still has to count the item and finish the step. On false everything is
    // done, including ShowProgress, so the caller must return at once; going on would move the
    // position twice and skip an item.
    return true;
  } catch (const Error& e) {
    // Other errors pass on to the catch in CreateNextFile, which records them with the item's
    // subject.
    if (e.Number() != kWriterFailed) throw;
    msResAll += failure + kLineEnd;
    ++miFailures;
    mbErrOccured = true;
    ShowProgress();
    return false;
  }
}

// Picks the branch by folder type together with item kind, so a contact lying in a mail folder
// counts as other. Whichever branch is taken, ShowProgress runs once for the item, and the walk
// depends on that.
void clsCreateSyncData::CreateNextFile(const ol::Object& poItem) {
  const int32_t type = moFld.DefaultItemType();
  std::string item_text;
  try {
    const auto fldmon = Fldmon();
    // Read before anything else can fail, so the error texts below can name the item.
    item_text = ol::mapi::Message::From(poItem).Subject();
    const bool is_app = ItemGeneral::IsAppointmentItem(poItem);
    const bool is_task = ItemGeneral::IsTaskItem(poItem);
    // Stays true for items that still need their folder ID saved here. The branches below clear it
    // when a writer has already marked the item or when the item was deleted.
    bool mark = true;
    if ((type == kAppFld || type == kTaskFld) && (is_app || is_task)) {
      if (!g_.goAppProc) Raise(kNoObject, "clsCreateSyncData", "no appointment processor");
      const bool option =
          is_app ? g_.settings.SyncPrivateAppointments : g_.settings.SyncPrivateTasks;
      const bool is_private = ol::mapi::Message::From(poItem).Sensitivity() == 2 && !option;
      // Privacy is tested before age, so a private appointment in the past counts as private only.
      // It gets the same marking as a past one, because it too stays on this computer.
      if (is_private) {
        ++miPrivate;
        g_.goAppProc->MarkPastApp(poItem, msFldID);
      } else if (is_app && !mbPastApps && fldmon->IsPastAppointment(poItem)) {
        ++miPast;
        ++miTaken;
        g_.goAppProc->MarkPastApp(poItem, msFldID);
        Log("clsCreateSyncData.CreateNextFile: app " + item_text +
            " occcurs in the PAST and is not synced. ID is set to '--'");
      } else if (is_task && poItem.live() && ol::Item::From(poItem).Get("Complete").ToBool() &&
                 ol::Item::From(poItem).Get("IsRecurring").ToBool()) {
        // Into Deleted Items, not for good: the person's task is not lost.
        Log("clsCreateSyncData.CreateNextFile: completed recurring task " + item_text +
            " will be deleted!");
        fldmon->DeleteItem(ol::mapi::Message::From(poItem), false);
        // The item has just been deleted, so nothing may be saved to it any more.
        mark = false;
      } else if (mbAdvanced) {
        // The ID joins the computer's name and a running number, as in PC1_17, which keeps IDs
        // from different computers apart. Nothing is sent for the item in this mode.
        const std::string id = g_.computerName + "_" + fldmon->GetNextID("LastAppointmentID");
        fldmon->SetItemID(ol::mapi::Message::From(poItem), id);
        g_.goAppProc->SetPropsInNamedProps(poItem, is_task);
        ++miTaken;
      } else {
        clsAppointment app(g_);
        app.AppItem(poItem, moFld);
        app.StopSharingWithAll(true);
        app.EventSource(clsAppointment::kSyncData);
        if (!RunWriter([&](std::string* failure) { app.CreateAppMsgData(mcolComps, failure); }))
          return;
        mark = false;  // the writer marked it
        // The writer can find that the appointment is gone. Such an item is not counted, so the
        // number in SYNFLE covers only items that still exist.
        if (app.IsDeleted())
          Log("clsCreateSyncData.CreateNextFile: item is deleted during creation of sync data!");
        else
          ++miTaken;
      }
    } else if (type == kCntFld && ItemGeneral::IsContactItem(poItem)) {
      if (ol::mapi::Message::From(poItem).Sensitivity() == 2 && !g_.settings.SyncPrivateContacts) {
        ++miPrivate;
      } else if (mbAdvanced) {
        if (!g_.goCntProc) Raise(kNoObject, "clsCreateSyncData", "no contact processor");
        fldmon->SetItemID(ol::mapi::Message::From(poItem), g_.goCntProc->CreateNextContactID());
        g_.goCntProc->SetPropsInNamedProps(poItem);
        ++miTaken;
      } else {
        clsContact cnt(g_);
        cnt.CntItem(poItem, moFld);
        cnt.EventSource(clsContact::kSyncData);
        std::string failure;
        try {
          cnt.CreateContactMsgData(mcolComps, &failure);
        } catch (const Error& e) {
          // Does for contacts what RunWriter does for the other kinds. The return is needed
          // because ShowProgress has already moved the position on.
          if (e.Number() == kWriterFailed) {
            msResAll += failure + kLineEnd;
            ++miFailures;
            mbErrOccured = true;
            ShowProgress();
            return;
          }
          throw;
        }
        mark = false;  // the writer marked it
        if (cnt.IsDeleted())
          Log("clsCreateSyncData.CreateNextFile: item is deleted during creation of sync data!");
        else
          ++miTaken;
      }
    } else if (type == kCntFld && ItemGeneral::IsDistListItem(poItem)) {
      if (ol::mapi::Message::From(poItem).Sensitivity() == 2 && !g_.settings.SyncPrivateContacts) {
        ++miPrivate;
      } else if (mbAdvanced) {
        if (!g_.goCntProc) Raise(kNoObject, "clsCreateSyncData", "no contact processor");
        if (!g_.goDLProc) Raise(kNoObject, "clsCreateSyncData", "no distribution-list processor");
        // Lists take their IDs from the same sequence as contacts, so the two cannot receive the
        // same ID within one folder.
        fldmon->SetItemID(ol::mapi::Message::From(poItem), g_.goCntProc->CreateNextContactID());
        g_.goDLProc->SetPropsInNamedProps(poItem);
        ++miTaken;
      } else {
        clsDistlist dl(g_);
        dl.SetDL(poItem, moFld);
        dl.EventSource(clsDistlist::kSyncData);
        if (!RunWriter([&](std::string* failure) { dl.CreateDLMsgData(mcolComps, failure); }))
          return;
        mark = false;  // the writer marked it
        ++miTaken;
      }
    } else if (type == kNoteFld && ItemGeneral::IsNoteItem(poItem)) {
      if (mbAdvanced) {
        // A note has no mirrors: its ID is all it needs.
        const std::string id = g_.computerName + "_" + fldmon->GetNextID("LastAppointmentID");
        fldmon->SetItemID(ol::mapi::Message::From(poItem), id);
        ++miTaken;
      } else {
        clsNote note(g_);
        note.SetNoteItem(poItem, moFld);
        if (!RunWriter([&](std::string* failure) {
              note.CreateMsgData(mcolComps, clsNote::kSyncData, failure);
            }))
          return;
        mark = false;  // the writer marked it
        ++miTaken;
      }
    } else if (type == kMailFld && ItemGeneral::IsMailOrPost(poItem)) {
      if (mbAdvanced) {
        const std::string id = g_.computerName + "_" + fldmon->GetNextID("LastEmailID");
        fldmon->SetItemID(ol::mapi::Message::From(poItem), id);
        if (!g_.goMailProc) Raise(kNoObject, "clsCreateSyncData", "no mail processor");
        g_.goMailProc->SetPropsInNamedProps(poItem);
        ++miTaken;
      } else {
        clsMail mail(g_);
        mail.SetMailItem(poItem, moFld);
        // The failure text is filled by the writer through the pointer, and RunWriter reads it
        // only when the writer fails with its own error number.
        if (!RunWriter([&](std::string* failure) {
              mail.CreateMsgData(mcolComps, clsMail::kSyncData, failure);
            }))
          return;
        mark = false;  // the writer marked it
        ++miTaken;
      }
    } else if (type == kJournalFld && !g_.settings.SyncPrivateJournal &&
               ol::mapi::Message::From(poItem).Sensitivity() == 2) {
      // A journal folder's private items stay here, whatever their kind.
      ++miPrivate;
    } else if (type == kJournalFld && ItemGeneral::IsJournalItem(poItem)) {
      if (mbAdvanced) {
        const std::string id = g_.computerName + "_" + fldmon->GetNextID("LastAppointmentID");
        fldmon->SetItemID(ol::mapi::Message::From(poItem), id);
        if (!g_.goJournalProc) Raise(kNoObject, "clsCreateSyncData", "no journal processor");
        g_.goJournalProc->SetPropsInNamedProps(poItem);
        ++miTaken;
      } else {
        clsJournal entry(g_);
        entry.SetJournalItem(poItem, moFld);
        if (!RunWriter([&](std::string* failure) {
              entry.CreateMsgData(mcolComps, clsJournal::kSyncData, failure);
            }))
          return;
        mark = false;  // the writer marked it
        ++miTaken;
      }
    } else {
      // Covers items that do not fit their folder. They are named in the results, not sent, and
      // still get the folder ID through MarkItem.
      ++miOther;
      const std::string line = "Item with typename " + poItem.TypeName() + " skipped";
      SyncLog(line);
      msResAll += line + kLineEnd;
    }
    // Handling the item may have let a cancel through; once the job is ready, nothing more is
    // written to the items.
    if (mark && !mbReady) MarkItem(poItem);
  } catch (const Error& e) {
    Log("clsCreateSyncData.CreateNextFile: error# not shown " + Num(e.Number()) + " for item " +
        item_text + " " + e.Description());
    SyncLog("clsCreateSyncData.CreateNextFile: error# not shown " + Num(e.Number()) + " for item " +
            item_text + " " + e.Description());
    msResAll +=
        "error " + Num(e.Number()) + " while creating sync data for item " + item_text + kLineEnd;
    // One bad item does not stop the folder. It raises the failure count, and mbErrOccured later
    // tells the page that the job had errors.
    ++miFailures;
    mbErrOccured = true;
  }
  ShowProgress();
}

void clsCreateSyncData::ShowProgress() {
  if (forms::ProgressBar* bar = ProgBarNow()) {
    try {
      // The bar's maximum was set from the folder's count at the start, or left as it was for a
      // very small folder, so a position beyond it is not shown.
      if (static_cast<double>(miItemPos) <= bar->Max()) bar->Value(static_cast<double>(miItemPos));
    } catch (const Error&) {
      // A bar the page reshaped meanwhile shows nothing.
    }
  }
  // The page's cancel, other timers and the host's events may run here.
  LetMessagesRun();
  // Moved only after the events have run, so a handler still sees the position of the item just
  // handled. CreateAdvanced sets the position itself in each round and is not affected.
  ++miItemPos;
}

// ---------------------------------------------------------------------------
// The folder end

void clsCreateSyncData::EndCreateForFolder() {
  // Ends with the number of items taken, or ASM in advanced mode. For contacts folders on Outlook
  // later than 2000 a further field tells whether the folder is shown as an address book, so
  // twelve contacts give #%12#%AB, or a dash in place of AB.
  const std::string end_record = msFldPathAndType + "#%" +
                                 (mbAdvanced ? std::string("ASM") : Num(miTaken)) +
                                 [&]() -> std::string {
    if (g_.outlookYear <= 2000 || moFld.DefaultItemType() != kCntFld) return "";
    // A folder that cannot answer is treated as shown.
    bool shown = true;
    try {
      shown = moFld.ShowAsOutlookAB();
    } catch (const Error&) {
    }
    return std::string("#%") + (shown ? "AB" : "-");
  }();
  std::string names;
  // Each partner is handled in two separate steps with their own catch, so a failure in one step
  // or for one partner does not keep the rest from being told that the folder is complete.
  for (size_t i = 1; i <= mcolComps.size(); ++i) {
    const auto& comp = mcolComps[i - 1];
    if (!comp) continue;
    const bool ro = IsReadOnlyOnOther(i);
    try {
      moFldWrap->StartSyncingInitOnThis(*comp, ro);
    } catch (...) {
      Report("clsCreateSyncData.EndCreateForFolder", 5);
    }
    try {
      if (!g_.goProtProc) Raise(kNoObject, "clsCreateSyncData", "no protocol processor");
      // SYNFLE comes before the marker, so the marker appears only when the folder's last message
      // has been written.
      g_.goProtProc->CreateMsg("SYNFLE", end_record, *comp);
      g_.goProtProc->CreateAllFilesCreatedMsg(*comp, msFldID, false);
    } catch (...) {
      Report("clsCreateSyncData.EndCreateForFolder", 7);
    }
    names += comp->Name() + ", ";
  }
  Log("clsCreateSyncData.EndCreateForFolder: FOLDER " + msFldName +
      " SYNCHRONIZED WITH COMPUTERS: " + names);

  // Counted afresh for the summary, so it can differ from the length of the list that was walked.
  // It shows 0 when the folder can no longer be read.
  int32_t total = 0;
  try {
    total = moFld.Items().Count();
  } catch (const Error&) {
  }
  std::string summary =
      std::string("SUMMARY:") + kLineEnd + "Total number of items in folder: " + Num(total) +
      kLineEnd + (mbAdvanced ? "Number of processed items = " : "Number of datafiles created = ") +
      Num(miTaken) + "; " + kLineEnd;
  if (!mbAdvanced)
    summary += (miFailures == 0 ? std::string("NO") : Num(miFailures)) +
               " data creation failures! " + kLineEnd;
  if (miPast > 0) summary += "Number of past appointments skipped: " + Num(miPast) + kLineEnd;
  summary += "Number of items skipped because marked as private: " + Num(miPrivate) + kLineEnd +
             "Number of (other) items skipped: " + Num(miOther);
  std::string ready;
  if (mbAdvanced && mbAlreadySynced)
    ready = "FOLDER IS ALREADY SYNCED, NO NEW ID'S CREATED";
  else if (mbAdvanced)
    ready = "READY ASSIGNING TOVIMER ID'S TO ITEMS IN FOLDER " + msFldName;
  else
    ready = "READY CREATING DATA FOR ITEMS IN FOLDER " + moFld.Name();
  SyncLog(summary);
  SyncLog(ready);
  SyncLogEmpty();
  msResAll += summary + kLineEnd + ready + kLineEnd + kLineEnd;

  try {
    // This step and the two after it each catch their own errors: the partners already have the
    // complete folder, so a failure here is reported without undoing it or stopping the job.
    Fldmon()->SendSyncCompsMsgs(moFld, true);
  } catch (...) {
    Report("clsCreateSyncData.EndCreateForFolder", 11);
  }
  try {
    moFldWrap->SetHiddenMsgValue("TovimerInspTime",
                                 os::date::FormatFixed(g_.machine().clock().Now()), false);
  } catch (...) {
    Report("clsCreateSyncData.EndCreateForFolder", 12);
  }
  try {
    // Applies to contacts folders of the normal run when the calendar is synced as well. SetReady
    // makes the matching call with false at the end of the job.
    if (!mbAdvanced && moFld.DefaultItemType() == kCntFld && !g_.goCalendarFld.IsNothing() &&
        Fldmon()->IsSynced(g_.goCalendarFld))
      Fldmon()->SetFldToBeMonitored(g_.goCalendarFld, true, false);
  } catch (...) {
    Report("clsCreateSyncData.EndCreateForFolder", 13);
  }
}

void clsCreateSyncData::NextFolder() {
  // Clears what belongs to one folder, including the paths of its SYNFLB files, so a later cancel
  // removes only the files of the folder then in progress. The result text and the error flag stay
  // for the whole job.
  moFld = ol::mapi::Folder();
  moOOMFld = ol::MAPIFolder();
  moFldWrap.reset();
  ++miFldPos;
  mbFldStarted = false;
  miItemPos = 1;
  mcolItems.clear();
  mcolFirstMsgFiles.clear();
  miTaken = miPast = miPrivate = miOther = miFailures = 0;
}

// ---------------------------------------------------------------------------
// The end of the job

void clsCreateSyncData::SetReady() {
  // Set first, so that a tick or a cancel arriving while the page is being told returns at once.
  mbReady = true;
  if (mbCanceled) {
    Log("clsCreateSyncData.SetReady: Sync DATA creation has been cancelled");
  } else {
    Log(mbAdvanced ? "clsCreateSyncData.SetReady: READY CREATING TOVIMER ID'S FOR SYNCHRONIZATION"
                   : "clsCreateSyncData.SetReady: READY CREATING Sync DATA");
    // The separate flag tells a job that never had a page from one whose page has gone. After a
    // cancel the page is not called, as this part runs only for a job that ended by itself.
    if (mbHasCallback) {
      try {
        const std::shared_ptr<SyncDataCallback> page = moCallback.lock();
        if (!page) Raise(kPageGone, "clsCreateSyncData.SetReady", "the page is gone");
        page->SyncReady(mbErrOccured, msResAll);
      } catch (const Error& e) {
        if (e.Number() == kPageGone)
          Log("clsCreateSyncData.SetReady: error# (NS) 398 the wizard page is gone; nothing is "
              "shown");
        else
          Report("clsCreateSyncData.SetReady");
      } catch (...) {
        Report("clsCreateSyncData.SetReady");
      }
    }
  }
  // Dropped after use, so a second call of this method cannot report to the page again.
  moCallback.reset();
  mbHasCallback = false;
  try {
    if (mbContactsFldSeen && !g_.goCalendarFld.IsNothing() && g_.gofldmon &&
        g_.gofldmon->IsSynced(g_.goCalendarFld))
      g_.gofldmon->SetFldToBeMonitored(g_.goCalendarFld, false, false);
  } catch (...) {
    Report("clsCreateSyncData.SetReady");
  }
}

void clsCreateSyncData::SendSYNENDmsg() {
  // Errors stop here, so the tick that calls this still reaches SetReady.
  try {
    if (!g_.goProtProc)
      Raise(kNoObject, "clsCreateSyncData.SendSYNENDmsg", "no protocol processor");
    for (const auto& comp : mcolComps)
      if (comp) g_.goProtProc->CreateMsg("SYNEND", "End of syncing process", *comp);
    SyncLogEmpty();
    SyncLog("READY WITH CREATING OF FOLDER SYNCHRONIZATION DATA");
  } catch (...) {
    Report("clsCreateSyncData.SendSYNENDmsg");
  }
}

// ---------------------------------------------------------------------------
// Advanced mode, cancel and clean-up

void clsCreateSyncData::CreateAdvanced() {
  const auto self = weak_from_this().lock();
  // Switches the shared steps to assigning IDs and must be set before the first folder is opened.
  // This run uses no timer and sends neither SYNBEG nor SYNEND.
  mbAdvanced = true;
  SyncLogEmpty();
  SyncLog("** CREATING OF FOLDER SYNCHRONIZATION DATA STARTED in ADVANCED MODE **");
  SyncLogEmpty();
  const size_t folders = mcolFlds.size();
  for (size_t i = 1; i <= folders && !mbReady; ++i) {
    try {
      miFldPos = i;
      if (!InitCreateForFolder()) {
        if (mbReady) return;
        continue;  // refused; NextFolder ran
      }
      // A folder that is already synced keeps its items' IDs; it only gets its opening and closing
      // messages for the chosen computers.
      if (!mbAlreadySynced) {
        // Walks from the last item to the first. The unsigned position is tested before each
        // round, so it stops at 0, and an empty folder does no round.
        for (size_t pos = mcolItems.size(); pos >= 1; --pos) {
          miItemPos = pos;
          const ol::Object item = ItemAt(pos);
          if (!item.IsNothing()) CreateNextFile(item);
          // The cancel ran inside ShowProgress and has already cleaned up and called SetReady.
          // Returning here keeps SYNFLE and the marker from being sent for a folder the user gave
          // up.
          if (mbCanceled) {
            Log("clsCreateSyncData.CreateAdvanced: creating of Sync data canceled by the user");
            return;
          }
        }
      }
      EndCreateForFolder();
      NextFolder();
    } catch (...) {
      Report("clsCreateSyncData.CreateAdvanced");
    }
  }
  if (!mbReady) SetReady();
}

void clsCreateSyncData::UserCanceledSyncing() {
  const auto self = weak_from_this().lock();
  if (mbReady) return;
  // Set before SetReady, which then logs a cancel instead of a normal end and leaves the page
  // alone.
  mbCanceled = true;
  // The files go before the sync is stopped on this computer, while the list of first files still
  // describes the current folder.
  DelSyncData();
  // Between two folders moFld is empty: the finished folders stay synced and there is none in
  // progress to stop.
  if (!moFld.IsNothing() && !mcolComps.empty()) {
    const std::string line =
        "clsCreateSyncData.UserCanceledSyncing: USER CANCELED SYNCHRONIZATION PROCESS FOR FOLDER " +
        moFld.Name();
    Log(line);
    SyncLog(line);
    SyncLogEmpty();
    if (g_.gofldmon)
      for (const auto& comp : mcolComps)
        if (comp) g_.gofldmon->SyncFldStopOnThisComp(moFld, comp.get());
  }
  SetReady();
}

void clsCreateSyncData::DelSyncData() {
  auto& files = g_.machine().files();
  for (const std::string& first : mcolFirstMsgFiles) {
    try {
      if (first.size() < 10) continue;
      const std::string folder = first.substr(0, first.size() - 10);
      // The last ten characters are the file name, such as 000123.txt, which gives the number 123
      // and the folder in front of it. The loop then tries 000124.txt and so on, and ends at the
      // first number without a file.
      int64_t number = std::stoll(first.substr(first.size() - 10, 6));
      std::string path = first;
      while (files.FileExists(path)) {
        std::string line;
        // The stream is closed when this block ends, before the file is deleted; Windows may
        // refuse to delete a file that is still open.
        try {
          std::ifstream in(files.Resolve(path));
          std::getline(in, line);
        } catch (const Error&) {
        }
        // Only the frame's own files: a message written meanwhile stays.
        if (IsOwnFrameFile(line)) {
          // One message can consist of up to three files with the same number, so each ending is
          // tried. A file that cannot be deleted is left and the others still go.
          for (const char* ext : {"txt", "msg", "rtf"}) {
            const std::string companion = path.substr(0, path.size() - 3) + ext;
            try {
              if (files.FileExists(companion)) files.Kill(companion);
            } catch (const Error&) {
            }
          }
        }
        // Counts on even when the file was kept, so a message of another type in between does not
        // stop the clean-up of those behind it.
        ++number;
        path = folder + SyncSixDigits(number) + ".txt";
      }
    } catch (...) {
      // The clean-up goes on with the next computer.
    }
  }
  Log("clsCreateSyncData.DelSyncData: User canceled synchronization process");
  SyncLog("User canceled synchronization process");
}

}  // namespace tov

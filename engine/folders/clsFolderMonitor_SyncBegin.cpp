// A partner's sync data begin here: SYNBEG opens its run, SYNFLB finds or
// makes the folder that receives one folder's data, marks it synced with the
// sender and the computers it names, and prepares the items already in it
// for the import that follows (IDs cleared, past appointments set aside, a
// read-only copy emptied, a resync with delete moved to a backup folder).
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr const char* kP = "clsFolderMonitor.pmsgSyncFldBegin: ";
constexpr const char* kProc = "clsFoldermonitor.pmsgSyncFldBegin";
// Raised for a header with missing parts; the handler at the end looks for it to add its advice.
constexpr int32_t kInvalidHeader = 9;
constexpr int32_t kYes = 14, kSuppressed = 0;
constexpr int32_t kCalendarFld = 1;


}  // namespace

// Clears the error and cancel flags so that those of an earlier run do not carry over into this
// one. The sync log is optional.
void clsFolderMonitor::pmsgSyncBegin(clsComputer& poComp) {
  g_.gbSyncError = false;
  g_.gbSyncImportCanceled = false;
  if (g_.syncLog) {
    g_.syncLog->WriteEmptyLine();
    g_.syncLog->WriteToLog("START OF IMPORTING SYNCHRONIZED ITEMS FROM COMPUTER " + poComp.Name());
  }
}

// Fields are split at "#%": the folder path with its ID after "#*", "RO" for read-only, the
// alternative name or "-", the count with its flag, the other computers, and at index 6 an
// optional "RD". The result goes out through globals: goSyncFld is the receiving folder, and
// gbSkipFldSyncData set to true means that its data must not be imported.
void clsFolderMonitor::pmsgSyncFldBegin(const std::string& psMsgData, clsComputer& poComp) {
  const auto sync_log = [&](const std::string& line) {
    if (g_.syncLog) g_.syncLog->WriteToLog(line);
  };
  // Raises when the texts are missing, so that the step ends in the error handler instead of
  // showing an empty box.
  const auto text = [&](int16_t nr, const std::string& v1 = "", const std::string& v2 = "") {
    if (!g_.lang) Raise(kNoObject, kProc, "the language texts are not there");
    return g_.lang->GetStr(nr, v1, v2);
  };
  // Declared outside the try so that the catch can report how far the work got. Keep the numbers
  // in step with the code: step 3 is tested there.
  int16_t step = 1;
  try {
    Log(std::string(kP) + "Start from msg: " + psMsgData);

    // The fields; each missing one is noted, and any makes the header bad.
    step = 2;
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    bool missing = false;
    // Gives an empty text and carries on, so the log names each missing field before step 3 raises
    // once for all of them.
    const auto field = [&](size_t i, const char* note) -> std::string {
      if (i < fields.size()) return fields[i];
      Log(std::string(kP) + note);
      missing = true;
      return {};
    };
    const std::string path = field(0, "err#9: arrMsg(0) = folderpath");
    const std::string ro_field = field(1, "err#9: arrMsg(1) = ind RO");
    const std::string alt_field = field(2, "err#9: arrMsg(2) = altname");
    const std::string count_field = field(3, "err#9: arrMsg(3) = nritems");
    std::string fld_id;
    // A path ending in "1#*AB12" gives the ID AB12. With nothing after "#*" the header still
    // counts as complete, and the empty ID is caught at step 5 with its own message.
    if (!path.empty()) {
      const std::vector<std::string> info = kxSplit(g_, path, "#*");
      if (info.size() >= 2) fld_id = info[1];
    }
    if (path.empty() || path.find("#*") == std::string::npos) {
      Log(std::string(kP) + "err#9: arrFldInfo(1)");
      missing = true;
    }
    const std::string other_comps = field(4, "err#9: arrMsg(4) = sCompsToSyncWith");
    const bool read_only = ro_field == "RO";
    if (read_only)
      Log(std::string(kP) +
          "folder is READ-ONLY so all items will be deleted prior to import of sync data");
    // The count always travels with the past-appointments flag after "#$".
    bool advanced = false;
    int32_t announced = 0;
    const size_t flag_at = count_field.find("#$");
    if (flag_at == std::string::npos) {
      if (!missing) Log(std::string(kP) + "err#9: arrMsg(3) = nritems without #$");
      missing = true;
    } else {
      // "12#$True" announces 12 items and includes past appointments. "ASM#$False" selects the
      // advanced mode, which marks the folder but leaves its items alone. A count that is not a
      // number becomes 0.
      const std::string count = count_field.substr(0, flag_at);
      advanced = count == "ASM";
      if (!advanced) announced = ParseWholeNumber(Trim(count)).value_or(0);
      g_.gbSyncPastApps = count_field.substr(flag_at + 2) == "True";
    }
    // Read without the field helper because it may be absent: a shorter header is still valid.
    const bool resync_delete = fields.size() > 6 && fields[6] == "RD";
    step = 3;
    if (missing) Raise(kInvalidHeader, kProc, "Invalid Tovimer header");

    step = 4;
    // Cleared only once the header is accepted. Each early return below sets it again, as does the
    // catch, so it stays false only when the folder is ready.
    g_.gbSkipFldSyncData = false;

    step = 5;
    if (fld_id.empty() || fld_id == "--") {
      Log(std::string(kP) + "folder ID is not valid. Processing ended. " + psMsgData);
      g_.ShowMsgBox(text(466, GetFldnameFromFldpath(path)), "FldIDinvalid", true);
      g_.gbSkipFldSyncData = true;
      return;
    }
    // A folder synced here with others is not the sender's to refill.
    if (const ol::mapi::Folder known = GetFldByID(fld_id);
        !known.IsNothing() && IsSynced(known) && !IsSyncedWithComp(known, poComp)) {
      Log(std::string(kP) + "folder " + known.Name() + " is synced, but not with computer " +
          poComp.Name() + "; sync data not imported");
      g_.gbSkipFldSyncData = true;
      return;
    }

    step = 6;
    const size_t id_at = path.find("#*");
    // The character just before "#*" is the item type, so "Agenda1#*AB12" gives 1. Only one digit
    // is read; anything else gives -1, which skips the monitoring question.
    const int32_t type =
        id_at >= 1 && path[id_at - 1] >= '0' && path[id_at - 1] <= '9' ? path[id_at - 1] - '0' : -1;
    if (type >= 0 && type <= 5 && !IsFldItemTypeMon2(type)) {
      const int32_t answer = g_.ShowYesNoMsgBox(
          text(797, GetFldnameFromFldpath(path), poComp.Name()) + "\r\n\r\n" + text(818), "", false,
          kMsgNo);
      // Only a yes, or a box the person suppressed, goes on.
      if (answer != kYes && answer != kSuppressed) {
        Log(std::string(kP) + "item type " + Num(type) +
            " is not monitored and is not switched on; sync data not imported");
        g_.gbSkipFldSyncData = true;
        return;
      }
      EnableItemtypeMonitoring(type);
    }

    step = 7;
    const bool alt_name = alt_field != "-";
    // With an alternative name, a folder already known under this ID is first released from
    // syncing, together with its synced subfolders, before the path is looked up in step 8.
    if (alt_name) {
      if (const ol::mapi::Folder known = GetFldByID(fld_id); !known.IsNothing()) {
        FolderList tree;
        // Without subfolders the list is just the folder itself; otherwise GetAllSubFlds fills it.
        if (known.Folders().Count() == 0)
          tree.push_back(known);
        else
          GetAllSubFlds(known, tree);
        for (const ol::mapi::Folder& f : tree) {
          if (!IsSynced(f)) continue;
          sync_log("FOLDER " + f.Name() + " MARKED AS UNSYNCED DUE TO ALTERNATIVE NAME");
          SyncFldStopOnThisComp(f, nullptr);
        }
      }
    }

    step = 8;
    const ol::mapi::Folder folder = GetFldFromFldPath(path, true, false, false);
    if (folder.IsNothing()) {
      Log(std::string(kP) + "folder could not be created: " + path);
      g_.ShowMsgBox(text(267, GetFldnameFromFldpath(path)));
      g_.gbSkipFldSyncData = true;
      return;
    }

    step = 9;
    // Set before the wrapper is looked up, so it can name a folder that is then skipped;
    // gbSkipFldSyncData has to be checked as well.
    g_.goSyncFld = folder;
    const std::string name = folder.Name();
    Log(std::string(kP) + "folder to import sync data in " + (read_only ? "Read Only " : "") +
        "set to: " + folder.Parent().Name() + "\\" + name + " from folderpath: " + path);

    step = 10;
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapperForSyncing(folder);
    if (!wrapper) {
      Log(std::string(kP) + "no fldwrapper for folder " + name +
          " so importing sync data is not possible");
      // Its items must not reach the importers unmarked.
      g_.gbSkipFldSyncData = true;
      return;
    }

    step = 11;
    // Stores the name and the sender's ID together: "Work" from a computer with ID 7 becomes
    // "Work%$7". A "-" in the header removes an alternative name left from before.
    if (alt_name)
      wrapper->SetHiddenMsgValue("OrgFldInfo", alt_field + "%$" + poComp.ID(), false);
    else
      wrapper->DelAltFldName();

    step = 12;
    const std::string line = std::string(advanced ? "MARKING FOLDER AS SYNCED (advanced mode); MSG "
                                                  : "START IMPORTING SYNC DATA ") +
                             (read_only ? "READ-ONLY " : "") + "FROM COMPUTER " + poComp.Name() +
                             " IN FOLDER " + name + " ID: " + fld_id;
    Log(std::string(kP) + line);
    if (g_.syncLog) {
      g_.syncLog->WriteEmptyLine();
      g_.syncLog->WriteToLog(line);
      g_.syncLog->WriteEmptyLine();
    }

    step = 13;
    // Marks the folder for the sender; the other computers named in the header follow in step 14.
    // Both also happen in advanced mode.
    wrapper->StartSyncingInitOnOther(poComp, fld_id, read_only, false);

    step = 14;
    if (!other_comps.empty()) MarkOtherCompsSynced(folder, fld_id, other_comps, poComp);

    if (!advanced) {
      step = 15;
      // The window is a convenience: failing to show it is logged and the import goes on. That is
      // why the helpers below test for it on each call.
      try {
        if (!g_.gfrmProgressSync)
          g_.gfrmProgressSync = g_.machine().Service<ProgressSyncWindows>().New(g_);
        if (const auto window = g_.gfrmProgressSync) {
          window->ComputerName(poComp.Name());
          // With an announced count of 0 the bar keeps the maximum it had.
          if (announced > 0) window->ProgBarMax(announced);
          window->Show();
        }
      } catch (const Error& e) {
        Log(std::string(kP) + "the progress window could not be shown: " + e.Description());
      }

      step = 16;
      const ol::mapi::Items items = folder.Items();
      // Taken once, before anything is deleted or moved, because both loops count down from it.
      const int32_t count = items.Count();
      const auto busy = [&](const std::string& caption) {
        if (const auto window = g_.gfrmProgressSync) window->Busy2(caption);
      };
      // Lets waiting events run after each item, so the window can keep up during a long loop.
      const auto progress = [&](int32_t value) {
        if (const auto window = g_.gfrmProgressSync) window->ProgBar(value);
        g_.machine().loop().DoEvents();
      };
      if (count == 0) {
        Log("clsFoldermonitor.pmsgSyncFldBegin: folder to sync IS EMTPY");
        sync_log("folder to sync IS EMTPY");
        g_.gbSyncFldWasEmpty = true;
      } else if (!resync_delete) {
        step = 17;
        busy(text(819, os::text::Upper(name)));
        // Past appointments are set aside only in a calendar, when the sender leaves them out. A
        // read-only copy is excepted because all its items are deleted anyway.
        const bool past_aside =
            folder.DefaultItemType() == kCalendarFld && !g_.gbSyncPastApps && !read_only;
        int32_t done = 0;
        // From the last item down: a deleted item shifts none still to come.
        for (int32_t i = count; i >= 1; --i) {
          try {
            const ol::mapi::Message item = items.Item(i);
            if (past_aside && ItemGeneral::IsAppointmentItem(item) && IsPastAppointment(item)) {
              // Raised inside the item's own try: the item is logged as not prepared and the loop
              // moves on to the next.
              if (!g_.goAppProc) Raise(kNoObject, kProc, "no appointment processor");
              g_.goAppProc->MarkPastApp(item, fld_id);
              item.Save();
            } else if (read_only) {
              // Into Deleted Items: the person's own items stay recoverable.
              DeleteItem(item, false);
            } else {
              // An empty ID unties the item from earlier syncs. If the save fails, that is logged
              // and the item still counts as handled.
              SetItemID(item, "");
              try {
                item.Save();
              } catch (const Error& e) {
                Log("clsFoldermonitor.pmsgSyncFldBegin: error# not shown while trying to save "
                    "empty kxSCid: " +
                    Num(e.Number()) + " " + e.Description());
              }
            }
          } catch (const Error& e) {
            Log(std::string(kP) + "item " + Num(i) + " not prepared: error# (NS) " +
                Num(e.Number()) + " " + e.Description());
          }
          // Outside the try, so failed items move the bar too and it reaches the full count.
          progress(++done);
        }
        // Tells how the folder was found, so it is false even after a read-only copy has been
        // emptied.
        g_.gbSyncFldWasEmpty = false;
        Log("clsFoldermonitor.pmsgSyncFldBegin: all kxSCids are deleted");
      } else {
        step = 18;
        const std::string backup_name = Trim(RemoveSyncSuffix(name)) + "_Backup";
        busy(g_.lang ? g_.lang->GetStr(1115, name, backup_name) : std::string());
        const ol::mapi::Folder parent = folder.Parent();
        // An older backup of the same name goes first, so the new one holds only the items of this
        // resync. The break matters: the collection being walked has just lost a folder.
        for (const ol::mapi::Folder& sub : parent.Folders()) {
          if (sub.Name() != backup_name) continue;
          MarkFldDelByTovi(sub);
          sub.Delete();
          break;
        }
        Log("clsFoldermonitor.pmsgSyncFldBegin: creating backup folder " + backup_name);
        // Made beside the original and with its item type, so that it can take the same items.
        const ol::mapi::Folder backup = CreateNewFld(parent, backup_name, folder.DefaultItemType());
        Log("clsFoldermonitor.pmsgSyncFldBegin: moving all items to the backup folder " +
            backup_name);
        int32_t done = 0;
        for (int32_t i = count; i >= 1; --i) {
          // Declared outside the try so that the catch can name the item; it is still Nothing if
          // fetching it was what failed.
          ol::mapi::Message item;
          try {
            item = items.Item(i);
            item.Move(backup);
          } catch (const Error& e) {
            std::string subject;
            // Reading the subject can fail as well. The inner catch keeps that from ending the
            // loop, and the line is logged without a subject.
            try {
              subject = item.IsNothing() ? std::string() : item.Subject();
            } catch (const Error&) {
            }
            Log("clsFoldermonitor.pmsgSyncFldBegin: error# (NS) " + Num(e.Number()) +
                " while trying to move item " + subject + " to backup folder: " + e.Description());
          }
          progress(++done);
        }
        Log("clsFoldermonitor.pmsgSyncFldBegin: ready moving all items");
        sync_log("All items are MOVED to the backup folder " + backup_name);
        // Items whose move failed stay, and are merged back at the end.
        g_.gbSyncFldWasEmpty = folder.Items().Count() == 0;
      }

      step = 19;
      busy(text(259, os::text::Upper(name)));
      // The bar has just counted the preparation; it starts again at 1 for the import, along with
      // the item counter.
      if (const auto window = g_.gfrmProgressSync) window->ProgBar(1);
      g_.giSyncItemCount = 1;
    }

    step = 20;
    bool is_ro = read_only;
    AddFldSyncIndicator(folder, is_ro);
    g_.gbHasSyncFlds = true;
    // Both counters start afresh for each folder, in advanced mode too.
    g_.giSyncItemsImported = 0;
    g_.giSyncErrorCount = 0;
  } catch (const Error& e) {
    // Comes first, so the flag is set even when the error is raised again just below.
    g_.gbSkipFldSyncData = true;
    // These two errors are passed on to the caller; the others end here in the error handler.
    if (e.Number() == kExcluded || e.Number() == kStoreMissing)
      Raise(e.Number(), "clsFolderMonitor.pmsgSyncFldBegin", e.Description());
    if (!g_.errHandler) return;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    std::string action;
    // The step is tested along with the number, so that the same number from a later step does not
    // get this advice.
    if (e.Number() == kInvalidHeader && step == 3)
      action = "Make sure to use the same Tovimer version on your computers!";
    g_.errHandler->HandleError(kProc, action, step);
  }
}

// Starts syncing one folder with one computer through the folder's wrapper. A missing wrapper is
// raised as an error and, like the others caught here, goes to Report, so the caller gets no sign
// of a failure.
void clsFolderMonitor::SyncFldInitOnThis(const ol::mapi::Folder& poFld, clsComputer& poComp,
                                         bool pbReadOnlyOnOther) {
  try {
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, true);
    if (!wrapper)
      Raise(kNoObject, "clsFoldermonitor.SyncFldInitOnThis", "the folder cannot be wrapped");
    wrapper->StartSyncingInitOnThis(poComp, pbReadOnlyOnOther);
  } catch (const Error&) {
    Report("clsFoldermonitor.SyncFldInitOnThis");
  }
}

}  // namespace tov

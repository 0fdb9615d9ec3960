// The mail compare: mail is compared by presence only. A partner's list of
// its mail in the compare period (CMPMAI) is checked against the folder
// here, a partner's request for one mail (MAIASK) is answered with the
// whole item, a mail only this computer has is settled at the folder's end,
// and the folder's mail and post items of a period are listed.
#include <memory>
#include <optional>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/mail/MailTags.h"
#include "engine/items/mail/clsMail.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Settles mail that only one of two computers has, from either side, answers a partner's request
// for a single mail, and lists a folder's mail for a period. Both settling methods look for an
// answer in the same order: the choice stored for the partner, the one kept in compareAnswers,
// then a dialog. They share the compare run's ComparedItemsInRun, where settled mail is noted by
// folder and ID so that the question is not put twice. A mail missing here is asked for with
// MAIASK, which pmsgAskMail on the partner's side answers. A compare run must exist before mail
// can be settled.
constexpr int32_t kAsk = 9;
constexpr int32_t kMailDisplay = 4;

// The message handlers catch this error 91 themselves; CompareMailFound has no try block, so there
// it reaches the caller.
clsFolderMonitor& CompareFldmon(SrvGlobals& g, const char* proc) {
  if (!g.gofldmon) Raise(91, proc, "Object variable or With block variable not set");
  return *g.gofldmon;
}

// Empty and Null become an empty text here, so a mail without a sent date can still be shown in
// the dialog.
std::string AsText(const Variant& v) { return v.IsEmpty() || v.IsNull() ? "" : v.ToString(); }

}  // namespace

void clsMailProcessor::CmpLog(const std::string& line) const {
  // The local pointer keeps the run alive while its log is written. Outside a run the compare log
  // is passed as null.
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  WriteToLogAndCmpLog(g_, run ? run->CompareLog() : nullptr, line);
}

// ---------------------------------------------------------------------------
// The partner's list: its mail missing here

void clsMailProcessor::pmsgCompareMsgs(const std::string& psMsgData, const std::string& psFile,
                                       clsComputer& poComp) {
  constexpr const char* kProc = "clsMailProcessor.pmsgCompareMsgs";
  try {
    clsFolderMonitor& fldmon = CompareFldmon(g_, kProc);
    // The folder path is the part before the first "#%", or the whole text when there is no
    // separator.
    const size_t cut = psMsgData.find("#%");
    const std::string path = cut == std::string::npos ? psMsgData : psMsgData.substr(0, cut);
    const std::string display = fldmon.CreateFldDisplayPath(path);
    const ol::mapi::Folder folder = fldmon.GetFldFromFldPath(path, false, false, false);
    if (folder.IsNothing()) {
      if (g_.lang) g_.ShowMsgBox(g_.lang->GetStr(197, display), "MailFldNotFnd", true);
      CmpLog("clsMailProcessor.pmsgCompareMsgs: folder not found: " + display);
      return;
    }
    // A list from a computer the folder is not synced with names no folder
    // of ours: answering it would ask or delete on a stranger's word.
    if (!fldmon.IsSyncedWithComp(folder, poComp)) {
      CmpLog("clsMailProcessor.pmsgCompareMsgs: folder not found: " + display);
      return;
    }
    // The ID is half of the key under which settled mail is noted; the name serves the log lines
    // only.
    const std::string fld_id = fldmon.GetFldID(folder);
    const std::string fld_name = folder.Name();

    // The list is read completely and the file closed before the first question, so the file does
    // not stay open while a dialog waits for the person.
    std::vector<std::string> entries;
    {
      os::TextFile file(g_.machine().files(), psFile, os::TextFile::Mode::Input);
      // The first line is the header and is dropped. Lines under three UTF-16 units are ignored,
      // while the marker "---" is just long enough to pass.
      if (!file.Eof()) file.LineInput();
      while (!file.Eof()) {
        std::string line = file.LineInput();
        if (os::text::Len16(line) >= 3) entries.push_back(std::move(line));
      }
      file.Close();
    }
    // "---" in first place is recorded as a compare ID of its own, and the list ends there: no
    // mail is looked up and no question asked.
    if (!entries.empty() && entries.front() == "---") {
      if (g_.goManager) g_.goManager->AddCompareID("---");
      return;
    }

    const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
    int32_t done = 0;
    for (const std::string& entry : entries) {
      // The parts are separated by "#%": the first is the ID, and the third holds the display
      // texts, themselves separated by "#$".
      const std::vector<std::string> fields = kxSplit(g_, entry, "#%");
      const std::string id = fields.empty() ? std::string() : fields[0];
      // Tested for each entry because the dialog and DoEvents let the person cancel in between. It
      // also guards the uses of run below, which need one.
      if (!run || run->IsCanceled()) break;
      // Recorded before the search, so the ID is noted whether or not the mail exists here.
      if (g_.goManager) g_.goManager->AddCompareID(id);
      bool dups = false;
      const ol::mapi::Message item = fldmon.FindItemInFolder(id, folder, dups);
      if (item.IsNothing()) {
        CmpLog("clsMailProcessor.pmsgCompareMsgs: existing mail/post item not found in folder " +
               fld_name + ": " + id);
        // Folder F1 and mail A1 give the key "F1-A1", stored with a closing ";". CompareMailFound
        // builds its keys the same way, so either method sees what the other has settled.
        const std::string key = fld_id + "-" + id;
        if (HoldsComparedEntry(run->ComparedItemsInRun, key)) {
          CmpLog(
              "clsMailProcessor.pmsgCompareMsgs: choice dialog for this item was already shown so "
              "skipping it now");
          // The entry still counts as done; the progress bar catches up at the next entry that
          // gets past this point.
          ++done;
          continue;
        }
        // kAsk, 9, means that no answer is fixed yet. If the partner's stored choice is 9 and
        // compareAnswers.mailNotHere holds kSkip, the mail is skipped without a dialog; only when
        // both are 9 is the person asked.
        int32_t answer = poComp.ChoiceMailNotFound();
        if (answer == kAsk) answer = g_.compareAnswers.mailNotHere;
        if (answer == kAsk) {
          // Skipping is preset, so when no window can be made nothing is requested and nothing
          // deleted.
          answer = frmDelOrCreate::kSkip;
          if (const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_)) {
            std::vector<std::string> shown =
                kxSplit(g_, fields.size() > 2 ? fields[2] : std::string(), "#$");
            // Guarantees three texts however few arrived. "10:00#$Ann#$Offer" is shown as "Ann:
            // Offer; 10:00", and when the middle text is "-" only "Offer" is shown.
            shown.resize(3);
            dlg->CompName = poComp.Name();
            dlg->FldPathOther = display;
            dlg->ItemDisplayName =
                shown[1] == "-" ? shown[2] : shown[1] + ": " + shown[2] + "; " + shown[0];
            dlg->DisplayItem = kMailDisplay;
            dlg->RunMode = 1;
            CmpLog("clsMailProcessor.pmsgCompareMsgs: frmDelOrCr shown for mail/post: " +
                   dlg->ItemDisplayName);
            g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
            // The window call waits until the dialog is closed, so the choice is final here, and
            // it is read before the window is unloaded.
            answer = dlg->Choice;
            // The first tick keeps the answer in compareAnswers for later mail, the second stores
            // it with this partner. The partner's stored answer is looked at first next time.
            if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.mailNotHere = answer;
            if (dlg->ChoiceDiffAlways == 1) poComp.ChoiceMailNotFound(answer);
            if (dlg->IsLoaded()) dlg->Unload();
          }
        }
        const std::string head = "clsMailProcessor.pmsgCompareMsgs: mail/post " + id +
                                 " NOT FOUND in folder " + fld_name;
        switch (answer) {
          case frmDelOrCreate::kCreate:
            CmpLog(head + " on this while on other: mail ask msg send");
            if (!g_.goProtProc) Raise(91, kProc, "no protocol processor");
            // The path goes back exactly as the partner sent it, so that it can find its own
            // folder with it. The request goes to this partner alone.
            g_.goProtProc->CreateMsg("MAIASK", id + "#%" + path, poComp);
            break;
          case frmDelOrCreate::kDelete:
            CmpLog(head + " on this while on other: delete msgs created for OTHER computers");
            // Only messages are made, since the mail was not found here and there is nothing to
            // delete locally.
            fldmon.CreateItemDelMsg(id, folder, nullptr, false);
            break;
          case frmDelOrCreate::kStop:
            // Stopping leaves the method before the key is noted, so this mail does not count as
            // settled.
            run->StopFldComparing();
            g_.machine().loop().DoEvents();
            return;
          default:
            CmpLog(head + " on this while on other: skipped");
            break;
        }
        // Noted only after the answer was carried out: when a message cannot be made, the error
        // leaves the loop first. A skipped mail is noted too, so it is not asked about again in
        // this run.
        run->ComparedItemsInRun += key + ";";
      }
      ++done;
      // Fetched anew for each entry, because the window may be gone after events have run.
      // DoEvents also lets a cancel come through before the check at the top of the loop.
      if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp) {
        window->ProgBar(done);
        g_.machine().loop().DoEvents();
      }
    }
  } catch (const Error& e) {
    // 888 has to reach the dispatcher, so it is raised again under this procedure's name; other
    // errors end here.
    if (e.Number() == 888) throw Error(888, kProc, e.Description());
    if (!g_.errHandler) return;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    std::string none;
    g_.errHandler->HandleError(kProc, none, 0);
  }
}

// ---------------------------------------------------------------------------
// The partner asks for one mail

void clsMailProcessor::pmsgAskMail(const std::string& psMsgData, clsComputer& poComp) {
  constexpr const char* kProc = "clsMailProc.pmsgAskMail";
  try {
    clsFolderMonitor& fldmon = CompareFldmon(g_, kProc);
    // "A1#%Inbox" gives the ID "A1" and the path "Inbox"; the 2 steps over the separator. Without
    // a separator the path stays empty.
    const size_t cut = psMsgData.find("#%");
    const std::string id = cut == std::string::npos ? psMsgData : psMsgData.substr(0, cut);
    const std::string path = cut == std::string::npos ? std::string() : psMsgData.substr(cut + 2);
    // Only a folder that exists and is shared with the asker is read: the
    // request names a folder, and makes none.
    const ol::mapi::Folder folder = fldmon.GetFldFromFldPath(path, false, false, false);
    if (folder.IsNothing() || !fldmon.IsSyncedWithComp(folder, poComp)) {
      Log("clsMailProc.pmsgAskMail: cannot find the mail folder; ASK request not answered. "
          "Folder: " +
          path);
      return;
    }
    bool dups = false;
    // Duplicates are not looked into: the item that the search returns is the one sent.
    const ol::mapi::Message item = fldmon.FindItemInFolder(id, folder, dups);
    if (item.IsNothing()) {
      Log("clsMailProc.pmsgAskMail: cannot find the mailitem ASKed for in msg: " + psMsgData +
          " from comp: " + poComp.Name());
      return;
    }
    // The partner list needs a shared pointer, but the caller gives a reference. The owner is
    // therefore looked up in gaComputers, first as the very same object, then by computer ID. A
    // computer found neither way gets no answer.
    std::shared_ptr<clsComputer> asker;
    for (const auto& comp : g_.gaComputers)
      if (comp && comp.get() == &poComp) asker = comp;
    if (!asker)
      for (const auto& comp : g_.gaComputers)
        if (comp && comp->ID() == poComp.ID()) asker = comp;
    if (!asker) {
      Log("clsMailProc.pmsgAskMail: computer " + poComp.Name() +
          " is not a partner; ASK request not answered");
      return;
    }
    clsMail mail(g_);
    mail.SetMailItem(item, folder);
    // A list with just the asker keeps the other partners of the folder from receiving the mail
    // again.
    mail.CreateMsgData(PartnerList{asker}, clsMail::kRequest);
    Log("clsMailProc.pmsgAskMail: mail ASK request answered");
  } catch (const Error& e) {
    if (e.Number() == 887 || e.Number() == 888) throw Error(e.Number(), kProc, e.Description());
    if (!g_.errHandler) return;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->HandleError(kProc);
  }
}

// ---------------------------------------------------------------------------
// A mail here that the partner did not list

void clsMailProcessor::CompareMailFound(const ol::Object& poItem, const std::string& psID,
                                        clsComputer& poComp, bool& pbCancel) {
  constexpr const char* kProc = "clsMailProc.CompareMailFound";
  clsFolderMonitor& fldmon = CompareFldmon(g_, kProc);
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  // Without a run, settled mail could neither be recognised nor noted, so this is an error here,
  // whereas the list check merely ends its loop.
  if (!run) Raise(91, kProc, "Object variable or With block variable not set");
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);
  // The folder is taken from the item itself, so the ID in the key and the folder used for sending
  // or deleting belong together.
  const ol::mapi::Folder folder = item.Parent();
  const std::string fld_id = fldmon.GetFldID(folder);
  std::string id = psID;

  // An item that was never sent cannot be told on the partner: it goes.
  int32_t answer = frmDelOrCreate::kCreate;
  // Without an ID there is no key to look up and no question to ask, so the preset kCreate stands.
  if (!id.empty()) {
    if (HoldsComparedEntry(run->ComparedItemsInRun, fld_id + "-" + id)) {
      CmpLog(
          "clsMailProc.CompareMailFound: choice dialog for this item was already shown so "
          "skipping it now");
      return;
    }
    // The same order as in pmsgCompareMsgs, but with answers of its own: ChoiceMailFound and
    // mailOnlyHere. A fixed answer for mail missing here therefore does not decide about mail
    // found only here.
    answer = poComp.ChoiceMailFound();
    if (answer == kAsk) answer = g_.compareAnswers.mailOnlyHere;
    if (answer == kAsk) {
      // As in the list check, the mail is left alone when no dialog can be made.
      answer = frmDelOrCreate::kSkip;
      if (const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_)) {
        dlg->CompName = poComp.Name();
        if (ItemGeneral::IsMailOrPost(poItem)) {
          // SentOn is read through the object model view of the same item. A mail without that
          // date is shown as "Ann: Offer; " with nothing after the semicolon.
          const ol::Item oom = ol::Item::From(item);
          dlg->ItemDisplayName =
              GetSenderName(poItem) + ": " + item.Subject() + "; " + AsText(oom.Get("SentOn"));
        } else {
          dlg->ItemDisplayName = item.Subject();
        }
        dlg->DisplayItem = kMailDisplay;
        dlg->FldPathOther =
            fldmon.CreateFldDisplayPath(fldmon.CreateFolderPathAndType(folder, false));
        dlg->RunMode = 2;
        g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
        answer = dlg->Choice;
        if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.mailOnlyHere = answer;
        if (dlg->ChoiceDiffAlways == 1) poComp.ChoiceMailFound(answer);
        if (dlg->IsLoaded()) dlg->Unload();
        CmpLog("clsMailProc.CompareMailFound: form frmDelOrCr shown");
      }
    }
  }
  const std::string head = "clsMailProc.CompareMailFound: mail " + item.Subject() + " with ID: ";
  switch (answer) {
    case frmDelOrCreate::kCreate:
      CmpLog(head + id + " on THIS FOUND that's not on other computer. CPNWMA msg will be created");
      // The item's own folder: an item without an ID gets one there and
      // goes to every computer that folder is synced with.
      CreateMailDataFiles(poItem, folder, true, clsMail::kCmpNew, nullptr);
      // The ID given during sending is read back, so that the note below names this mail rather
      // than ending in an empty ID.
      if (id.empty()) id = fldmon.GetItemID(item);
      break;
    case frmDelOrCreate::kDelete:
      CmpLog(head + id +
             " on THIS FOUND that's not on other computer. Mail will be deleted on THIS computer "
             "AND on all other computers");
      // The messages for the other computers come first: if making them fails, the error leaves
      // the method and the mail here is kept.
      fldmon.CreateItemDelMsg(id, folder, nullptr, false);
      fldmon.DeleteItem(item, false);
      break;
    case frmDelOrCreate::kStop:
      run->StopFldComparing();
      // Tells the caller to end its own loop. Unlike the stop in pmsgCompareMsgs, this one goes on
      // to the last line, so the mail is still noted as settled.
      pbCancel = true;
      g_.machine().loop().DoEvents();
      break;
    default:
      CmpLog(head + id + " on THIS FOUND that's not on other computer: skipped");
      break;
  }
  // Uses only texts taken earlier and not the item, which may have been deleted just above.
  run->ComparedItemsInRun += fld_id + "-" + id + ";";
}

// ---------------------------------------------------------------------------
// The folder's mail of a period

std::optional<std::vector<ol::Item>> clsMailProcessor::GetAllMailsInRange(
    const ol::mapi::Folder& poFld, const std::string& psStart, const std::string& psUntil) {
  constexpr const char* kProc = "clsMailProc.GetAllMailsInRange";
  // Declared outside the try block so that the catch can still clear the filter of a table opened
  // before the failure.
  std::optional<ol::mapi::Table> table;
  try {
    const ol::mapi::Items items = poFld.Items();
    // A folder without items gives no list at all, while a folder whose items all fall outside the
    // period gives an empty one. Callers can tell the two apart.
    if (items.Count() == 0) return std::nullopt;
    std::string start_text = psStart, until_text = psUntil;
    const Date first = kxCDate(g_, start_text);
    const Date last = kxCDate(g_, until_text);
    if (!g_.goredUtil) Raise(91, kProc, "Object variable or With block variable not set");
    const ol::mapi::Utils& utils = g_.goredUtil->utils;
    // The period is in local dates; the submit time is kept in UTC.
    const Date first_utc = utils.LocalToGMT(first);
    const Date last_utc = utils.LocalToGMT(last);
    table = items.MAPITable();
    table->Filter().Clear();
    // Takes items without a submit time, or with one inside the period, both ends included. At
    // UTC+1, a period from 1 January 00:00 to 10 January 00:00 becomes 31 December 23:00 to 9
    // January 23:00, so a mail submitted on 9 January at 22:30 UTC is listed. Comparing with the
    // local dates would shift both ends by an hour.
    table->Filter().Set(ol::Restriction::Or(
        {ol::Restriction::Not(ol::Restriction::Exist(kPrClientSubmitTime)),
         ol::Restriction::And(
             {ol::Restriction::Property(kPrClientSubmitTime, ol::RELOP_GE, Variant(first_utc)),
              ol::Restriction::Property(kPrClientSubmitTime, ol::RELOP_LE, Variant(last_utc))})}));
    // The entry ID is the only column, which is why the loop reads it at position 0.
    table->Columns({ol::tag::kEntryId});
    table->Restrict();
    table->GoToFirst();
    if (!g_.goRDOSession) Raise(91, kProc, "no MAPI session");
    std::vector<ol::Item> found;
    // An empty row marks the end of the table. The next row is fetched in the loop header, so an
    // item of another type does not hold up the loop.
    for (ol::mapi::Table::Row row = table->GetRow(); !row.empty(); row = table->GetRow()) {
      // Each row's message is opened in the folder's store. An error on one of them ends the whole
      // listing, and the items found so far are not returned.
      const ol::mapi::Message m =
          g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(row.at(0)), poFld.StoreID());
      if (ItemGeneral::IsMailOrPost(m)) found.push_back(ol::Item::From(m));
    }
    // The filter is cleared on success as well as in the catch, so that the restriction does not
    // stay on the table.
    table->Filter().Clear();
    utils.Cleanup();
    return found;
  } catch (const Error& e) {
    // The clean-up can fail as well. Its error is swallowed so that the handler below still
    // reports the first one.
    try {
      if (table) table->Filter().Clear();
      if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
    } catch (const Error&) {
    }
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      g_.errHandler->HandleError(kProc);
    }
    return std::nullopt;
  }
}

}  // namespace tov

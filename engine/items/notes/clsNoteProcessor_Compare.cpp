// The note compare: one note of a partner's compare data against the note
// here (missing here, or its first difference in text, categories or
// colour), and a note here that the partner did not report. Answers come
// from the partner's standing choice, the run's, or the user.
#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/CompareRule.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/notes/clsNote.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// The value 9 has two meanings that do not meet. In a stored choice it means "ask"; since it is
// then replaced by the window's answer or by a default, a 9 that reaches a switch can only be the
// person's wish to stop.
constexpr int32_t kAsk = 9;
constexpr int32_t kStop = 9;
constexpr int16_t kTextNotes = 340;
constexpr int16_t kTextCategories = 353;
constexpr int16_t kTextColor = 794;
constexpr int16_t kTextExplDiff = 715;
constexpr int16_t kTextVersions = 136;

std::string CompareNum(int32_t n) { return std::to_string(n); }

// Raises 91 when there is no folder monitor. pmsgCompareNote and ProcessPropDiff catch it, while
// from CompareNoteFound it reaches the caller.
clsFolderMonitor& CompareFldmon(SrvGlobals& g) {
  if (!g.gofldmon) Raise(91, "clsNoteProcessor", "Object variable or With block variable not set");
  return *g.gofldmon;
}

// What a person is shown of a text: whole when short, else its start.
std::string Shortened(const std::string& text) {
  // Up to 25 characters pass unchanged. From 26 on, the first 22 and three dots are shown, so the
  // result is never longer than 25.
  if (os::text::Len16(text) < 26) return text;
  return os::text::Left16(text, 22) + "...";
}

// The body as it is compared: trimmed, line breaks as blanks, without one
// closing NUL.
std::string ComparedBody(const ol::ItemBase& note) {
  // The closing NUL goes last, which can leave a blank at the end: "milk", a blank and a NUL come
  // out as "milk" with the blank. That is why CheckNoteProperties trims both sides once more
  // before comparing.
  ol::mapi::SafeMailItem safe;
  safe.Item(note);
  std::string body = Replace(Trim(safe.Body()), "\r\n", " ");
  if (!body.empty() && body.back() == '\0') body.pop_back();
  return body;
}

}  // namespace

// Works outside a run as well; the compare log is then passed as null.
void clsNoteProcessor::CmpLog(const std::string& line) const {
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  WriteToLogAndCmpLog(g_, run ? run->CompareLog() : nullptr, line);
}

// For display only; differences are found on the colour numbers. Text numbers are in colour order
// except the last two: colour 3 takes 793 and colour 4 takes 792. A number outside 0 to 4, or no
// language table, gives an empty name.
std::string clsNoteProcessor::GetNoteColorName(int32_t plColor) {
  static constexpr int16_t kTexts[] = {789, 790, 791, 793, 792};
  if (plColor < 0 || plColor > 4 || !g_.lang) return {};
  return g_.lang->GetStr(kTexts[plColor]);
}

// ---------------------------------------------------------------------------
// One compare-data file

void clsNoteProcessor::pmsgCompareNote(const std::string& psFile, clsComputer& poComp) {
  // File and temporary note are declared outside the try so that the catch can release the one and
  // close the other, wherever the compare stopped.
  std::optional<os::TextFile> file;
  bool in_header = false;
  std::optional<ol::Item> tmp;
  try {
    clsFolderMonitor& fldmon = CompareFldmon(g_);
    file.emplace(g_.machine().files(), psFile, os::TextFile::Mode::Input);
    in_header = true;
    const std::string header = file->Eof() ? std::string() : file->LineInput();
    const std::vector<std::string> fields = kxSplit(g_, header, "#%");
    // Same layout as the import's header, but here the third field counts too: it is the time of
    // the partner's last change, later weighed against the time of the note here.
    if (fields.size() < 4) Raise(9, "clsNoteProcessor.pmsgCompareNote", "Subscript out of range");
    const std::vector<std::string> f0 = kxSplit(g_, fields[0], "#$");
    if (f0.size() < 3) Raise(9, "clsNoteProcessor.pmsgCompareNote", "Subscript out of range");
    std::string lmt_text = fields[2];
    const Date other_lmt = kxCDate(g_, lmt_text);
    const std::string path = fields[3];
    const std::string display = fldmon.CreateFldDisplayPath(path);
    const std::string id = f0[2];
    in_header = false;

    // Without a run there is no folder to compare in and no answers to apply, so the message ends
    // normally with nothing done. The same holds for a path that the run gives no folder for.
    const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
    if (!run) {
      Log("clsNoteProc.pmsgCompareNote: no compare run; nothing compared");
      return;
    }
    const ol::mapi::Folder folder = run->Folder(path);
    if (folder.IsNothing()) return;
    if (!g_.gfrmProgressComp) run->ShowProgressForm(folder.Name(), 0);
    // Recorded before any outcome is chosen, so a note that is later skipped, or refused for a
    // duplicate ID, still counts as reported by the partner.
    if (g_.goManager) g_.goManager->AddCompareID(id);

    // A folder read-only here takes the partner's version unasked.
    if (fldmon.IsFldReadOnly(folder)) {
      // ImportNote opens the file itself and reads it from the header on, so this reading is
      // closed first. Passing the folder makes the import land in the compared folder instead of
      // looking the path up again.
      file->Close();
      ImportNote("NTEUPD", psFile, poComp, &folder);
      return;
    }

    bool dups = false;
    const ol::mapi::Message note = fldmon.FindItemInFolder(id, folder, dups);
    // With two notes under one ID it is not clear which to compare, so neither is touched. The 900
    // raised here is passed on to the caller by the catch below.
    if (dups) {
      if (g_.goManager)
        g_.goManager->ShowDupIDsFndMsg(folder.Name(), id, note.IsNothing() ? "" : note.Subject());
      Raise(900, "clsNoteProcessor.pmsgCompareNote", "duplicate item IDs");
    }

    if (note.IsNothing()) {
      CmpLog("clsNoteProc.pmsgCompareNote: no existing note found");
      // The partner's standing choice comes first, then the answer kept for this run, and only if
      // both say "ask" is the person shown a window.
      int32_t answer = poComp.ChoiceNoteNotFound();
      if (answer == kAsk) answer = g_.compareAnswers.noteNotHere;
      if (answer == kAsk) {
        // Stands if no window can be made, so that nothing is created or deleted without an
        // answer.
        answer = frmDelOrCreate::kSkip;
        tmp = TemporaryNote(psFile);
        bool ignored = false;
        // The note does not exist here, so the received lines are applied to a temporary one just
        // to have a body and subject to show.
        ImportNoteData(*tmp, *file, ignored, true);
        if (const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_)) {
          dlg->CompName = poComp.Name();
          dlg->FldPathOther = display;
          ol::mapi::SafeMailItem safe;
          safe.Item(*tmp);
          dlg->ItemDisplayName = Replace(Trim(Shortened(safe.Body())), "\r\n", " ");
          dlg->DisplayItem = 3;
          dlg->RunMode = 1;
          CmpLog("clsNoteProc.pmsgCompareNote: frmDelOrCr shown for note: " + tmp->Subject());
          g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
          answer = dlg->Choice;
          // The two ticks reach differently far: the first keeps the answer in the run's answers
          // for later notes, the second makes it this partner's standing choice. With neither, the
          // next missing note asks again.
          if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.noteNotHere = answer;
          if (dlg->ChoiceDiffAlways == 1) poComp.ChoiceNoteNotFound(answer);
          if (dlg->IsLoaded()) dlg->Unload();
        }
        tmp.reset();
      }
      file->Close();
      const std::string head = "clsNoteProc.pmsgCompareNote: note " + id;
      switch (answer) {
        case frmDelOrCreate::kCreate:
          CmpLog(head + " NOT FOUND on this while on other: note created on THIS machine");
          // NTENEW is only the caller's label. ImportNote goes by the type in the header, so a
          // CMPNTN note may get the new-or-changed category while a CMPNTE note does not.
          ImportNote("NTENEW", psFile, poComp, &folder);
          break;
        case frmDelOrCreate::kDelete:
          CmpLog(head +
                 " NOT FOUND on this while on other: note delete msgs created for OTHER computers");
          fldmon.CreateItemDelMsg(id, folder, nullptr, false);
          break;
        case kStop:
          // Ends the comparing of the folder, then lets waiting events be processed before this
          // method returns.
          run->StopFldComparing();
          g_.machine().loop().DoEvents();
          break;
        default:
          CmpLog(head + " NOT FOUND on this while on other: note skipped");
          break;
      }
      return;
    }

    CmpLog("clsNoteProc.pmsgCompareNote: noteitem found in expected folder");
    // The partner's version, applied to a note that is never saved.
    tmp = TemporaryNote(psFile);
    // Passing true for a new note makes received categories be written in any case. The changed
    // flag is of no interest here, as the temporary note is only compared.
    bool ignored = false;
    ImportNoteData(*tmp, *file, ignored, true);
    // Closed before the comparison because settling a difference in the partner's favour makes
    // ImportNote open the same file again.
    file->Close();
    CheckNoteProperties(note, *tmp, poComp, psFile, folder, other_lmt);
    tmp.reset();
  } catch (const Error& e) {
    tmp.reset();
    if (file) file->Close();
    // Four numbers go on to the caller under this procedure's name: 888, 890, 900 and
    // kKeptUnapplied. 999 ends without a word, and the rest are reported here.
    const int32_t n = e.Number();
    if (n == 888 || n == 900 || n == 890 || n == clsProtocolProc::kKeptUnapplied)
      throw Error(n, "clsNoteProcessor.pmsgCompareNote", e.Description());
    if (n == 999 || g_.compareErrorReported) return;
    if (g_.errHandler) {
      // A missing header part (9), or a value in the header that does not convert (13), gets an
      // additional text after an empty line. A 13 from later steps is reported without it.
      std::string description = e.Description();
      if (n == 9 || (n == 13 && in_header))
        description += "\r\n\r\n" + (g_.lang ? g_.lang->GetStr(kTextVersions) : std::string());
      g_.errHandler->ErrorNumber(n);
      g_.errHandler->ErrorDescription(description);
      std::string none;
      g_.errHandler->HandleError("clsNoteProcessor.pmsgCompareNote", none, 0);
    }
    // Kept in the shared globals, so after one reported error further ones of this kind pass
    // silently until the flag is reset.
    g_.compareErrorReported = true;
  }
}

// ---------------------------------------------------------------------------
// The first difference and its settling

void clsNoteProcessor::CheckNoteProperties(const ol::mapi::Message& poNote,
                                           const ol::ItemBase& poTmpNote, clsComputer& poComp,
                                           const std::string& psFile, const ol::mapi::Folder& poFld,
                                           Date pOtherLMT) {
  try {
    CmpLog("clsNoteProc.CheckNoteProperties runs");
    // Text, categories and colour are checked in this order and only the first difference is
    // settled. One answer moves the whole note in either direction, so the remaining differences
    // need no question of their own.
    std::string here = ComparedBody(poNote);
    std::string there = ComparedBody(poTmpNote);
    if (Trim(here) != Trim(there)) {
      // Shortens what is shown, not what is compared: a text of 111 characters becomes its first
      // 110 and three dots. Two long texts that differ only near the end can therefore look alike
      // in the window.
      auto cut = [](const std::string& s) {
        return os::text::Len16(s) > 110 ? os::text::Left16(s, 110) + "..." : s;
      };
      const std::string label = g_.lang ? g_.lang->GetStr(kTextNotes) : "Notes";
      ProcessPropDiff(poNote, label, Variant(cut(here)), Variant(cut(there)), poComp, psFile, poFld,
                      pOtherLMT);
      return;
    }
    std::string cats_here = poNote.Categories();
    std::string cats_there = poTmpNote.Categories();
    // The new-or-changed categories are put on by the program on one machine. Left in, "Work" here
    // and "Work" plus such a mark there would count as a difference.
    cats_here = ItemGeneral::StripNewOrChangedCats(g_, cats_here);
    cats_there = ItemGeneral::StripNewOrChangedCats(g_, cats_there);
    if (cats_here != cats_there) {
      const std::string label = g_.lang ? g_.lang->GetStr(kTextCategories) : "Categories";
      ProcessPropDiff(poNote, label, Variant(cats_here), Variant(cats_there), poComp, psFile, poFld,
                      pOtherLMT);
      return;
    }
    // Compared as numbers and turned into names only for the window and the log, so a colour
    // without a name is still noticed.
    const int32_t color_here = poNote.Get("Color").ToInt32();
    const int32_t color_there = poTmpNote.Get("Color").ToInt32();
    if (color_here != color_there) {
      const std::string label = g_.lang ? g_.lang->GetStr(kTextColor) : "Color";
      ProcessPropDiff(poNote, label, Variant(GetNoteColorName(color_here)),
                      Variant(GetNoteColorName(color_there)), poComp, psFile, poFld, pOtherLMT);
    }
  } catch (const Error& e) {
    Report(e, "clsNoteProcessor.CheckNoteProperties");
  }
}

void clsNoteProcessor::ProcessPropDiff(const ol::mapi::Message& poNote, const std::string& psLabel,
                                       const Variant& pvThis, const Variant& pvOther,
                                       clsComputer& poComp, const std::string& psFile,
                                       const ol::mapi::Folder& poFld, Date pOtherLMT) {
  try {
    clsFolderMonitor& fldmon = CompareFldmon(g_);
    const std::string values =
        pvOther.ToString() + " on " + poComp.Name() + "; " + pvThis.ToString() + " on this comp.";
    if (g_.IsDetailLogging())
      CmpLog("clsNoteProc.ProcessPropDiff: Prop: " + psLabel + " = " + values);
    CmpLog("clsNoteProc.ProcessPropDiff: poComp.ChoiceNoteDiffProp = " +
           CompareNum(poComp.ChoiceNoteDiffProp()));
    // The dates are handed over as a function, so the folder wrapper is looked up only if
    // RuleOnDiff calls for them. It gets the time of the note here, the partner's from the header,
    // and the folder's last compare, or no date when the folder has no wrapper.
    const DiffRuling ruling = RuleOnDiff(poComp.ChoiceNoteDiffProp(), [&]() -> DiffDates {
      const std::shared_ptr<clsFolder> wrapper = fldmon.GetFldWrapper(poFld, false);
      const Date compared = wrapper ? wrapper->GetDateCompared() : Date::NoDate();
      return {poNote.LastModificationTime(), pOtherLMT, compared};
    });
    const bool ask = ruling == DiffRuling::kAsk;
    // Answer 1 keeps the note here and 0 takes the partner's. Every ruling other than kOurs starts
    // as 0, which for kAsk is replaced below.
    int32_t answer = ruling == DiffRuling::kOurs ? 1 : 0;
    if (ask) {
      // Reached only when the partner's standing choice and the dates settle nothing. An answer
      // already kept for the run saves showing the form.
      answer = g_.compareAnswers.noteDiffers;
      if (answer == kAsk) {
        auto form = std::make_shared<frmAppDiffProp>(g_);
        form->CompName = poComp.Name();
        form->FolderName = poFld.Name();
        form->ImportMode = false;
        form->Subject = poNote.Subject();
        form->DisplayItem = 3;
        form->PropName = psLabel;
        form->ExplDiff = g_.lang ? g_.lang->GetStr(kTextExplDiff) : std::string();
        form->PropThis = pvThis;
        form->PropOther = pvOther;
        answer = form->Ask(g_.compareAnswers.noteDiffers);
        if (g_.IsDetailLogging())
          CmpLog("clsNoteProc.ProcessPropDiff: form frmPropDiff shown; Prop: " + psLabel + " = " +
                 values);
      }
    }
    switch (answer) {
      case 0:
        // Needs the compare file closed, which pmsgCompareNote has done before the check. All
        // received lines are applied, not just the property that differed.
        ImportNote("NTEUPD", psFile, poComp, &poFld);
        break;
      case 1:
        // Sends the note as an ordinary update, and with no partner list it goes to every partner
        // the folder is synced with, not just the one being compared.
        CreateNoteDataFiles(poNote, poFld, clsNote::kUpdate, nullptr);
        break;
      case kStop:
        if (g_.goCompareRun) g_.goCompareRun->StopFldComparing();
        g_.machine().loop().DoEvents();
        break;
      default:
        break;
    }
  } catch (const Error& e) {
    // What keeps the compare file (a store that takes nothing) still does.
    if (e.Number() == clsProtocolProc::kKeptUnapplied) throw;
    Report(e, "clsNoteProcessor.ProcessPropDiff");
  }
}

// ---------------------------------------------------------------------------
// A note only here

void clsNoteProcessor::CompareNoteFound(ol::mapi::Message& poNote, const std::string& psID,
                                        clsComputer& poComp, bool& pbCancel) {
  clsFolderMonitor& fldmon = CompareFldmon(g_);
  const ol::mapi::Folder folder = poNote.Parent();
  // A note without an item ID keeps this value: it is sent without a look at the stored choices
  // and without a question.
  int32_t answer = frmDelOrCreate::kCreate;
  if (!psID.empty()) {
    answer = poComp.ChoiceNoteFound();
    if (answer == kAsk) answer = g_.compareAnswers.noteOnlyHere;
    if (answer == kAsk) {
      // As for a note missing here, skipping is what remains when no window can be made.
      answer = frmDelOrCreate::kSkip;
      if (const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_)) {
        dlg->CompName = poComp.Name();
        dlg->ItemDisplayName = Shortened(poNote.Subject());
        dlg->FldPathOther =
            fldmon.CreateFldDisplayPath(fldmon.CreateFolderPathAndType(folder, false));
        dlg->DisplayItem = 3;
        dlg->RunMode = 2;
        g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
        answer = dlg->Choice;
        // Kept apart from the answers for notes missing here, so "always delete" in one direction
        // says nothing about the other.
        if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.noteOnlyHere = answer;
        if (dlg->ChoiceDiffAlways == 1) poComp.ChoiceNoteFound(answer);
        if (dlg->IsLoaded()) dlg->Unload();
        CmpLog("clsNoteProc.CompareNoteFound: form frmDelOrCr shown");
      }
    }
  }
  // Built before the switch because the subject must be read while the note still exists; one
  // branch deletes it.
  const std::string head =
      "clsNoteProc.CompareNoteFound: note " + poNote.Subject() + " with ID: " + psID;
  switch (answer) {
    case frmDelOrCreate::kCreate:
      CmpLog(head + " on THIS FOUND that's not on other computer. NTENEW msg will be created");
      // kCmpNew gives a CPNWNT message. A receiver that already has a note with this ID refuses it
      // in ImportNote with a 900 instead of overwriting its own.
      CreateNoteDataFiles(poNote, folder, clsNote::kCmpNew, nullptr);
      break;
    case frmDelOrCreate::kDelete:
      CmpLog(head + " on THIS FOUND that's not on other computer. Note will be deleted on THIS");
      fldmon.DeleteItem(poNote, false);
      break;
    case kStop:
      if (g_.goCompareRun) g_.goCompareRun->StopFldComparing();
      // Tells the caller to stop going through the folder. No other branch writes pbCancel, so the
      // caller must set it to false beforehand.
      pbCancel = true;
      g_.machine().loop().DoEvents();
      break;
    default:
      CmpLog(head + " on THIS FOUND that's not on other computer: skipped");
      break;
  }
}

}  // namespace tov

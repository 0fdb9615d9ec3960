/*
 * Shows whether the add-in's current folder is synced and turns clicks into commands for the
 * add-in. The constructor initialises the library, then either shows a plain notice or lets
 * DispFldInfo choose the synced or the not-synced view. Flags and partners are asked anew at each
 * redraw; of the folder's state only folder_type_ is kept. The rows of lstComps carry data as
 * well: the undo command reads the partner's name and mark back from their text. Stop and undo
 * send their command, wait for the add-in to report it ready, and redraw.
 */
#include "proppages/ctlFolderSync.h"

#include <exception>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/Machine.h"
#include "proppages/OCXglobals.h"

namespace tov::proppages {
namespace {

constexpr int32_t kMailItemType = 0;

forms::LabelDesign Centred(forms::Rect at, bool bold = false) {
  return {.at = at, .word_wrap = true, .alignment = forms::vbCenter, .font = {.bold = bold}};
}
forms::LabelDesign Plain(forms::Rect at, bool bold = false) {
  return {.at = at, .word_wrap = true, .font = {.bold = bold}};
}

}  // namespace

// The two views share the same space: lblNotSynced reaches from 840 to 2295 twips and cmdStartSync
// from 2520 to 3015, both across lstComps, which runs from 1200 to 4065. Each view therefore has
// to hide the other's controls as well as show its own.
ctlFolderSync::ctlFolderSync(forms::Form& sheet, const forms::Rect& at)
    : UserControl(sheet, "ctlFolderSync", at),
      Image1(sheet, Child("Image1"), {.at = {120, 120, 480, 480}, .picture = "tovimer.png"}),
      lblTovimer(sheet, Child("lblTovimer"), Centred({720, 240, 4335, 255}, true)),
      lblComps(sheet, Child("lblComps"), Plain({120, 615, 2535, 585})),
      lblNotSynced(sheet, Child("lblNotSynced"), Centred({120, 840, 4935, 1455})),
      lblStopSync(sheet, Child("lblStopSync"), Centred({2715, 540, 2385, 795})),
      lstComps(sheet, Child("lstComps"),
               {.at = {120, 1200, 2535, 2865}, .font = {.name = "Courier New", .size = 9}}),
      cmdStopSyncAll(sheet, Child("cmdStopSyncAll"), {.at = {2715, 1380, 2385, 375}}),
      cmdAddComp(sheet, Child("cmdAddComp"), {.at = {2715, 1860, 2385, 375}}),
      lblAltNameExpl(sheet, Child("lblAltNameExpl"), Plain({2715, 2340, 2385, 435})),
      lblAltName(sheet, Child("lblAltName"), Plain({2715, 2820, 2385, 255}, true)),
      lblRO(sheet, Child("lblRO"), Plain({2715, 3135, 2385, 495}, true)),
      cmdUnsetRO(sheet, Child("cmdUnsetRO"), {.at = {2715, 3690, 2385, 375}}),
      cmdStartSync(sheet, Child("cmdStartSync"), {.at = {780, 2520, 3615, 495}}),
      lblFolderIDExpl(sheet, Child("lblFolderIDExpl"), Plain({120, 4200, 1455, 255})),
      lblFolderID(sheet, Child("lblFolderID"), Plain({1620, 4200, 1035, 255}, true)),
      lblROexpl(sheet, Child("lblROexpl"), Plain({120, 4560, 4935, 255})),
      machine_(sheet.ui().machine()) {
  Contain(Image1, lblTovimer, lblComps, lblNotSynced, lblStopSync, lstComps, cmdStopSyncAll,
          cmdAddComp, lblAltNameExpl, lblAltName, lblRO, cmdUnsetRO, cmdStartSync, lblFolderIDExpl,
          lblFolderID, lblROexpl);
  // The handlers capture this, so the page must stay at its address for as long as a control can
  // fire.
  lstComps.OnClick = [this] { lstComps_Click(); };
  cmdStartSync.OnClick = [this] { cmdStartSync_Click(); };
  cmdAddComp.OnClick = [this] { cmdAddComp_Click(); };
  cmdStopSyncAll.OnClick = [this] { cmdStopSyncAll_Click(); };
  cmdUnsetRO.OnClick = [this] { cmdUnsetRO_Click(); };

  // Without the add-in's class the page cannot work: the host hears of it.
  InitializeOCX(machine_);
  // From here on an Error is logged and the page still comes up with what was set so far, unlike a
  // failure of InitializeOCX above.
  try {
    Log("OCX:ctlFldSync.UserControl_Initialize runs");
    lblTovimer.Caption(Text("LNG473"));
    const Variant type = Ask("FolderType");
    // An Empty answer becomes -1, meaning no folder type. Zero could not serve for that, as it is
    // kMailItemType.
    folder_type_ = type.IsEmpty() ? -1 : type.ToInt32();
    const bool top_excluded = Flag("TlfIsExcl");
    if (folder_type_ != -1 && !top_excluded) {
      DispFldInfo();
      return;
    }
    lblNotSynced.Caption(top_excluded ? Text("LNG481") + "\r\n\r\n" + Text("LNG1138")
                                      : Text("LNG481"));
    lblNotSynced.Visible(true);
    // Only the picture, the title and the notice stay. With every button hidden, no command can be
    // given from this state.
    for (forms::Control* c : std::vector<forms::Control*>{
             &lstComps, &lblComps, &lblStopSync, &cmdStopSyncAll, &cmdAddComp, &cmdStartSync,
             &cmdUnsetRO, &lblFolderIDExpl, &lblFolderID, &lblROexpl, &lblRO, &lblAltNameExpl,
             &lblAltName})
      c->Visible(false);
  } catch (const Error& e) {
    LogFailure("Usercontrol_Initialize", e.Number(), e.Description());
  }
}

void ctlFolderSync::UserControl_Terminate() {
  // The constructor's InitializeOCX is matched by one CleanUPocx, even if the host terminates the
  // page twice.
  if (terminated_) return;
  terminated_ = true;
  CleanUPocx(machine_);
}

bool ctlFolderSync::Dirty() {
  // The commands act as soon as they are clicked, so mbChanges stays false and Apply has nothing
  // to do.
  Log(std::string("OCX:PropertyPage_Dirty fires.. mbChanges = ") + (mbChanges ? "True" : "False"));
  return mbChanges;
}

void ctlFolderSync::GetPageInfo(std::string& /*HelpFile*/, int32_t& /*HelpContext*/) {}

Variant ctlFolderSync::Ask(const std::string& key) { return OCXAsk(machine_, key); }
bool ctlFolderSync::Flag(const std::string& key) {
  // An Empty answer counts as false, so a command that depends on the flag stays disabled.
  const Variant v = Ask(key);
  return !v.IsEmpty() && v.ToBool();
}
std::string ctlFolderSync::Text(const std::string& key) {
  const Variant v = Ask(key);
  return v.IsEmpty() || v.IsNull() ? std::string() : v.ToString();
}
void ctlFolderSync::Send(const std::string& command, const std::string& value) {
  OCXSend(machine_, command, Variant(value));
}
void ctlFolderSync::Log(const std::string& line) { OCXLog(machine_, line); }
void ctlFolderSync::LogFailure(const char* proc, int32_t number, const std::string& description) {
  // A bad partner entry, for example, gives "OCX: error# 9 in ctlFolderSync.DispSyncInfo:
  // Subscript out of range".
  Log("OCX: error# " + std::to_string(number) + " in ctlFolderSync." + proc + ": " + description);
}

void ctlFolderSync::DispFldInfo() {
  if (Flag("IsSynced"))
    DispSyncInfo();
  else
    DispNotSyncedInfo();
}

void ctlFolderSync::DispSyncInfo() {
  forms::Form& sheet = Parent();
  // Puts the pointer back on every way out. It stands outside the try block, so it runs after a
  // failure has been logged. Its destructor must let no Error out, because an exception leaving a
  // destructor ends the program.
  struct Pointer {
    forms::Form& sheet;
    ~Pointer() {
      try {
        sheet.MousePointer(forms::vbDefault);
      } catch (const Error&) {
        // The pointer is the sheet's; a closed sheet has none.
      }
    }
  } restore{sheet};
  try {
    sheet.MousePointer(forms::vbHourglass);
    lstComps.Visible(true);
    lblComps.Caption(Text("LNG474"));
    lblComps.Visible(true);
    lblStopSync.Caption(Text("LNG1088"));
    lblStopSync.Visible(true);

    const std::string partners = Text("gsSyncFldWithComps");
    Log("OCX:DispSyncInfo: folder syncs with computers: " + partners);
    // Built aside: a bad entry leaves the list as it was.
    std::vector<std::string> lines;
    bool any_read_only = false;
    // "PCB^RO;PCC^" gives the rows "RO PCB" and "   PCC". Blank entries, such as one after a
    // closing semicolon, are skipped.
    for (const std::string& entry : SplitAll(partners, ";")) {
      if (Trim(entry).empty()) continue;
      const size_t mark = entry.find('^');
      // Without this check, mark + 1 would wrap round to 0 and the whole entry would be compared
      // with "RO".
      if (mark == std::string::npos) Raise(9, "ctlFolderSync", "Subscript out of range");
      const bool read_only = entry.substr(mark + 1) == "RO";
      any_read_only = any_read_only || read_only;
      // Both prefixes are three characters wide, which lines up the names in the fixed-width font
      // and lets cmdUnsetRO_Click cut the name at position 3. A writable partner called ROME
      // starts with blanks and is not taken for a read-only one.
      lines.push_back((read_only ? "RO " : "   ") + entry.substr(0, mark));
    }
    lstComps.Clear();
    for (const std::string& line : lines) lstComps.AddItem(line);

    const bool read_only_here = Flag("ReadOnly");
    lblNotSynced.Visible(false);
    cmdStartSync.Visible(false);
    cmdStopSyncAll.Caption(Text("LNG477"));
    cmdStopSyncAll.Visible(true);
    cmdAddComp.Caption(Text("LNG959"));
    cmdAddComp.Visible(true);
    // A folder that is read-only here disables both commands whatever EnableSync says; the flag is
    // then not even asked.
    const bool allowed = !read_only_here && Flag("EnableSync");
    cmdStopSyncAll.Enabled(allowed);
    cmdAddComp.Enabled(allowed);

    if (read_only_here) {
      lblRO.Caption(Text("LNG476"));
      lblRO.Visible(true);
      cmdUnsetRO.Visible(false);
    } else {
      lblRO.Visible(false);
      cmdUnsetRO.Caption(Text("LNG1202"));
      cmdUnsetRO.Visible(any_read_only);
      // The button waits for a click on a row marked RO; lstComps_Click enables it.
      cmdUnsetRO.Enabled(false);
    }

    lblFolderIDExpl.Caption("Tovimer folderID: ");
    lblFolderIDExpl.Visible(true);
    lblFolderID.Caption(Text("FolderID"));
    lblFolderID.Visible(true);

    lblROexpl.Caption(Text("LNG535"));
    lblROexpl.Visible(folder_type_ != kMailItemType);

    const std::string alt_name = Text("AltFldName");
    lblAltNameExpl.Caption(Text("LNG537"));
    lblAltName.Caption(alt_name);
    lblAltNameExpl.Visible(!alt_name.empty());
    lblAltName.Visible(!alt_name.empty());
  } catch (const Error& e) {
    LogFailure("DispSyncInfo", e.Number(), e.Description());
  }
}

void ctlFolderSync::DispNotSyncedInfo() {
  try {
    lstComps.Visible(false);
    lblComps.Visible(false);
    lblStopSync.Visible(false);
    lblNotSynced.Caption(Text("LNG475"));
    lblNotSynced.Visible(true);
    cmdStartSync.Caption(Text("LNG478"));
    cmdStartSync.Visible(true);
    cmdStartSync.Enabled(Flag("EnableSync"));
    // Together with the five controls above, this sets each control that DispSyncInfo may have
    // shown, so the page can change view after a stop. A control added to one view must be handled
    // in both.
    for (forms::Control* c : std::vector<forms::Control*>{
             &cmdStopSyncAll, &cmdAddComp, &cmdUnsetRO, &lblFolderIDExpl, &lblFolderID, &lblROexpl,
             &lblRO, &lblAltNameExpl, &lblAltName})
      c->Visible(false);
  } catch (const Error& e) {
    LogFailure("DispNotSyncedInfo", e.Number(), e.Description());
  }
}

void ctlFolderSync::lstComps_Click() {
  const int32_t row = lstComps.ListIndex();
  if (row < 0) return;
  cmdUnsetRO.Enabled(lstComps.List(row).starts_with("RO"));
}

void ctlFolderSync::WaitForOperation() {
  os::MessageLoop& loop = machine_.loop();
  const int64_t started = loop.clock().TickMs();
  // The flag is tested before the clock, so an operation that is already finished returns without
  // sleeping.
  while (!Flag("IsFldOperationReady")) {
    // The engine answers every stop and undo; one that hangs must not hold
    // the host's window for good.
    if (loop.clock().TickMs() - started >= kOperationWaitMs) {
      Log("OCX: no answer from the engine");
      // A timeout returns like a success; the caller then redraws from whatever the add-in reports
      // at that moment.
      return;
    }
    loop.Sleep(10);
    // Lets the window handle its events between two polls, which are 10 ms apart.
    loop.DoEvents();
  }
}

void ctlFolderSync::cmdStartSync_Click() {
  // The engine asks the password, refuses a folder read-only here and
  // opens the wizard.
  Send("SyncFolder", "");
}

void ctlFolderSync::cmdAddComp_Click() {
  // The engine's start asks the option password itself.
  Send("SyncFolder", "StartWithComps");
  DispSyncInfo();
}

void ctlFolderSync::cmdStopSyncAll_Click() {
  try {
    // The engine's stop asks the option password itself.
    Send("StopSync", "");
    // The redraw must come after the wait, or it could still show the state from before the stop.
    WaitForOperation();
    DispFldInfo();
  } catch (const Error& e) {
    LogFailure("cmdStopSyncAll_Click", e.Number(), e.Description());
  }
}

void ctlFolderSync::cmdUnsetRO_Click() {
  try {
    // The add-in asks the option password before it sends the lift.
    forms::Ui& ui = Parent().ui();
    const int32_t row = lstComps.ListIndex();
    // The row is read only when one is selected, since ListIndex is negative otherwise.
    const std::string line = row < 0 ? std::string() : lstComps.List(row);
    if (row < 0 || !line.starts_with("RO")) {
      ui.MsgBox(Text("LNG1203"), forms::vbInformation);
      return;
    }
    // Drops the mark and its blank: "RO PCB" gives "PCB", the name the command needs.
    const std::string name = line.substr(3);
    std::string question = Text("LNG1204");
    // Only the first "#$" is replaced by the name; a text without it is asked as it stands.
    if (const size_t at = question.find("#$"); at != std::string::npos)
      question.replace(at, 2, name);
    const int32_t answer = ui.MsgBox(question, forms::vbYesNo | forms::vbQuestion);
    Log("USER wants to undo RO flag with computer " + name);
    if (answer != forms::vbYes) return;
    Send("UnsetRO", name);
    WaitForOperation();
    DispFldInfo();
  } catch (const Error& e) {
    LogFailure("cmdUnsetRO_Click", e.Number(), e.Description());
  }
}

TOV_WINDOW_CLASS(ctlFolderSync);

}  // namespace tov::proppages

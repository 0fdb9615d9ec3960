/*
 * Wizard pages that prepare a fresh sync of one folder. In the pages that have it, DoActions tells
 * the wizard whether to show the page, skip it or show it without a way on, and SetCaptions fills
 * in the texts. Where a page asks a question, AllowNextStep stores the answer in the shared wizard
 * object, as CleanUpFld or ResyncID, and carries out nothing itself. Two pages act at once through
 * their own buttons: one deletes waiting message files, the other removes duplicate items. Errors
 * caught in these steps go to Report and do not leave the page.
 */
#include "engine/wizards/ReSyncPages.h"

#include <cctype>
#include "engine/wizards/PageDesigns.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/FileSystem.h"

namespace tov {
namespace {

using namespace pages;

// Compared with a folder's DefaultItemType to choose the wording of the result once duplicates are
// removed.
constexpr int32_t kNoteType = 5;
// Characters kept for the computer name at the start of each list row. The row is built and later
// read back with this width, so both uses must agree.
constexpr size_t kNameWidth = 20;
constexpr const char* kLineBreak = "\r\n";

// Fills with blanks on the right but never cuts: "PC1" at width 20 gets 17 blanks, while a text of
// 20 or more comes back unchanged. The size test also keeps the unsigned subtraction from wrapping
// round to a huge count.
std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The folder's name as the headers show it: without its sync marker, in
// capitals.
std::string Headline(const ol::mapi::Folder& folder) {
  return os::text::Upper(RemoveSyncSuffix(folder.Name()));
}

// Subfolders count as content: a folder without items of its own but with one subfolder is not
// empty.
bool IsEmptyFolder(const ol::mapi::Folder& folder) {
  return folder.Items().Count() == 0 && folder.Folders().Count() == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Resync welcome

ctlReSyncStart::ctlReSyncStart(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 495})),
      lblNote(wizard, Child("lblNote"), BoldOf(Body({240, 1650, 6900, 255}))),
      lblWarning(wizard, Child("lblWarning"), Body({240, 1950, 6900, 1335})),
      lblClickNext(wizard, Child("lblClickNext"), Body({240, 3450, 6900, 390})),
      lblWarning3(wizard, Child("lblWarning3"), BoldOf(Body({240, 3900, 6900, 255}))) {
  Contain(lblExplain, lblNote, lblWarning, lblClickNext, lblWarning3);
}

// Refuses the resync in two cases by returning kxShowStepNoNext, so the page still appears and can
// explain why. Emptiness is tested first, and SetCaptions tests in the same order, so an empty
// folder gets the text about being empty even if the second case would apply too.
int32_t ctlReSyncStart::DoActions() {
  moFld = Folder1();
  if (IsEmptyFolder(moFld)) {
    Log("ctlReSyncStart.DoActions: folder " + moFld.Name() + " is empty! Resync is not possible");
    return kxShowStepNoNext;
  }
  // Without a folder monitor this test is passed over and the resync may go on. The flag set here
  // is what SetCaptions reads to choose its text.
  if (g().gofldmon && g().gofldmon->IsAltFldNameOnThis(moFld)) {
    mbAltNameOnThis = true;
    return kxShowStepNoNext;
  }
  return kxShowStep;
}

// Writes the normal texts first, then replaces them if the folder is refused. The second refusal
// depends on the flag from DoActions, while emptiness is worked out afresh.
void ctlReSyncStart::SetCaptions() {
  moFld = Folder1();
  const std::string name = Headline(moFld);
  lblStepname.Caption(Text(1107, name));
  lblShortExpl.Caption(Text(1108));
  lblExplain.Caption(Text(1109, name));
  lblNote.Caption(Text(1110));
  lblWarning.Caption(Text(1111));
  lblClickNext.Caption(Text(1112));
  lblWarning3.ForeColor(kRed);
  lblWarning3.Caption(Text(502));
  // Turns the page into a plain refusal: four labels disappear and lblWarning, the tallest of the
  // five, carries the reason. The header labels stay.
  const auto refuse = [&](const std::string& warning) {
    for (forms::Label* l : {&lblExplain, &lblNote, &lblClickNext, &lblWarning3}) l->Visible(false);
    lblWarning.Caption(warning);
  };
  if (IsEmptyFolder(moFld)) {
    refuse(Text(1068, moFld.Name()));
  } else if (mbAltNameOnThis) {
    std::string org_name;
    std::string org_comp;
    // The monitor is needed for the names in the message, so a null pointer raises an Error here
    // before it could be dereferenced.
    if (!g().gofldmon) Raise(kNoObject, "ctlReSyncStart.Show", "no folder monitor");
    g().gofldmon->GetOrgFldInfo(moFld, org_name, org_comp);
    refuse(Text(1194, RemoveSyncSuffix(moFld.Name()), org_name, org_comp) + kLineBreak +
           kLineBreak + Text(1195, org_name, org_comp));
  }
}

// ---------------------------------------------------------------------------
// Merge or empty first

ctlReSyncHow::ctlReSyncHow(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 975})),
      rbMerge(wizard, Child("rbMerge"), {.at = {240, 2090, 4000, 255}, .value = true}),
      rbEmpty(wizard, Child("rbEmpty"), {.at = {240, 2440, 4000, 255}}),
      lblRecommend(wizard, Child("lblRecommend"), Body({600, 2790, 6500, 1365})),
      lblBackup(wizard, Child("lblBackup"), Hidden(BoldOf(Body({240, 4230, 6900, 495})))) {
  Contain(lblExplain, rbMerge, rbEmpty, lblRecommend, lblBackup);
  // Each button has its own handler, but both come to the same result: the backup note shows only
  // while rbEmpty is chosen. It starts hidden because rbMerge is preselected.
  rbEmpty.OnClick = [this] { lblBackup.Visible(rbEmpty.Value()); };
  rbMerge.OnClick = [this] { lblBackup.Visible(!rbMerge.Value()); };
}

int32_t ctlReSyncHow::DoActions() { return wizard().AdvancedMode ? kxSkipStep : kxShowStep; }

void ctlReSyncHow::SetCaptions() {
  const ol::mapi::Folder& folder = Folder1();
  lblStepname.Caption(Text(1101));
  lblShortExpl.Caption(Text(1102, Headline(folder)));
  lblExplain.Caption(Text(1100));
  rbMerge.Caption(Text(1103));
  rbEmpty.Caption(Text(1104));
  lblRecommend.Caption(Text(1105));
  // The name shown is built from the folder's name without its sync marker: "Sales" gives
  // "Sales_Backup".
  lblBackup.Caption(Text(1106, RemoveSyncSuffix(folder.Name()) + "_Backup"));
  // Filling in the page involves no click, so the note's visibility is taken here from the choice
  // as it stands.
  lblBackup.Visible(rbEmpty.Value());
}

// Only records the choice; no folder is emptied here. Both branches write CleanUpFld, so someone
// who comes back and changes from empty to merge clears the earlier answer. An Error is reported
// and gives 0 in place of kxShowNext.
int32_t ctlReSyncHow::AllowNextStep() {
  try {
    if (rbEmpty.Value()) {
      wizard().CleanUpFld = true;
      Log("ctlReSyncHow.AllowNextStep: user wants to empty the folder on the target computers");
    } else {
      wizard().CleanUpFld = false;
      Log("ctlReSyncHow.AllowNextStep: folder will be merged");
    }
    return kxShowNext;
  } catch (const Error&) {
    Report("ctlReSyncHow.AllowNextStep");
    return 0;
  }
}

// ---------------------------------------------------------------------------
// A new folder ID

ctlReSyncID::ctlReSyncID(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 975})),
      lblFolderID(wizard, Child("lblFolderID"), {.at = {240, 2200, 3000, 255}, .auto_size = true}),
      lblID(wizard, Child("lblID"), BoldOf(Body({3240, 2200, 3000, 255}))),
      chkFolderID(wizard, Child("chkFolderID"), {.at = {240, 2700, 4000, 255}}) {
  Contain(lblExplain, lblFolderID, lblID, chkFolderID);
}

void ctlReSyncID::SetCaptions() {
  const ol::mapi::Folder& folder = Folder1();
  lblStepname.Caption(Text(1129));
  lblShortExpl.Caption(Text(1130, RemoveSyncSuffix(folder.Name())));
  lblExplain.Caption(Text(1131));
  lblFolderID.Caption(Text(1132));
  // lblFolderID sizes itself to its text, so its caption must be set before its width is read.
  // With a left edge of 240 and a width of 1500, the ID starts at 1740 and not at its design
  // position of 3240.
  lblID.Left(lblFolderID.Left() + lblFolderID.Width());
  // Without a folder monitor the ID stays blank and the page still works.
  lblID.Caption(g().gofldmon ? g().gofldmon->GetFldID(folder) : std::string());
  chkFolderID.Caption(Text(1133) + " ");
}

int32_t ctlReSyncID::AllowNextStep() {
  try {
    // Any state other than vbChecked counts as no, and the value is written each time, so clearing
    // the box after going back takes effect.
    wizard().ResyncID = chkFolderID.Value() == forms::vbChecked;
    return kxShowNext;
  } catch (const Error&) {
    Report("ctlReSyncID.AllowNextStep");
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Files still waiting for a partner

ctlReSyncFiles::ctlReSyncFiles(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 735})),
      lstComps(wizard, Child("lstComps"),
               [] {
                 forms::ListBoxDesign d;
                 d.at = {240, 1850, 4800, 1500};
                 d.style = forms::vbListBoxCheckbox;
                 // A fixed-pitch font, so that names padded with blanks put the counts in one
                 // column.
                 d.font.name = "Courier New";
                 d.font.size = 9;
                 return d;
               }()),
      // Under the list: beside it there is no room for its text.
      cmdDelete(wizard, Child("cmdDelete"), {.at = {240, 3420, 2640, 375}, .enabled = false}),
      lblRecommend(wizard, Child("lblRecommend"), BoldOf(Body({240, 3870, 6900, 255}))),
      lblAction1(wizard, Child("lblAction1"), Body({480, 4170, 6600, 255})),
      lblAction2(wizard, Child("lblAction2"), Body({480, 4470, 6600, 390})),
      lblClickNext(wizard, Child("lblClickNext"), Body({240, 4905, 6900, 255})) {
  Contain(lblExplain, lstComps, cmdDelete, lblRecommend, lblAction1, lblAction2, lblClickNext);
  // Both events lead to the same handler, which goes through the whole list and so has no use for
  // the row number.
  lstComps.OnClick = [this] { lstComps_Click(); };
  lstComps.OnItemCheck = [this](int32_t) { lstComps_Click(); };
  cmdDelete.OnClick = [this] { cmdDelete_Click(); };
}

// Decides by name alone which files may be counted and deleted. Accepted are names starting with
// "z_" in either case with at least one more character, and names of exactly six digits, a dot and
// txt, msg or rtf. So "000123.MSG" and "z_1" pass, while "z_", "00123.msg" and "000123.doc" do
// not.
bool ctlReSyncFiles::IsMessageFile(const std::string& name) {
  if (name.size() > 2 && (name[0] == 'z' || name[0] == 'Z') && name[1] == '_') return true;
  if (name.size() != 10 || name[6] != '.') return false;
  for (size_t i = 0; i < 6; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  const std::string ext = os::text::Lower(name.substr(7));
  return ext == "txt" || ext == "msg" || ext == "rtf";
}

// Used both for counting and for deleting, so the two follow one rule. Returns bare names; callers
// must join them with the folder again.
std::vector<std::string> ctlReSyncFiles::MessageFiles(const std::string& folder) const {
  const os::FileSystem& files = g().machine().files();
  std::vector<std::string> out;
  for (const std::string& name : files.List(folder + "\\*.*", os::vbNormal)) {
    if (name == "." || name == ".." || !IsMessageFile(name)) continue;
    // Links are left out, so they are neither counted nor handed to Kill.
    if (files.IsLink(os::JoinName(folder, name))) continue;
    out.push_back(name);
  }
  return out;
}

void ctlReSyncFiles::SetCaptions() {
  lblStepname.Caption(Text(1116));
  lblShortExpl.Caption(Text(1117));
  lblExplain.Caption(Text(1118));
  cmdDelete.Caption(Text(1119));
  lblRecommend.Caption(Text(1120));
  lblAction1.Caption(Text(1121));
  lblAction2.Caption(Text(1122));
  lblClickNext.Caption(Text(1125));
}

// Lists the partners with more than kManyFiles message files; a count equal to the limit is not
// listed. With no such partner the page is skipped. If an Error ends the loop early, the answer
// reached so far stands, so a page with a finished row is still shown.
int32_t ctlReSyncFiles::DoActions() {
  int32_t answer = kxSkipStep;
  try {
    lstComps.Clear();
    // lstComps_Click only switches the button on, so a freshly filled list has to switch it off
    // here.
    cmdDelete.Enabled(false);
    const PartnerList& comps = wizard().SyncComputers;
    for (size_t i = 0; i < comps.size(); ++i) {
      const std::shared_ptr<clsComputer>& comp = comps[i];
      if (!comp) continue;
      const std::string folder = comp->SavePath();
      // On a LAN server only the server's folder is looked at: messages on
      // their way through the FTP server or the local queue are not ours
      // to delete.
      if (g().gbCSmode && folder != comp->SavePathLAN()) continue;
      // An empty path would turn the search into "\*.*", the root of the current drive.
      if (folder.empty()) continue;
      const int32_t n = static_cast<int32_t>(MessageFiles(folder).size());
      if (n <= kManyFiles) continue;
      lstComps.AddItem(Pad(comp->Name().substr(0, kNameWidth), kNameWidth) + std::to_string(n) +
                       " " + Text(1123));
      // Keeps the computer's position in SyncComputers, which differs from the row once a partner
      // is left out: if only positions 0 and 2 are listed, row 1 holds 2.
      lstComps.ItemData(lstComps.ListCount() - 1, static_cast<int32_t>(i));
      Log("ctlResSyncFiles.DoActions: " + std::to_string(n) + " files in path " + folder);
      answer = kxShowStep;
    }
  } catch (const Error&) {
    Report("ctlResSyncFiles.DoActions");
  }
  return answer;
}

void ctlReSyncFiles::lstComps_Click() {
  for (int32_t row = 0; row < lstComps.ListCount(); ++row)
    if (lstComps.Selected(row)) {
      cmdDelete.Enabled(true);
      return;
    }
}

// Deletes the message files of each checked computer and marks its row as done. The folder is
// listed again at this moment, so files that arrived after the count are deleted too. An Error
// ends the whole loop; rows already handled keep their new text.
void ctlReSyncFiles::cmdDelete_Click() {
  try {
    Log("ctlResSyncFiles.cmdDelete_Click: user wants to delete temporary files");
    const PartnerList& comps = wizard().SyncComputers;
    os::FileSystem& files = g().machine().files();
    for (int32_t row = 0; row < lstComps.ListCount(); ++row) {
      if (!lstComps.Selected(row)) continue;
      // The row's own computer, never another of the same first letters.
      const int32_t index = lstComps.ItemData(row);
      // The stored position is checked against the present partner list before use, and a row that
      // no longer fits is passed over.
      if (index < 0 || static_cast<size_t>(index) >= comps.size() || !comps[index]) continue;
      const std::string folder = comps[index]->SavePath();
      Log("ctlResSyncFiles.cmdDelete_Click: all files will be deleted in folder " + folder);
      if (g().syncLog)
        g().syncLog->WriteToLog("RESYNC wizard: all files will be deleted in folder " + folder);
      for (const std::string& name : MessageFiles(folder)) files.Kill(os::JoinName(folder, name));
      const std::string key = Trim(lstComps.List(row).substr(0, kNameWidth));
      lstComps.RemoveItem(row);
      // The row is replaced in place, so the loop's row numbers stay valid. A name of 9 characters
      // is padded to 19 plus one blank, which puts the text where the count stood; a name of the
      // full 20 still gets a blank after it.
      lstComps.AddItem(Pad(key, kNameWidth - 1) + " " + Text(1124), row);
      // The replaced row is a new entry, so it needs its computer's position again for a later
      // click.
      lstComps.ItemData(row, index);
      lstComps.Refresh();
    }
    cmdDelete.Enabled(false);
  } catch (const Error&) {
    Report("ctlResSyncFiles.cmdDelete_Click");
  }
}

// ---------------------------------------------------------------------------
// Duplicates

ctlRemoveDups::ctlRemoveDups(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 780})),
      cmdRemDups(wizard, Child("cmdRemDups"), {.at = {240, 1900, 2640, 375}}),
      ProgBar(wizard, Child("ProgBar"), {.at = {240, 2500, 6900, 255}, .visible = false}),
      lblBusy(wizard, Child("lblBusy"), Hidden(Body({240, 2850, 6900, 495}))),
      lblWarning(wizard, Child("lblWarning"), [] {
        forms::LabelDesign d = Hidden(BoldOf(Body({240, 3600, 6900, 255})));
        d.alignment = forms::vbCenter;
        d.fore_color = kRed;
        return d;
      }()) {
  Contain(lblExplain, cmdRemDups, ProgBar, lblBusy, lblWarning);
  cmdRemDups.OnClick = [this] { cmdRemDups_Click(); };
}

// Keeps the folder for cmdRemDups_Click, which works on moFld and does not ask for Folder1 again;
// this must therefore run before the button is used.
int32_t ctlRemoveDups::DoActions() {
  moFld = Folder1();
  return kxShowStep;
}

void ctlRemoveDups::SetCaptions() {
  lblStepname.Caption(Text(1042));
  lblShortExpl.Caption(Text(1113));
  lblExplain.Caption(Text(1114));
  cmdRemDups.Caption(Text(1042));
  lblWarning.Caption(Text(1041));
  lblWarning.Visible(false);
}

// Runs the removal while the page is shown. Back, Next and the button itself are disabled first,
// so the person cannot leave or start a second run meanwhile. Back and Next are enabled after the
// try block, which is reached on success and after a caught Error alike.
void ctlRemoveDups::cmdRemDups_Click() {
  frmSyncWiz& w = wizard();
  try {
    Log("ctlRemoveDups.cmdRemDups_Click: duplicates will be removed");
    w.cmdBack.Enabled(false);
    w.cmdNext.Enabled(false);
    cmdRemDups.Enabled(false);
    lblWarning.Visible(true);
    lblBusy.Caption(Text(178, moFld.Name()));
    lblBusy.Visible(true);
    ProgBar.Visible(true);
    ProgBar.Min(0);
    const int32_t count = moFld.Items().Count();
    // For an empty folder Max is left alone, since a Max of 0 with a Min of 0 would give the bar
    // no range.
    if (count > 0) ProgBar.Max(count);
    // Unlike the welcome page, which passes over its test without a monitor, this step cannot work
    // without one. The Error is caught below, so it is reported and the wizard's buttons come
    // back.
    if (!g().gofldmon) Raise(kNoObject, "ctlRemoveDups.cmdRemDups_Click", "no folder monitor");
    const int32_t n = g().gofldmon->RemDuplicatesInFld(moFld, &ProgBar);
    // Finding nothing names the folder; otherwise the count is shown, with a separate wording for
    // folders whose default type is kNoteType.
    if (n == 0)
      lblBusy.Caption(Text(1044, moFld.Name()));
    else if (moFld.DefaultItemType() == kNoteType)
      lblBusy.Caption(Text(1047, std::to_string(n)));
    else
      lblBusy.Caption(Text(1045, std::to_string(n)));
    Log("ctlRemoveDups.cmdRemDups_Click: " + std::to_string(n) + " duplicates found");
    // The sync log is optional. When present it gets an entry even if the count is 0.
    if (g().syncLog) {
      g().syncLog->WriteEmptyLine();
      g().syncLog->WriteToLog("RESYNC wizard removed " + std::to_string(n) +
                              " duplicate items found in folder " + moFld.Name());
    }
  } catch (const Error&) {
    Report("ctlRemoveDups.cmdRemDups_Click");
  }
  // Also after a failure: the person goes on or back; the removal is not
  // offered again.
  w.cmdBack.Enabled(true);
  w.cmdNext.Enabled(true);
}

TOV_WINDOW_CLASS(ctlReSyncFiles);
TOV_WINDOW_CLASS(ctlReSyncHow);
TOV_WINDOW_CLASS(ctlReSyncID);
TOV_WINDOW_CLASS(ctlReSyncStart);
TOV_WINDOW_CLASS(ctlRemoveDups);

}  // namespace tov

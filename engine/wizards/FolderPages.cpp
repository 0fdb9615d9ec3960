/*
 * Runs two wizard pages on which a person picks a folder, and makes or tests what the pick needs
 * before the wizard goes on. DoActions prepares a page, the create button adds a folder with the
 * expected name below the highlighted entry, and AllowNextStep judges the choice. On the server
 * page DoActions has to come first, because it loads the computer record and start folder that the
 * other methods read. That page writes its result to the computer record; the local page writes
 * its result to the wizard. Both store a newly chosen folder after the folder making or the write
 * test has succeeded.
 */
#include "engine/wizards/FolderPages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <vector>
#include "engine/wizards/PageDesigns.h"

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/computers/dwNetwork.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

using namespace pages;

// Raised when MkDir came back without an error but the folder is not there, so that this case
// lands in the same catch block as a MkDir that failed openly.
constexpr int32_t kFolderNotMade = 777;

// The comparison is case-sensitive. The length test comes first because the subtraction is
// unsigned and would wrap for a tail longer than the text.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes off one backslash at most: "D:\Data\" becomes "D:\Data" and "C:\" becomes "C:". Callers
// can then test the end of the path and append "\Name" without doubling the separator.
std::string WithoutTrailingSlash(std::string p) {
  if (!p.empty() && p.back() == '\\') p.pop_back();
  return p;
}

// A drive root already ends in a backslash, so "C:\" stays as it is while "C:\Work" becomes
// "C:\Work\"; a folder name can follow directly in both cases.
std::string WithSlash(const std::string& p) { return EndsWith(p, "\\") ? p : p + "\\"; }

// Opens the list at a drive; a drive without a medium or gone sends it
// back to C without a message.
void OpenDrive(SrvGlobals& g, forms::DriveListBox& drives, forms::DirListBox& folders,
               const std::string& handler) {
  try {
    const std::string chosen = drives.Drive();
    // Two backslashes at any place in the entry mark a drive that stands for a network path. Such
    // a drive is refused with a message, and the list goes back to C.
    if (chosen.find("\\\\") != std::string::npos) {
      g.ShowMsgBox(g.lang->GetStr(892));
      drives.Drive("C");
      return;
    }
    try {
      // The entry can carry more than the drive, so its first two characters are taken: "d:
      // [DATA]" opens "d:\".
      folders.Path(chosen.substr(0, 2) + "\\");
    } catch (const Error&) {
      drives.Drive("C");
    }
  } catch (const Error&) {
    // Reached when the drive cannot be read or the return to C fails too. The caller passes its
    // own name so that the report tells which page's list it was.
    if (g.errHandler) g.errHandler->HandleError(handler);
  }
}

}  // namespace

// --- The data folder on the server, in the cloud folder or in a partner's
// share.

ctlFolder::ctlFolder(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 3000, 3315})),
      drvBox(wizard, Child("drvBox"), {.at = {3480, 960, 3360, 315}, .visible = false}),
      dirFolders(wizard, Child("dirFolders"), {.at = {3480, 1320, 3360, 2400}}),
      cmdCreateFld(wizard, Child("cmdCreateFld"), {.at = {3480, 3840, 3360, 312}}),
      lblSelectSame(wizard, Child("lblSelectSame"), [] {
        // The label design needs two changes after Body has built it, and a member initializer
        // takes one expression, hence the lambda that is called on the spot.
        forms::LabelDesign d = Body({240, 4320, 6600, 375}, false);
        d.font.bold = true;
        d.fore_color = kRed;
        return d;
      }()) {
  Contain(lblExplanation, drvBox, dirFolders, cmdCreateFld, lblSelectSame);
  cmdCreateFld.OnClick = [this] { cmdCreateFld_Click(); };
  drvBox.OnChange = [this] { drvBox_Change(); };
}

void ctlFolder::UserControl_Show() { Focus(dirFolders); }

// Asks the network under which user name the share is connected. The name goes into the messages
// about a share that cannot be read.
std::string ctlFolder::UserOf(const std::string& unc) const {
  return dwNetwork(wizard().g().machine().network()).WNetGetUser(unc);
}

std::string ctlFolder::Highlighted() const { return dirFolders.List(dirFolders.ListIndex()); }

// Sets the texts for one of three modes and, with them, folder_name_, which the create button both
// shows and makes. DoActions calls it after loading computer_ and start_folder_, since the texts
// contain them.
void ctlFolder::SetCaptions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  lblStepname.Caption(Text(66));
  // The cloud is a kind of client-server mode, so it has to be tested before the plain CSmode
  // branch, which would otherwise take it.
  if (w.CSmode() && w.CloudMode()) {
    lblShortExpl.Caption(Text(1246));
    lblExplanation.Caption(Text(1247));
    // The constructor leaves the drive list hidden. It comes up here because a cloud folder may
    // lie on another drive of this computer, while the other modes begin at a given share.
    drvBox.Visible(true);
    folder_name_ = "ToviServer";
  } else if (w.CSmode()) {
    lblShortExpl.Caption(Text(810, start_folder_));
    lblExplanation.Caption(Text(811));
    folder_name_ = "ToviServer";
  } else {
    const std::string partner = computer_ ? computer_->Name() : "";
    lblShortExpl.Caption(Text(67, start_folder_));
    lblExplanation.Caption(Text(68, partner) + "\r\n\r\n" + g.lang->GetStr(69, partner, partner));
    lblSelectSame.Caption(g.lang->GetStr(1079, partner, partner));
    folder_name_ = "Tovimer_Data";
  }
  // Undoes what a click on the create button left behind: that click hides the button and may show
  // this label, and the page can be entered again.
  lblSelectSame.Visible(false);
  cmdCreateFld.Caption(Text(812, folder_name_));
  cmdCreateFld.Visible(true);
}

// Answers kxShowStep when the folder list could be opened and kxShowStepNoNext when it could not,
// so that the person sees the explanation but cannot go on from an unread folder.
int32_t ctlFolder::DoActions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  Log("ctlFolder.DoActions called");
  computer_ = w.Computer();
  const std::string unc = computer_ ? computer_->UncName() : "";
  try {
    // With this flag the list starts at the wizard's LAN path; otherwise it starts at the share
    // stored on the computer record.
    use_m_drive_ = w.CSmode() && w.UseMDrive();
    start_folder_ = use_m_drive_ ? w.CSpathLan() : computer_->Share();
    SetCaptions();
    // In the cloud nothing on the network is chosen: the list starts at
    // the root of this computer's C drive.
    if (start_folder_.empty() && w.CloudMode()) {
      drvBox.Drive("C");
      dirFolders.Path("C:\\");
    } else {
      dirFolders.Path(start_folder_);
    }
    Log("ctlFolder.DoActions: Share isn't Tovimer folder; ctlFolder showed");
    return kxShowStep;
  } catch (const Error& e) {
    const int32_t n = e.Number();
    const std::string user = UserOf(unc);
    // These two numbers are treated as a share that cannot be reached and get a message box. Other
    // errors replace the explanation on the page itself and also go to the error handler.
    if (n == 76 || n == 75) {
      g.ShowMsgBox(g.lang->GetStr(70, start_folder_, unc) + "\r\n" +
                   g.lang->GetStr(163, user, unc));
      Log("ctlFolder.DoActions: comp not available; err# 76 trying to read from share" +
          start_folder_ + " on " + unc);
    } else {
      lblExplanation.Caption(Text(108, unc) + "\r\n\r\n" + g.lang->GetStr(105, user, unc) +
                             "\r\n\r\n" + Text(106, unc) + "\r\n\r\n" +
                             g.lang->GetStr(107, user, unc));
      if (g.errHandler) g.errHandler->HandleError("ctlFolder.Doactions");
    }
    return kxShowStepNoNext;
  }
}

// Called straight after MkDir, which may report nothing although no folder came of it. The raise
// hands the failure to the caller's catch block, where the person is told.
void ctlFolder::CheckIfFldCreated(const std::string& path) {
  if (wizard().g().machine().files().FolderExists(path)) {
    Log("ctlFolder.CheckIfFldCreated: folder created: " + path);
    return;
  }
  Log("ctlFolder.CheckIfFldCreated: folder " + path +
      " not created but MkDir doesn't generate errors");
  Raise(kFolderNotMade, "ctlFolder.CheckIfFldCreated", "folder " + path + " could not be created");
}

void ctlFolder::cmdCreateFld_Click() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  std::string path;
  try {
    // With "D:\Shared" highlighted and folder_name_ "ToviServer" this gives
    // "D:\Shared\ToviServer". The variable is declared outside the try so that the failure message
    // can name the path.
    path = WithSlash(Highlighted()) + folder_name_;
    os::FileSystem& files = g.machine().files();
    // A folder that is there already is not made again and gets no message; it is simply opened
    // below.
    if (!files.FolderExists(path) && !files.FileExists(path)) {
      files.MkDir(path);
      CheckIfFldCreated(path);
      g.ShowMsgBox(Text(813, path));
    }
    dirFolders.Path(path);
    // A second click would make another folder of the same name inside the new one, so the button
    // goes until SetCaptions shows it again.
    cmdCreateFld.Visible(false);
    // SetCaptions gives this label its text in the peer-to-peer branch alone, so it stays hidden
    // in the client-server modes.
    if (!w.CSmode()) lblSelectSame.Visible(true);
  } catch (const Error&) {
    g.ShowMsgBox(g.lang->GetStr(72, path, computer_ ? computer_->UncName() : ""));
    if (g.errHandler) g.errHandler->HandleError("ctlFolder.cmdCreateFld_Click");
  }
}

void ctlFolder::drvBox_Change() {
  OpenDrive(wizard().g(), drvBox, dirFolders, "ctlFolder.drvBox_Change");
}

// Makes a folder named after this computer in the chosen data folder and stores it as the
// partner's RemotePath: "\\PCB\Share\Tovimer_Data" on computer PCA gives
// "\\PCB\Share\Tovimer_Data\PCA". On failure the person has been told here, so AllowNextStep just
// logs the false.
bool ctlFolder::CreateP2PFolder(const std::string& path) {
  SrvGlobals& g = wizard().g();
  try {
    os::FileSystem& files = g.machine().files();
    const std::string target = os::JoinName(path, g.computerName);
    if (files.FolderExists(target)) {
      Log("ctlFolder.CreateP2PFolder: path set to: " + target);
    } else {
      files.MkDir(target);
      if (!files.FolderExists(target)) {
        Log("ctlFolder.CreateP2PFolder: folder not created but MkDir doesn't generate errors");
        Raise(kFolderNotMade, "ctlFolder.CreateP2PFolder",
              "folder " + target + " could not be created");
      }
      Log("ctlFolder.CreateP2PFolder: folder created: " + target);
    }
    // Set after the folder is known to exist, so a failed attempt leaves the path on the record as
    // it was.
    computer_->RemotePath(target);
    return true;
  } catch (const Error&) {
    g.ShowMsgBox(g.lang->GetStr(72, path, computer_->UncName()));
    if (g.errHandler) g.errHandler->HandleError("ctlFolder.CreateP2PFolder");
    return false;
  }
}

// Completes the tree in which each pair of computers has a folder on both sides. When PCA joins a
// server folder holding PCB and PCC, it makes PCB\PCA, PCC\PCA, PCA, PCA\PCB and PCA\PCC. Folders
// already there are kept, so a run that broke off can be repeated.
bool ctlFolder::CreateCSmodeFoldersLAN(const std::string& path) {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  const std::string self = g.computerName;
  // Follows the folder being worked on, so that the catch block can name the one that failed; it
  // is still empty when reading the list fails.
  std::string making;
  try {
    Log("ctlFolder.CreateCSmodeFoldersLAN: folders will be created in ToviServer folder " + path);
    os::FileSystem& files = g.machine().files();
    std::vector<std::string> others;
    for (const std::string& name : files.List(path + "\\*", os::vbDirectory)) {
      // Entries that belong to the program and not to a computer. They must be skipped before the
      // dot test below, which would otherwise refuse the folder because of "CnfComputers.txt".
      if (name == "CnfComputers.txt" || name.rfind("Tovimer", 0) == 0 || name == "Logs") continue;
      // An unknown name with a dot means that this is not a plain server folder. The method stops
      // here before a folder has been made, because all making waits until the whole list has been
      // read.
      if (name.find('.') != std::string::npos) {
        g.ShowMsgBox(Text(773));
        return false;
      }
      // Case is ignored so that an own folder written "pca" is not taken for a partner of PCA,
      // which would add folders pairing the computer with itself.
      if (os::text::Upper(name) == os::text::Upper(self)) continue;
      // JoinName is called for its check alone: it raises for a name that cannot be a folder's,
      // and that entry is passed over instead of stopping the whole run.
      try {
        (void)os::JoinName(path, name);
      } catch (const Error&) {
        Log("ctlFolder.CreateCSmodeFoldersLAN: entry " + name + " passed over: not a folder name");
        continue;
      }
      others.push_back(name);
    }
    const auto make = [&](const std::string& folder) {
      making = folder;
      if (files.FolderExists(folder)) {
        Log("ctlFolder.CreateCSmodeFoldersLAN: folder " + folder + " already exists");
        return;
      }
      files.MkDir(folder);
      CheckIfFldCreated(folder);
    };
    for (const std::string& other : others) make(os::JoinName(os::JoinName(path, other), self));
    const std::string own = os::JoinName(path, self);
    // The own folder comes before the partners' folders that go into it in the next loop.
    make(own);
    for (const std::string& other : others) make(os::JoinName(own, other));
    // Recorded when the tree is complete, and before AddCompToLANCnf, which builds the path of the
    // partner list from this value.
    computer_->RemotePathLAN(path);
    if (w.CloudMode()) AddCompToLANCnf();
    return true;
  } catch (const Error&) {
    g.ShowMsgBox(g.lang->GetStr(72, making, computer_->UncName()));
    if (g.errHandler) g.errHandler->HandleError("ctlFolder.CreateCSmodeFoldersLAN");
    return false;
  }
}

bool ctlFolder::AddCompToLANCnf() {
  SrvGlobals& g = wizard().g();
  try {
    std::string cnf = os::JoinName(computer_->RemotePathLAN(), "CnfComputers.txt");
    int32_t mode = 0;
    std::string name = g.computerName;
    std::string friendly = computer_->FriendlyName();
    std::string prefix = computer_->PrefixOnOther();
    std::string id;
    return g.goComputers->AddCompToCnfFile(cnf, mode, name, friendly, prefix, id);
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("ctlFolder.AddCompToLANCnf");
    return false;
  }
}

// The answer starts as kxDoNotShowNext and changes only after the folders have been made, so a
// refusal or an error keeps the person on the page.
int32_t ctlFolder::AllowNextStep() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  int32_t result = kxDoNotShowNext;
  const std::string unc = computer_ ? computer_->UncName() : "";
  try {
    std::string path = WithoutTrailingSlash(Highlighted());
    os::FileSystem& files = g.machine().files();
    if (!w.CSmode()) {
      bool accepted = true;
      // Either library marks the program's own folder, whose data lies one level down:
      // "\\PCB\Tovimer" is taken as "\\PCB\Tovimer\Data".
      if (files.FileExists(path + "\\TovimerPro.dll") ||
          files.FileExists(path + "\\TovimerLite.dll")) {
        path += "\\Data";
      } else if (EndsWith(path, "Tovimer_Data")) {
      } else if (EndsWith(os::text::Upper(path), "\\DATA") &&
                 files.FileExists(path + "\\CnfComputers.txt")) {
      } else {
        accepted = false;
      }
      if (!accepted) {
        g.ShowMsgBox(Text(71));
        Log("ctlFolder.AllowNextStep = kxDoNotShowNext; Tovimer folder hasn't been selected");
      } else if (CreateP2PFolder(path)) {
        result = kxShowNext;
        Log("ctlFolder.AllowNextStep = kxShowNext");
      } else {
        Log("ctlFolder.AllowNextStep = kxDoNotShowNext; CreateP2PFolder = false");
      }
      return result;
    }
    // The client-server modes accept a folder by the end of its path, with case as written here,
    // and look at its contents later, in CreateCSmodeFoldersLAN.
    if (!EndsWith(path, "TovimerTst") && !EndsWith(path, "ToviServer") &&
        !EndsWith(path, "Tovimer")) {
      g.ShowMsgBox(Text(814, "ToviServer (" + Text(893) + " Tovimer)"));
      Log("ctlFolder.AllowNextStep = kxDoNotShowNext; ToviServer/Tovimer folder hasn't been "
          "selected");
    } else if (CreateCSmodeFoldersLAN(path)) {
      result = kxShowNext;
      Log("ctlFolder.AllowNextStep: kxShowNext");
    } else {
      Log("ctlFolder.AllowNextStep: CreateCSmodeFoldersLAN returned false, ctlFolder showed");
    }
  } catch (const Error& e) {
    // The folder-making methods catch their own errors, so what arrives here comes from reading
    // the highlighted entry or looking for the marker files. The two numbers tested get the
    // message about an unreachable share.
    const int32_t n = e.Number();
    if (n == 52 || n == 76) {
      const std::string user = UserOf(unc);
      g.ShowMsgBox(g.lang->GetStr(70, start_folder_, unc) + "\r\n" +
                   g.lang->GetStr(163, user, unc));
      Log("ctlFolder.AllowNextStep: comp not available; err# " + std::to_string(n) +
          " trying to read from share" + start_folder_ + " on " + unc);
    } else if (g.errHandler) {
      g.errHandler->HandleError("ctlFolder.AllowNextStep");
    }
  }
  return result;
}

// --- The folder on this computer.

ctlLocalFld::ctlLocalFld(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExpl1(wizard, Child("lblExpl1"), Body({240, 1000, 3432, 3120})),
      drvLocal(wizard, Child("drvLocal"), {.at = {3864, 1000, 3000, 315}}),
      dirFolders(wizard, Child("dirFolders"), {.at = {3864, 1380, 3000, 2340}}),
      cmdCreateFld(wizard, Child("cmdCreateFld"), {.at = {3864, 3840, 3000, 312}}),
      lblCreateShareHelp(wizard, Child("lblCreateShareHelp"), [] {
        forms::LabelDesign d = Body({240, 4260, 3432, 255}, false);
        d.font.underline = true;
        d.fore_color = forms::vbBlue;
        return d;
      }()) {
  Contain(lblExpl1, drvLocal, dirFolders, cmdCreateFld, lblCreateShareHelp);
  cmdCreateFld.OnClick = [this] { cmdCreateFld_Click(); };
  drvLocal.OnChange = [this] { drvLocal_Change(); };
  lblCreateShareHelp.OnClick = [this] {
    // The constructor's parameter hides the method of the same name, so the call needs "this->" in
    // front.
    SrvGlobals& g = this->wizard().g();
    kxOpenInBrowser(g, g.makerWebSite + "faq#create-share");
  };
}

// The page is shown in each case. The wizard's choice between an existing and a new folder is
// taken over for peer-to-peer alone, where SetCaptions reads it.
int32_t ctlLocalFld::DoActions() {
  Log("ctlLocalFld.DoActions called");
  if (!wizard().CSmode()) select_existing_ = wizard().P2PselectLF();
  return kxShowStep;
}

void ctlLocalFld::OpenAtStart() {
  if (start_folder_.empty()) {
    dirFolders.Path(drvLocal.Drive().substr(0, 1) + ":\\");
    return;
  }
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for letters outside ASCII.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(start_folder_[0])));
  const bool drive = start_folder_.size() > 1 && start_folder_[1] == ':';
  if (drive && letter >= 'C' && letter <= 'Z') drvLocal.Drive(std::string(1, letter));
  try {
    dirFolders.Path(start_folder_);
  } catch (const Error&) {
    // The saved folder is gone: its drive's root, or C when the drive is
    // gone too.
    Log("ctlLocalFld.SetCaptions: folder " + start_folder_ +
        " not found; list opened at its drive");
    try {
      // A saved path without a drive letter, such as "\\PCB\Share", has no drive root to fall back
      // on; the raise leads to the C drive below. A lost "D:\Old\Local" is tried as "D:\" first.
      if (!drive) Raise(76, "ctlLocalFld.SetCaptions");
      dirFolders.Path(std::string(1, letter) + ":\\");
    } catch (const Error&) {
      drvLocal.Drive("C");
      dirFolders.Path("C:\\");
    }
  }
}

// Draws one of three views: choosing the client-server local folder, confirming a peer-to-peer
// folder already set, or choosing one. selecting_ tells them apart for the other methods too, and
// once true it stays true for the life of the page.
void ctlLocalFld::SetCaptions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  try {
    if (w.CSmode()) {
      lblStepname.Caption(Text(889));
      lblShortExpl.Caption(Text(890));
      lblExpl1.Caption(Text(is_ftp_ ? 887 : 891) + "\r\n\r\n" + Text(888) + "\r\n\r\n" +
                       Text(1072));
      folder_name_ = "Tovimer_local";
      start_folder_ = w.CSlocalPath();
      lblCreateShareHelp.Visible(false);
      cmdCreateFld.Caption(Text(812, folder_name_));
      selecting_ = true;
      OpenAtStart();
      return;
    }
    // The saved folder is looked at while the page is not yet choosing. An empty path or a missing
    // folder switches to choosing; a folder that exists leads to the confirming view.
    if (!selecting_) {
      start_folder_ = w.P2PdataPath();
      if (start_folder_.empty()) {
        Log("ctlLocalFld.SetCaptions: there is no p2pdatapath set yet so Dialog is shown!");
        selecting_ = true;
      } else if (g.machine().files().FolderExists(start_folder_)) {
        Log("ctlLocalFld.SetCaptions: p2pdatapath " + start_folder_ + " has already been set!");
      } else {
        Log("ctlLocalFld.SetCaptions: p2pdatapath " + start_folder_ +
            " is not valid; Dialog to create path is shown!");
        selecting_ = true;
      }
    }
    if (!selecting_) {
      drvLocal.Visible(false);
      dirFolders.Visible(false);
      lblCreateShareHelp.Visible(false);
      cmdCreateFld.Caption(Text(1080));
      cmdCreateFld.Left(1920);
      cmdCreateFld.Visible(true);
      // Above the button, which moves to the middle.
      lblExpl1.Move(lblExpl1.Left(), 1500, 6550, 2250);
      lblExpl1.Caption(Text(1081) + "\r\n\r\n" + start_folder_);
      return;
    }
    folder_name_ = "Tovimer_Data";
    // The confirming view has widened the text and hidden the lists, and the button there leads
    // here, so position and visibility are put back to the constructor's layout.
    lblExpl1.Move(lblExpl1.Left(), 1000, 3432, 3120);
    drvLocal.Visible(true);
    dirFolders.Visible(true);
    OpenAtStart();
    // An existing folder is to be picked, so the button that would make a new one is taken away.
    if (select_existing_) {
      lblStepname.Caption(Text(66));
      lblShortExpl.Caption(Text(67, Text(1075)));
      lblExpl1.Caption(Text(1073, Text(871)) + "\r\n\r\n" + Text(247));
      lblCreateShareHelp.Visible(false);
      cmdCreateFld.Visible(false);
    } else {
      lblStepname.Caption(Text(246));
      lblShortExpl.Caption(Text(249, Text(1075)));
      lblExpl1.Caption(Text(1073, Text(870)) + "\r\n\r\n" + Text(1074));
      lblCreateShareHelp.Caption(Text(1076));
      lblCreateShareHelp.ToolTipText(Text(1078));
      lblCreateShareHelp.Visible(true);
      cmdCreateFld.Caption(Text(812, folder_name_));
      cmdCreateFld.Left(3864);
      cmdCreateFld.Visible(true);
    }
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("ctlLocalFld.SetCaptions");
  }
}

void ctlLocalFld::cmdCreateFld_Click() {
  SrvGlobals& g = wizard().g();
  // In the confirming view the same button asks whether to choose another folder. After the answer
  // tested here the page is redrawn for choosing, with select_existing_ cleared so that the create
  // button is on view.
  if (!selecting_) {
    if (g.ShowYesNoMsgBox(Text(1082)) == 14) {
      selecting_ = true;
      select_existing_ = false;
      SetCaptions();
    }
    return;
  }
  std::string path;
  try {
    path = WithSlash(dirFolders.List(dirFolders.ListIndex())) + folder_name_;
    os::FileSystem& files = g.machine().files();
    if (!files.FolderExists(path) && !files.FileExists(path)) {
      files.MkDir(path);
      if (!files.FolderExists(path)) {
        Log("ctlLocalFld.CheckIfFldCreated: folder " + path +
            " not created but MkDir doesn't generate errors");
        Raise(kFolderNotMade, "ctlLocalFld.CheckIfFldCreated",
              "folder " + path + " could not be created");
      }
      Log("ctlLocalFld.cmdCreateFld_Click: folder created: " + path);
      g.ShowMsgBox(Text(813, path));
    }
    // The new folder is made below the highlighted entry, but AllowNextStep takes the open folder;
    // opening it here makes it the one that Next will use.
    dirFolders.Path(path);
  } catch (const Error& e) {
    g.ShowMsgBox(g.lang->GetStr(72, path, g.computerName));
    Log("ctlLocalFld.cmdCreateFld_Click: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
  }
}

void ctlLocalFld::drvLocal_Change() {
  OpenDrive(wizard().g(), drvLocal, dirFolders, "ctlLocalFld.drvLocal_Change");
}

bool ctlLocalFld::CanWriteIn(const std::string& path) {
  SrvGlobals& g = wizard().g();
  os::FileSystem& files = g.machine().files();
  // A file of its own, made only where nothing of that name is.
  std::string file;
  try {
    // Takes the first free name of up to 999, so that opening for output cannot overwrite
    // something already in the folder.
    for (int n = 1; n < 1000; ++n) {
      const std::string candidate = os::JoinName(path, ".tovimer_write_test_" + std::to_string(n));
      if (!files.FileExists(candidate) && !files.FolderExists(candidate)) {
        file = candidate;
        break;
      }
    }
    if (file.empty()) Raise(58, "ctlLocalFld.AllowNextStep");
  } catch (const Error&) {
    // With no usable name the folder's own path is opened as a file. That fails, and the refusal
    // and its message come from the one place below.
    file = path;
  }
  std::unique_ptr<os::TextFile> out;
  try {
    out = std::make_unique<os::TextFile>(files, file, os::TextFile::Mode::Output);
  } catch (const Error&) {
    g.ShowMsgBox(Text(895, path));
    Log("ctlLocalFld.AllowNextStep: could not create file " + file + ". Next step not allowed");
    return false;
  }
  try {
    out->Print("test writing");
    out->Close();
  } catch (const Error&) {
    // The file is closed again after a failed write; a second error from that must not keep the
    // person from getting the message.
    try {
      out->Close();
    } catch (const Error&) {
    }
    g.ShowMsgBox(Text(895, path));
    Log("ctlLocalFld.AllowNextStep: could not write to file " + file + ". Next step not allowed");
    return false;
  }
  // The folder has already proved writable, so a test file that cannot be removed is logged and
  // does not hold up the step.
  try {
    files.Kill(file);
  } catch (const Error&) {
    Log("ctlLocalFld.AllowNextStep: test file " + file + " could not be removed");
  }
  return true;
}

// Tells whether a folder on this computer is really the server's data folder, which must not serve
// as the local folder as well. The question arises only on the server computer itself.
bool ctlLocalFld::OnServerFolder(const std::string& path) const {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  if (os::text::Upper(g.computerName) != os::text::Upper(w.CSsrvName())) return false;
  const std::string server = w.CSpathLan();
  if (server.empty()) return false;
  std::string tail = server;
  const std::string share = w.CSshare();
  // An empty share would be found at position 0 again and again and the loop would not end. With
  // share "\\SRV\Work" the path "\\SRV\Work\ToviServer" leaves "\ToviServer", which
  // "D:\Work\ToviServer" ends with.
  if (!share.empty()) {
    for (size_t at = tail.find(share); at != std::string::npos; at = tail.find(share))
      tail.erase(at, share.size());
  }
  if (!tail.empty()) return EndsWith(path, tail);
  // The server folder is the share itself: only that folder and those in
  // it are the server's.
  try {
    namespace fs = std::filesystem;
    const fs::path local = fs::weakly_canonical(g.machine().files().Resolve(path));
    const fs::path data = fs::weakly_canonical(g.machine().files().Resolve(server));
    // Compares whole path components, so "/srv/data2" does not count as lying in "/srv/data". Both
    // ends are given because the local path may be the shorter one; the server path used up means
    // that the local one is it or lies in it.
    const auto mismatch = std::mismatch(data.begin(), data.end(), local.begin(), local.end());
    return mismatch.first == data.end();
  } catch (const std::exception&) {
    return false;
  }
}

int32_t ctlLocalFld::AllowNextStep() {
  frmWizard& w = wizard();
  if (!selecting_) return kxShowNext;
  std::string path;
  try {
    path = dirFolders.Path();
  } catch (const Error&) {
    return kxDoNotShowNext;
  }
  // The folder the list started from goes on unchanged, without the tests below and without being
  // stored again.
  if (path == start_folder_) return kxShowNext;
  path = WithoutTrailingSlash(path);
  if (w.CSmode() && OnServerFolder(path)) {
    w.g().ShowMsgBox(Text(661));
    Log("ctlLocalFld.AllowNextStep: local folder " + path +
        " same as CSpathLAN. Next step not allowed");
    return kxDoNotShowNext;
  }
  if (!w.CSmode()) {
    os::FileSystem& files = w.g().machine().files();
    bool taken = EndsWith(path, "Tovimer_Data");
    try {
      if (!taken && EndsWith(path, "\\Data") && files.FileExists(path + "\\CnfComputers.txt"))
        taken = true;
      // The parent of a data folder is accepted as well, and the path steps down into it, so the
      // write test and the stored value below use the data folder itself.
      if (!taken && files.FolderExists(path + "\\Tovimer_Data")) {
        path += "\\Tovimer_Data";
        taken = true;
      }
    } catch (const Error&) {
    }
    if (!taken) {
      w.g().ShowMsgBox(Text(814, "Tovimer_Data"));
      Log("ctlLocalFolder.AllowNextStep = kxDoNotShowNext; Tovimer_Data folder hasn't been "
          "selected");
      return kxDoNotShowNext;
    }
  }
  // Comes after the path has its final form and before it is stored, so the wizard does not
  // receive a newly chosen folder that failed the test.
  if (!CanWriteIn(path)) return kxDoNotShowNext;
  if (w.CSmode()) {
    w.CSlocalPath(path);
    Log("ctlLocalFolder.AllowNextStep = CS Tovimer_local folder: " + path);
  } else {
    w.P2PdataPath(path);
    Log("ctlLocalFolder.AllowNextStep = P2P Tovimer_Data folder: " + path);
  }
  return kxShowNext;
}

TOV_WINDOW_CLASS(ctlFolder);
TOV_WINDOW_CLASS(ctlLocalFld);

}  // namespace tov

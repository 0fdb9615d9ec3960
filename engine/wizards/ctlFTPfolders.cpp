/*
 * Lets the person walk the server's folders and, on Next, builds this computer's share of the
 * folder tree in the chosen one. SetCaptions takes the wizard's component, hooks its events and
 * starts the listing; each GetDirList reports its lines to moFtp_DirItem, which fills DirList.
 * Clicks change the component's current folder and list again. AllowNextStep checks that folder's
 * path, and CreateFTPFolders then reads the partners from DirList. The component's current folder
 * and DirList must therefore describe the same place, and row 0 of the list is always the ".."
 * entry.
 */
#include "engine/wizards/ctlFTPfolders.h"

#include <vector>
#include "engine/wizards/PageDesigns.h"

#include "engine/control/SrvGlobals.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/FileSystem.h"

namespace tov {
namespace {

using namespace pages;

constexpr const char* kDataFolder = "ToviServer";

// Compares a whole path segment without regard to case, so "toviserver" counts and "ToviServer2"
// does not.
bool IsDataFolderName(const std::string& segment) {
  const std::string u = os::text::Upper(segment);
  return u == "TOVISERVER" || u == "TOVIMER";
}

// A sub-folder name from the server's listing that may become a partner's
// folder, a key and a line of the partner list.
bool IsPartnerFolder(const std::string& name) {
  // These names are matched with their case as written. The folders they stand for are not
  // partners and must not get a sub-folder for this computer.
  if (name.starts_with("Tovimer") || name == "Logs" || name.starts_with(clsFTPutils::kCnfLockName))
    return false;
  try {
    // Called for its check alone: the joined path is dropped, and a name that makes JoinName raise
    // is refused.
    os::JoinName("X", name);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

ctlFTPfolders::ctlFTPfolders(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 960, 6600, 1170})),
      lblRemDirExp(wizard, Child("lblRemDirExp"), Body({240, 2205, 2040, 255})),
      lblRemDir(wizard, Child("lblRemDir"), BoldBody({2280, 2205, 4560, 255})),
      lblDirInfo(wizard, Child("lblDirInfo"), Body({240, 2535, 3600, 255})),
      DirList(wizard, Child("DirList"), {.at = {240, 2805, 3600, 1620}}),
      cmdCreateFld(wizard, Child("cmdCreateFld"), {.at = {4080, 2805, 2760, 375}}),
      lblStatus(wizard, Child("lblStatus"), Body({4080, 3315, 2760, 1110})) {
  Contain(lblExplain, lblRemDirExp, lblRemDir, lblDirInfo, DirList, cmdCreateFld, lblStatus);
  DirList.OnClick = [this] { DirList_Click(); };
  cmdCreateFld.OnClick = [this] { cmdCreateFld_Click(); };
}

std::string ctlFTPfolders::Text(int16_t nr, const std::string& s1, const std::string& s2) const {
  return wizard().g().lang->GetStr(nr, s1, s2);
}

int32_t ctlFTPfolders::DoActions() {
  Log("ctlFTPFolders.DoActions runs");
  return kxShowStep;
}

// Turns a component call into one number, 0 for success. If the call raises while the component's
// own error number is still 0, the number of the raised error is returned, so that the failure is
// not taken for success.
template <typename F>
int32_t ctlFTPfolders::Call(F&& call) {
  try {
    call();
  } catch (const Error& e) {
    return moFtp->LastError() != 0 ? moFtp->LastError() : e.Number();
  }
  return moFtp->LastError();
}

std::string ctlFTPfolders::Reason() const {
  return std::to_string(moFtp->LastError()) + ": " + moFtp->LastErrorText();
}

// Replaces the handlers the connect page left on the shared component, so that its events now
// reach this page's list and logger.
void ctlFTPfolders::Hook() {
  moFtp->DirItem = [this](const std::string& line) { moFtp_DirItem(line); };
  moFtp->Debug = [this](const std::string& line) {
    std::string copy = line;
    if (utils_) utils_->LogDebugMsg(copy);
  };
  moFtp->Done = [this](int16_t method, int32_t number, const std::string& text) {
    if (utils_) utils_->LogDoneEvent(method, number, text);
  };
}

void ctlFTPfolders::SetCaptions() {
  SrvGlobals& g = wizard().g();
  lblStepname.Caption(Text(876));
  lblShortExpl.Caption(Text(877));
  lblExplain.Caption(Text(879));
  lblRemDirExp.Caption(Text(878));
  lblDirInfo.Caption(Text(906));
  cmdCreateFld.Caption(Text(812, kDataFolder));
  lblStatus.Caption(Text(903) + "\r\n" + Text(98) + "\r\n" + Text(97));
  // A list from an earlier showing never stands for this one.
  listed_ = false;
  try {
    moFtp = wizard().Ftpx();
    utils_ = std::make_unique<clsFTPutils>(g);
    utils_->UseStandardLogger(true);
    // Without a component the raise leads to the handler below, which returns with listed_ still
    // false; Next then sends the person a step back.
    if (!moFtp) Raise(91, "ctlFTPfolders.SetCaptions", "no FTP connection");
    Hook();
    if (moFtp->State() == 0) utils_->ConnectToFtpSRVblocking(*moFtp, true);
    moFtp->GetCurrentDir();
    lblRemDir.Caption(moFtp->CurrentDir());
    wizard().MousePointer(forms::vbHourglass);
    DirList.Clear();
    DirList.AddItem("..");
    // Set ahead of the listing itself; Listing takes it back when both of its attempts fail.
    listed_ = true;
  } catch (const Error&) {
    wizard().MousePointer(forms::vbDefault);
    if (g.errHandler) {
      std::string none;
      g.errHandler->HandleError("ctlFTPfolders.SetCaptions", none, 0);
    }
    return;
  }
  Listing();
}

// Tries the listing in the wizard's transfer mode first. If that fails, it reconnects in active
// mode and tries once more. Success there is stored in the wizard, so that a later showing begins
// with active mode; a second failure clears listed_ and so blocks Next.
void ctlFTPfolders::Listing() {
  SrvGlobals& g = wizard().g();
  moFtp->ActiveMode(wizard().FTPnoPassive());
  int32_t number = Call([&] { moFtp->GetDirList(); });
  wizard().MousePointer(forms::vbDefault);
  if (number == 0) return;

  lblStatus.Caption(Text(905) + "\r\n" + Text(98) + "\r\n" + Text(97));
  lblStatus.Refresh();
  g.ShowMsgBox(Text(904));
  wizard().MousePointer(forms::vbHourglass);
  // The results of the disconnect and the connect are not looked at here: the listing that follows
  // decides whether the second attempt worked.
  Call([&] { moFtp->Disconnect(); });
  moFtp->ActiveMode(true);
  Call([&] { moFtp->Connect(); });
  // The failed listing may have delivered a part.
  DirList.Clear();
  DirList.AddItem("..");
  number = Call([&] { moFtp->GetDirList(); });
  wizard().MousePointer(forms::vbDefault);
  if (number == 0) {
    wizard().FTPnoPassive(true);
    lblStatus.Caption(Text(874));
    return;
  }
  const std::string message = Text(872, Text(460), lblRemDir.Caption()) + "\r\n" + Reason();
  Log("ctlFTPFolders.SetCaptions: " + message);
  g.ShowMsgBox(message + "\r\n\r\n" + Text(869) + Text(911));
  listed_ = false;
}

// The rows come in through moFtp_DirItem, which only appends, so the list must be emptied first
// and given its ".." row again.
void ctlFTPfolders::RefreshDirList() {
  DirList.Clear();
  DirList.AddItem("..");
  Call([&] { moFtp->GetDirList(); });
}

// Runs once for each line while GetDirList is at work. IsDirectory gets a copy to work on, and
// what that copy holds afterwards is what goes into the list. Errors end here, so one bad line
// does not break off the listing.
void ctlFTPfolders::moFtp_DirItem(const std::string& line) {
  try {
    std::string name = line;
    if (!clsFTPutils::IsDirectory(name)) return;
    DirList.AddItem(name);
    Log("ctlFTPFolders.moftpx_DirItem: item added to list: " + name);
  } catch (const Error&) {
    if (wizard().g().errHandler) {
      std::string none;
      wizard().g().errHandler->HandleError("ctlFTPFolders.moftp_DirItem", none, 0);
    }
  }
}

void ctlFTPfolders::DirList_Click() {
  const int32_t row = DirList.ListIndex();
  if (row < 0 || !moFtp) return;
  SrvGlobals& g = wizard().g();
  try {
    wizard().MousePointer(forms::vbHourglass);
    // Clicks count only while the component is in state 1; in other states the list and the path
    // label stay as they are.
    if (moFtp->State() != 1) {
      wizard().MousePointer(forms::vbDefault);
      return;
    }
    lblStatus.Caption(Text(903));
    lblStatus.Refresh();
    moFtp->RemoteDir(DirList.List(row));
    int32_t number = Call([&] { moFtp->ChangeDir(); });
    // The new path is asked from the server rather than put together here, because the clicked row
    // may be "..", which shortens the path. If either call fails, the old list and path stay on
    // show.
    if (number == 0) number = Call([&] { moFtp->GetCurrentDir(); });
    if (number != 0) {
      lblStatus.Caption(Text(873));
    } else {
      lblRemDir.Caption(moFtp->CurrentDir());
      DirList.Clear();
      DirList.AddItem("..");
      if (Call([&] { moFtp->GetDirList(); }) != 0) {
        const std::string message = Text(872, Text(460), moFtp->CurrentDir()) + "\r\n" + Reason();
        Log("ctlFTPFolders.DirList_Click: " + message);
        g.ShowMsgBox(message);
      } else {
        lblStatus.Caption(Text(874));
      }
    }
    lblStatus.Refresh();
  } catch (const Error&) {
    // Passed over: the list shows where the person is.
  }
  wizard().MousePointer(forms::vbDefault);
}

// A new folder is listed but not entered: the person still has to click it before Next accepts it.
void ctlFTPfolders::cmdCreateFld_Click() {
  if (!moFtp) return;
  try {
    if (Call([&] { moFtp->CreateDir(kDataFolder); }) == 0) {
      RefreshDirList();
      return;
    }
    const std::string message =
        Text(872, Text(870), kDataFolder) + "\r\n" + Reason() + "\r\n\r\n" + Text(869) + Text(911);
    wizard().g().ShowMsgBox(message);
    Log("ctlFTPFolders.cmdCreateFld_Click: " + message);
  } catch (const Error&) {
    // Passed over.
  }
}

// The verb is a text number: 870 for making a folder, 871 for entering one. The answer is always
// false, so that callers can report and give up in one return statement.
bool ctlFTPfolders::FolderFailure(int16_t verb, const std::string& name) {
  std::string message = Text(872, Text(verb), name) + "\r\n";
  if (verb == 870) message += std::to_string(moFtp->LastError()) + ": ";
  message += moFtp->LastErrorText() + "\r\n\r\n" + Text(869) + Text(911);
  wizard().g().ShowMsgBox(message);
  Log("ctlFTPFolders.CreateFTPFolders: " + message);
  return false;
}

// Expects the component to stand in the data folder that DirList shows. For this computer ALFA and
// a partner BETA it completes BETA/ALFA/Compare and ALFA/BETA/Compare, keeping what exists. Every
// move down is matched by moves up, since the calls use names relative to the current folder. A
// false answer leaves the component wherever the failure happened.
bool ctlFTPfolders::CreateFTPFolders() {
  const std::string self = os::text::Upper(wizard().g().computerName);
  const auto created = [&](const std::string& folder) {
    Log("ctlFTPFolders.CreateFTPFolders: Folder " + folder + " created on the FTP server!");
  };
  // Enters "Compare" below the current folder, making it when missing;
  // true when it was entered.
  const auto compare = [&] {
    // A "Compare" just made is not entered, so the answer is false and the caller climbs one level
    // less. A failure to make it is not reported.
    if (Call([&] { moFtp->ChangeDir("Compare"); }) == 0) return true;
    if (Call([&] { moFtp->CreateDir("Compare"); }) == 0) created("Compare");
    return false;
  };
  const auto up = [&](int times) {
    for (int i = 0; i < times; ++i) Call([&] { moFtp->ParentDir(); });
  };
  // Enters a folder of the current one, making it when missing.
  const auto enter = [&](const std::string& folder) {
    if (Call([&] { moFtp->ChangeDir(folder); }) == 0) return true;
    if (Call([&] { moFtp->CreateDir(folder); }) != 0) return FolderFailure(870, folder);
    created(folder);
    if (Call([&] { moFtp->ChangeDir(folder); }) != 0) return FolderFailure(871, folder);
    return true;
  };

  std::vector<std::string> entries;
  // Starts at 1 to leave out the ".." row. Lock entries are dropped too, so a server folder
  // holding nothing but a lock still counts as empty for FirstFld.
  for (int32_t i = 1; i < DirList.ListCount(); ++i)
    if (!DirList.List(i).starts_with(clsFTPutils::kCnfLockName)) entries.push_back(DirList.List(i));
  // No folder yet: this computer is the server folder's first.
  wizard().FirstFld(entries.empty());

  std::vector<std::string> partners;
  for (const std::string& entry : entries) {
    std::string name;
    // Slashes are taken out of the listed name, so "BETA/" becomes "BETA" before it is compared or
    // used.
    for (char c : entry)
      if (c != '/') name.push_back(c);
    if (os::text::Upper(name) == self) continue;
    if (!IsPartnerFolder(name)) {
      Log("ctlFTPFolders.CreateFTPFolders: folder passed over, its name cannot be a computer's: " +
          name);
      continue;
    }
    // The partner's folder is entered under the server's spelling, but its counterpart below this
    // computer's folder is named in capitals: "Beta" leads to ALFA/BETA.
    partners.push_back(os::text::Upper(name));
    moFtp->RemoteDir(name);
    if (Call([&] { moFtp->ChangeDir(); }) != 0) return FolderFailure(871, name);
    if (!enter(self)) return false;
    // From the data folder, BETA and ALFA are two levels down and Compare is the third. Climbing 3
    // or 2 brings the component back for the next partner.
    up(compare() ? 3 : 2);
  }

  if (Call([&] { moFtp->ChangeDir(self); }) == 0) {
    // Steps back out so that both branches end in the data folder, from where the next ChangeDir
    // enters this computer's folder.
    up(1);
  } else {
    if (Call([&] { moFtp->CreateDir(self); }) != 0) return FolderFailure(870, self);
    created(self);
  }
  if (Call([&] { moFtp->ChangeDir(self); }) != 0) return FolderFailure(871, self);
  for (const std::string& partner : partners) {
    if (!enter(partner)) return false;
    // Here only the partner's folder lies below this computer's own, so one level less than in the
    // first loop: 2 with Compare entered, else 1.
    up(compare() ? 2 : 1);
  }
  up(1);
  return true;
}

int32_t ctlFTPfolders::AllowNextStep() {
  int32_t answer = kxDoNotShowNext;
  SrvGlobals& g = wizard().g();
  try {
    if (!listed_ || !moFtp) return kxGoBack;
    // Where the component is now: a tree left unfinished stays in a
    // partner's folder.
    moFtp->GetCurrentDir();
    const std::string current = moFtp->CurrentDir();
    std::string path = current;
    // A closing slash would defeat the comparison of the path's end, as in "/data/ToviServer/".
    if (path.ends_with("/")) path.pop_back();
    const std::string upper = os::text::Upper(path);
    if (!upper.ends_with("TOVISERVER") && !upper.ends_with("TOVIMER")) {
      // The component may stand elsewhere than the list shows, so the list is read anew before the
      // person is asked to choose.
      RefreshDirList();
      g.ShowMsgBox(Text(814, kDataFolder));
      Log("ctlFTPFolder.AllowNextStep = kxDoNotShowNext; ToviServer folder hasn't been selected; "
          "current folder: " +
          current);
      return answer;
    }
    // The transfers find the data folder by its name: a path that holds it
    // twice leads them into the wrong one.
    int data_segments = 0;
    // "/ToviServer/old/ToviServer" gives 2 and is refused; "/data/ToviServer" gives 1 and passes.
    for (const std::string& segment : SplitAll(path, "/"))
      if (IsDataFolderName(segment)) ++data_segments;
    if (upper.ends_with("TOVIMER\\TOVISERVER") || data_segments > 1) {
      RefreshDirList();
      g.ShowMsgBox(Text(1153));
      Log("ctlFTPFolder.AllowNextStep = kxDoNotShowNext; \\Tovimer\\ToviServer can't be used; "
          "current folder: " +
          current);
      return answer;
    }
    Log("ctlFTPFolder.AllowNextStep = selected tovimer folder; " + path);
    // Stored before the tree is built, because CreateFTPFolders moves the component about; the
    // registration step later returns to this path.
    wizard().FTPsrvPath(moFtp->CurrentDir());
    if (CreateFTPFolders()) {
      Log("ctlFTPFolder.AllowNextStep: kxShowNext");
      return kxShowNext;
    }
    Log("ctlFTPFolder.AllowNextStep: CreateFTPFolders returned false, continuing not possible");
    return kxGoBack;
  } catch (const Error&) {
    if (g.errHandler) {
      std::string none;
      g.errHandler->HandleError("ctlFTPFolders.AllowNextStep", none, 0);
    }
  }
  return answer;
}

TOV_WINDOW_CLASS(ctlFTPfolders);

}  // namespace tov

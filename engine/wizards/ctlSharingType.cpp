/*
 * Registers a computer in a partner list without showing a page. DoActions picks the LAN,
 * peer-to-peer or FTP route from the wizard's settings and turns its bool into a skip or a step
 * back. The LAN and peer-to-peer routes hand the list's path straight to AddCompToCnfFile. The FTP
 * route works on a local copy under a server lock: fetch, amend, upload, fetch again and count,
 * then unlock.
 */
#include "engine/wizards/ctlSharingType.h"

#include <memory>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/ftp/clsFTPutils.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

constexpr const char* kListName = "CnfComputers.txt";

// How many lines of a partner list name this computer ("ID=NAME#$...").
int CountLinesOf(os::FileSystem& files, const std::string& path, const std::string& name) {
  // The name is what lies between the first "=" and "#$": "3=ALFA#$-" is cut to "3=ALFA" and then
  // to "ALFA". The comparison is exact, so the caller passes the name in capitals, as it was given
  // for registration. Lines without "=" are passed over.
  int count = 0;
  os::TextFile in(files, path, os::TextFile::Mode::Input);
  while (!in.Eof()) {
    const std::string line = in.LineInput();
    const std::string first = line.substr(0, line.find("#$"));
    const size_t equals = first.find('=');
    if (equals != std::string::npos && first.substr(equals + 1) == name) ++count;
  }
  in.Close();
  return count;
}

}  // namespace

ctlSharingType::ctlSharingType(frmWizard& wizard, std::string name)
    : ctlWizardPage(wizard, std::move(name)) {}

void ctlSharingType::Log(const std::string& line) const {
  if (wizard().g().mainLog) wizard().g().mainLog->WriteToLog(line);
}

std::string ctlSharingType::Text(int16_t nr, const std::string& s1, const std::string& s2) const {
  return wizard().g().lang->GetStr(nr, s1, s2);
}

void ctlSharingType::Report(const std::string& proc) const {
  if (!wizard().g().errHandler) return;
  std::string none;
  wizard().g().errHandler->HandleError(proc, none, 0);
}

int32_t ctlSharingType::DoActions() {
  Log("ctlSharingType.DoActions called");
  // Stays false unless a route reports success, so an error or a connect mode outside 0 to 2 ends
  // in the message and the step back.
  bool registered = false;
  try {
    const std::shared_ptr<clsComputer>& record = wizard().Computer();
    if (!record) Raise(91, "ctlSharingType.DoActions", "no computer record");
    record->FriendlyName("-");
    record->PrefixOnOther("");
    if (wizard().CSmode()) {
      // Mode 0 means the LAN list and mode 1 the FTP list. Mode 2 uses both, one for each pass
      // through this step, and is_ftp_, set through IsFTP, tells which is due.
      const int32_t mode = wizard().ConnectMode();
      if (mode == 0 || (mode == 2 && !is_ftp_))
        registered = AddCompToLANCnf();
      else if (mode == 1 || (mode == 2 && is_ftp_))
        registered = AddCompToFTPCnf();
    } else {
      registered = AddCompToP2Cnf();
    }
  } catch (const Error&) {
    Report("ctlSharingType.DoActions");
  }
  // A registered computer needs no page, so the wizard is told to skip this step.
  if (registered) return kxSkipStep;
  Log("ctlSharingType.DoActions: computer info could not be written to the CnfComputers.txt file. "
      "Continuing is not possible!");
  wizard().g().ShowMsgBox(Text(1054));
  // Back to the step before: the person tries again or cancels.
  return kxGoBack;
}

// Registers this computer under its name in capitals. The ID is not taken over into the record
// here, unlike on the peer-to-peer route.
bool ctlSharingType::AddCompToLANCnf() {
  try {
    SrvGlobals& g = wizard().g();
    std::string list = wizard().Computer()->RemotePathLAN() + "\\" + kListName;
    int32_t mode = 0;
    std::string name = os::text::Upper(g.computerName), friendly = "-", prefix, id;
    return g.goComputers->AddCompToCnfFile(list, mode, name, friendly, prefix, id);
  } catch (const Error&) {
    Report("ctlSharingType.AddCompToLANCnf");
    return false;
  }
}

bool ctlSharingType::AddCompToP2Cnf() {
  std::string list;
  try {
    SrvGlobals& g = wizard().g();
    clsComputer& record = *wizard().Computer();
    list = wizard().P2PdataPath() + "\\" + kListName;
    int32_t mode = 3;
    // The name comes from the wizard's record, since the line is the partner's. AddCompToCnfFile
    // fills in the ID, which the record takes over only after success.
    std::string name = record.Name(), friendly = "-", prefix, id;
    if (g.goComputers->AddCompToCnfFile(list, mode, name, friendly, prefix, id)) {
      record.ID(id);
      return true;
    }
    Log("ctlSharingType.AddCompToP2Cnf: new computer ID could not be created/saved! in: " + list);
    return false;
  } catch (const Error&) {
    Report("ctlSharingType.AddCompToP2Cnf");
    return false;
  }
}

bool ctlSharingType::AddCompToFTPCnf() {
  SrvGlobals& g = wizard().g();
  const std::string proc = "ctlSharingType.AddCompToFTPCnf: ";
  const std::shared_ptr<os::ftp::Ftpx> ftp = wizard().Ftpx();
  clsFTPutils utils(g);
  utils.UseStandardLogger(true);
  // Must not run before the null check below, because it reads the component's error number.
  // Success is judged by that number, even when the action raised.
  const auto call = [&](const auto& action) {
    try {
      action();
    } catch (const Error&) {
      // Judged by the component's error number.
    }
    return ftp->LastError() == 0;
  };
  const auto server_reason = [&] {
    return std::to_string(ftp->LastError()) + " " + ftp->LastErrorText();
  };

  if (!ftp || (ftp->State() == 0 && !utils.ConnectToFtpSRVblocking(*ftp, false))) {
    g.ShowMsgBox(Text(867, wizard().FtpSrvName()) + "\r\n\r\n" + Text(868));
    Log(proc + "Connecting to the ftp server is not possible!");
    return false;
  }
  std::string folder = wizard().FTPsrvPath();
  if (!utils.SetFTPFolder(*ftp, folder)) {
    g.ShowMsgBox(Text(872, Text(871), wizard().FTPsrvPath()) + " error: " + server_reason());
    Log(proc + "ToviServer folder on the ftp server could not be set!");
    return false;
  }
  // One computer at a time fetches, amends and puts the list back.
  if (!utils.LockCnfList(*ftp)) {
    Log(proc + "the partner list on the FTP server could not be locked");
    return false;
  }
  os::FileSystem& files = g.machine().files();
  const std::string local = g.tempDir + kWorkCopy;
  bool result = false;
  try {
    // A copy left by an earlier run would otherwise be amended and uploaded as if it were the
    // server's list.
    if (files.FileExists(local)) files.Kill(local);
    // A new server folder has no list yet, unless a computer registered in
    // it since it was chosen.
    bool fetch = !wizard().FirstFld();
    // For a folder that was empty when chosen, the listing is searched for the file. The space
    // before the name keeps "OldCnfComputers.txt" from matching, and a directory of that name does
    // not count. One hit turns fetching on, so that another computer's entry is not overwritten.
    if (!fetch && call([&] { ftp->GetDirList(); })) {
      for (int32_t i = 0; i < ftp->DirCount() && !fetch; ++i) {
        const std::string line = Trim(ftp->DirLine(i));
        std::string name = line;
        fetch = !clsFTPutils::IsDirectory(name) && line.ends_with(std::string(" ") + kListName);
      }
    }
    const auto download = [&] {
      if (call([&] { ftp->GetFile(kListName, local); })) return true;
      g.ShowMsgBox(Text(875, Text(1052)));
      Log(proc + "CnfComputers.txt could not be downloaded from server " + wizard().FtpSrvName());
      return false;
    };
    const std::string self = os::text::Upper(g.computerName);
    // With nothing to fetch, AddCompToCnfFile gets a path where no file exists yet; a failed
    // download ends the attempt before anything is uploaded.
    if (!fetch || download()) {
      std::string list = local, name = self, friendly = "-", prefix, id;
      int32_t mode = 1;
      if (g.goComputers->AddCompToCnfFile(list, mode, name, friendly, prefix, id)) {
        if (!call([&] { ftp->PutFile(local, kListName); })) {
          g.ShowMsgBox(Text(875, Text(1053)));
          Log(proc + "CnfComputers.txt could not be uploaded to server " + wizard().FtpSrvName());
        } else {
          // The list as the server keeps it must name this computer once.
          files.Kill(local);
          if (download()) {
            const int lines = CountLinesOf(files, local, self);
            // A count of 0 means the line did not arrive, and 2 or more that the name is listed
            // twice; both count as failure.
            result = lines == 1;
            if (!result)
              Log(proc + "CnfComputers.txt on the FTP server names this computer " +
                  std::to_string(lines) + " times after the upload");
          }
        }
      }
    }
  } catch (const Error&) {
    Report("ctlSharingType.AddCompToFTPCnf");
    result = false;
  }
  // Reached after success, failure and a caught error alike.
  utils.UnlockCnfList(*ftp);
  try {
    if (files.FileExists(local)) files.Kill(local);
  } catch (const Error&) {
    // A copy that cannot be removed is only logged; the registration's result stands.
    Log(proc + "the working copy " + local + " could not be removed");
  }
  if (result) Log(proc + "Computer info added to CnfComputers.txt on the FTP server");
  return result;
}

TOV_WINDOW_CLASS(ctlSharingType);

}  // namespace tov

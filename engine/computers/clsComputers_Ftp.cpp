// The FTP partners: those stored in the registry, each with its folders on
// the FTP server and its local IN and OUT folders, and the FTP server
// discovery that reads or creates the server's partner list, converts or
// removes registry entries that no longer fit and decides whether the FTP
// server is used in this run.
#include <algorithm>

#include "engine/computers/PartnerListText.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/ftp/clsFTPutils.h"
#include "engine/wizards/devUtils.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"

namespace tov {

using namespace computers_internal;

namespace {

// A LAN-and-FTP partner whose local FTP folders cannot be made goes on as a
// LAN partner.
constexpr int32_t kFtpFoldersFailed = 990;
// Time-outs on connecting that raise the time-out and try again.
constexpr int kTimeOutRetries = 3;
// The two replies of the yes/no box that FirstConnectToFTPsrv tells apart. Its answer variable
// starts at 0, which is neither, and a reply that is not a plain no is treated there as leave to
// use FTP.
constexpr int32_t kAnswerYes = 14;
constexpr int32_t kAnswerNo = 15;

constexpr const char* kBreak = "\r\n\r\n";

}  // namespace

// Receives the debug lines of the FTP object through the handler set in ConnectToFTPsrv. A line
// that arrives when the helper is gone is dropped, and the helper gets a copy, so the caller's
// text stays as it was.
void clsComputers::moFtp_Debug(const std::string& DebugMsg) {
  if (!ftp_utils_) return;
  std::string line = DebugMsg;
  ftp_utils_->LogDebugMsg(line);
}

// Passes the end of an FTP call to the helper for logging, and like moFtp_Debug does nothing once
// the helper has been released.
void clsComputers::moFtp_Done(int16_t LastMethod, int32_t ErrorCode,
                              const std::string& ErrorString) {
  if (ftp_utils_) ftp_utils_->LogDoneEvent(LastMethod, ErrorCode, ErrorString);
}

// Takes the handlers off before letting go of the object: they hold this, and another owner of the
// shared pointer could keep the FTP object alive. May be called when nothing is connected, which
// ConnectToFTPsrv and the error paths rely on.
void clsComputers::ReleaseFtp() {
  if (moFtp) {
    moFtp->Debug = nullptr;
    moFtp->Done = nullptr;
  }
  moFtp.reset();
  ftp_utils_.reset();
}

// Sets a partner's two server paths and two local folders, making the local ones where needed. A
// folder failure leaves as 999 on an FTP-only installation and as kFtpFoldersFailed otherwise;
// callers rely on that difference to stop or to carry on. With pbConvert, a local folder still
// named after the computer is converted too.
void clsComputers::CreateAndSetFTPpaths(const std::shared_ptr<clsComputer>& poComp,
                                        bool pbConvert) {
  const std::string proc = "clsComputers.CreateAndSetFTPpaths";
  try {
    clsComputer& comp = *poComp;
    const std::string& name = comp.Name();
    const std::string& id = comp.ID();
    // FTP paths use forward slashes and mirror each other: on computer A, partner B gets "A/B" to
    // save in and "B/A" as the remote side, while B holds the reverse.
    comp.SavePathFTPserver(g_.computerName + "/" + name);
    comp.RemotePathFTPserver(name + "/" + g_.computerName);

    os::FileSystem& files = g_.machine().files();
    // Tracks the folder being worked on so that the message can name it. It is filled by plain
    // joining first, because JoinName itself can fail on an ID that is no folder name.
    std::string folder = cs_local_path_ + "\\" + id;
    try {
      // Raised inside the try, so an empty local path takes the same road as a failed MkDir: log
      // line, message and then the error for the caller.
      if (cs_local_path_.empty()) Raise(76, proc, "Path not found");
      const std::string id_folder = os::JoinName(cs_local_path_, id);
      const std::string in = id_folder + "\\IN";
      const std::string out = id_folder + "\\OUT";
      comp.RemotePathFTPlocal(in);
      comp.SavePathFTPlocal(out);
      // IN is handled first together with its parent. By the time OUT is made the ID folder
      // exists, so OUT needs no such check.
      if (!files.FolderExists(in)) {
        folder = id_folder;
        if (!files.FolderExists(id_folder)) files.MkDir(id_folder);
        folder = in;
        files.MkDir(in);
        Log(proc + ": local FTPpath IN: " + in + " created.");
      }
      if (!files.FolderExists(out)) {
        folder = out;
        files.MkDir(out);
        Log(proc + ": local FTPpath OUT: " + out + " created.");
      }
    } catch (...) {
      const Failure f = CurrentFailure();
      Log(proc + ": local FTPpath " + folder + " could not be created." +
          " Reason: " + f.description);
      // An FTP-only installation has no other way to reach the partner, so the start-up must end;
      // otherwise the partner can still go on over the LAN.
      const bool ftp_only = g_.geConnectMode == 1;
      g_.ShowMsgBox(Text(g_, 885, ftp_srv_name_) + Text(g_, 898, folder) + kBreak +
                    (ftp_only ? Text(g_, 900) : Text(g_, 899, name)));
      Raise(ftp_only ? 999 : kFtpFoldersFailed, proc, f.description);
    }

    // The name becomes part of a local path here, so it must be plain before it is joined; a name
    // that is not leaves the old folder where it is.
    if (pbConvert && IsPlainName(name) && files.FolderExists(os::JoinName(cs_local_path_, name)))
      CnvLocalPaths(name, id);
  } catch (const Error& e) {
    // These two are raised above for the callers to act on, so they pass; the rest is reported
    // here and the caller sees a normal return.
    if (e.Number() == 999 || e.Number() == kFtpFoldersFailed) throw;
    Handle(g_, proc);
  } catch (...) {
    Handle(g_, proc);
  }
}

// Loads the FTP and BOTH partners from the registry when the server's list is not used. Once done
// it is not repeated. A failed reading of the key names also counts as done, whereas an error
// thrown during folder set-up leaves mbFTPcompsFromReg false.
void clsComputers::GetFTPcompsFromRegistry() {
  const std::string proc = "clsComputers.GetFTPcompsFromRegistry";
  if (mbFTPcompsFromReg) return;
  Collection<std::string> keys;
  try {
    keys = Reg(g_).EnumRegKeys(kHkcu, g_.settingsKey);
  } catch (...) {
    Handle(g_, proc);
    mbFTPcompsFromReg = true;
    return;
  }
  // From the first folder set-up on, a failure reaches the caller.
  for (const std::string& key : keys) {
    auto comp = std::make_shared<clsComputer>(g_);
    comp->ReadFromRegistry(key);
    // On an installation that is not BOTH, a partner takes this computer's mode for the run. An
    // entry stored as LAN or BOTH is thus treated as FTP on an FTP-only computer, and this must
    // come before the LAN test below.
    if (comp->ConnectMode() != g_.geConnectMode && g_.geConnectMode != 2) {
      comp->ConnectModeForRun(g_.geConnectMode);
      Log(proc + ": previous connectmode for computer " + comp->Name() +
          " is overridden with the connectmode of this computer!");
    }
    if (comp->ConnectMode() == 0) continue;
    // The key and the name become local folders and server paths.
    if (!IsPlainName(key) || !IsPlainName(comp->Name())) {
      Log(proc + ": partner " + key +
          " skipped, its key or computer name cannot be used: " + comp->Name());
      continue;
    }
    std::shared_ptr<clsComputer> known;
    // A BOTH partner may already have been loaded by the LAN discovery. The FTP paths then go onto
    // that same object, so one computer does not end up in the collection twice.
    if (comp->ConnectMode() == 2) known = GetComputerOnID(key);
    if (known) comp = known;
    try {
      CreateAndSetFTPpaths(comp, false);
    } catch (const Error& e) {
      // Only the folder failure meant for a partner with another way to connect is absorbed; 999
      // goes on to the caller.
      if (e.Number() != kFtpFoldersFailed) throw;
      // A BOTH partner still has its LAN side, so it is switched to LAN for this run only; a
      // partner without one is left out.
      if (comp->ConnectMode() == 2) {
        comp->ConnectModeForRun(0);
        Log(proc + ": connectmode for " + comp->Name() + "switched from kxCmBoth to kxCmLan");
      } else {
        Log(proc + ": computer " + comp->Name() +
            " is left out in this run: its local FTP folders cannot be created");
      }
      continue;
    }
    if (!known) {
      computers_.push_back(comp);
      Log(proc + ": computer " + comp->Name() + " with ID " + comp->ID() + " added to collection.");
    }
  }
  mbFTPcompsFromReg = true;
}

// Builds a new FTP object, connects and moves to the ToviServer folder; returns true only when
// moFtp is ready for use there. Callers must let go of it with ReleaseFtp.
bool clsComputers::ConnectToFTPsrv() {
  const std::string proc = "clsComputers.ConnectToFTPsrv";
  try {
    ReleaseFtp();
    ftp_utils_ = std::make_unique<clsFTPutils>(g_);
    ftp_utils_->UseStandardLogger(false);
    try {
      // Creating the object gets one more try after a short pause. A second failure falls to the
      // outer handler and the method returns false.
      moFtp = std::make_shared<os::ftp::Ftpx>(g_.machine());
    } catch (const Error&) {
      g_.machine().loop().Sleep(10);
      moFtp = std::make_shared<os::ftp::Ftpx>(g_.machine());
    }
    moFtp->Debug = [this](const std::string& line) { moFtp_Debug(line); };
    moFtp->Done = [this](int16_t method, int32_t number, const std::string& text) {
      moFtp_Done(method, number, text);
    };
    os::ftp::Ftpx& ftp = *moFtp;
    ftp_utils_->InitFTPobj(ftp);
    // Assumed true from here on and withdrawn by later failures. The clean-up in GetCScomputersFTP
    // reads this flag to decide whether partners must come from the registry.
    can_connect_to_ftp_srv_ = true;
    if (ftp.State() != 0) return true;

    // A time-out is the one failure worth another try, with more time.
    for (int retry = 0;; ++retry) {
      if (ftp_utils_->ConnectToFtpSRVblocking(ftp, false)) break;
      const int32_t number = ftp.LastError();
      // With retry counting from 0, three time-outs are each followed by another attempt, four in
      // all: a time-out of 30 seconds grows to 40, 50 and 60. Any other error, or a fourth
      // time-out, is shown and ends the attempt.
      if (number == os::ftp::ftperr::kTimedOutConnect && retry < kTimeOutRetries) {
        Log(proc + ": error 11 (division by zero) ignored: timeout is increased with 10 seconds");
        const int32_t seconds = ftp.TimeOut() + 10;
        ftp.TimeOut(seconds);
        // Stored as well as set, so the longer time-out that was needed is still in the registry
        // after this run.
        Reg(g_).SetLongValue(kHkcu, g_.settingsKey, "FTPtimeOutSecs", seconds);
        continue;
      }
      ftp_utils_->DisplConnectErrors(number, ftp.LastErrorText(), ftp_srv_name_);
      ftp_comps_are_inited_ = false;
      return false;
    }

    std::string folder = ftp_srv_path_;
    // Being connected is of no use without the right folder, because the list and the computer
    // folders are addressed relative to it; a failure here therefore counts as no connection.
    if (ftp_utils_->SetFTPFolder(ftp, folder)) return true;
    g_.ShowMsgBox(Text(g_, 885, ftp_srv_name_) + Text(g_, 897) + kBreak +
                  Text(g_, 872, Text(g_, 871), "ToviServer") + "\r\n" +
                  std::to_string(ftp.LastError()) + ": " + ftp.LastErrorText() + kBreak +
                  Text(g_, 869) + Text(g_, 911) + kBreak + Text(g_, 886));
    Log(proc + ": unable to set Tovimer folder");
    can_connect_to_ftp_srv_ = false;
    return false;
  } catch (...) {
    Handle(g_, proc);
    return false;
  }
}

// Settles, before the first FTP discovery, whether BOTH partners use FTP in this run and which
// notice is due, kept in send_ftp_msg_: 1 start now, 2 start later, 3 end, 0 none. It then returns
// the result of GetCScomputersFTP, or false when no connection is to be made.
bool clsComputers::FirstConnectToFTPsrv() {
  const std::string proc = "clsComputers.FirstConnectToFTPsrv";
  try {
    if (g_.settings.FtpWhenToConnect == 3) {
      Log(proc + ": FtpWhenToConnect = Never. No connection possible: LOCALMODEFTP is set");
      g_.gbLocalModeFTP = true;
      can_connect_to_ftp_srv_ = false;
      return false;
    }
    Log(proc + ": runs");
    // An FTP-only installation has no LAN route to choose from, so there is nothing to ask.
    if (g_.geConnectMode == 1) return GetCScomputersFTP();

    apiRegistry& reg = Reg(g_);
    const std::string& key = g_.settingsKey;
    send_ftp_msg_ = 0;
    const int32_t sync_via_ftp = reg.GetLongValue(kHkcu, key, "SyncViaFtpSrv", true);
    const bool question_on = reg.GetLongValue(kHkcu, key, "ShowSyncViaFtpSrv", true) != 0;

    // The LAN is back or was there all along, so BOTH partners use it. A stored 1 means they were
    // sent through FTP before, which calls for the end notice. Answers 0 and 1 are reset to 9
    // while the question is on, so the next loss of the LAN asks again.
    if (!g_.gbLocalModeLAN) {
      if (sync_via_ftp == 1) {
        send_ftp_msg_ = 3;
        Log(proc + ": FTPEndSync (FTPESY) msg will be send");
      }
      if ((sync_via_ftp == 0 || sync_via_ftp == 1) && question_on)
        reg.SetLongValue(kHkcu, key, "SyncViaFtpSrv", 9);
      g_.gbBothViaFtp = false;
      return GetCScomputersFTP();
    }
    if (!HasBothConfiguredComps()) {
      Log(proc + ": there are no kxBoth configured computers");
      return GetCScomputersFTP();
    }

    // The stored setting decides first: 0 is a standing no, 9 or a missing value asks the user,
    // and any other value counts as yes.
    int32_t answer = 0;
    if (sync_via_ftp == 0) {
      answer = kAnswerNo;
    } else if (sync_via_ftp == 9 || sync_via_ftp == kMissing) {
      answer = g_.ShowYesNoMsgBox(Text(g_, 885, ftp_srv_name_) + Text(g_, 842) + kBreak +
                                      Text(g_, 843) + kBreak + Text(g_, 844),
                                  "ShowSyncViaFtpSrv", false);
      const bool yes = answer == kAnswerYes;
      reg.SetLongValue(kHkcu, key, "SyncViaFtpSrv", yes ? 1 : 0);
      Log(proc +
          ": localmodeLAN: sync BOTH computers via FTP? users answer = " + (yes ? "yes" : "no"));
      if (yes) {
        // A yes leads to a second question about when: now gives notice 1, anything else puts it
        // off to the next FTP transfer as notice 2.
        const int32_t now =
            g_.ShowYesNoMsgBox(Text(g_, 846) + kBreak + Text(g_, 847) + kBreak + Text(g_, 848));
        if (now == kAnswerYes) {
          send_ftp_msg_ = 1;
          Log(proc + ": FTPStartSync (FTPSSY) msg will be send");
        } else {
          send_ftp_msg_ = 2;
          Log(proc + ": FTPStartSync (FTPSSY) msg will be send Later on FTP transfer click.");
        }
      }
    } else {
      // Yes without asking. The start notice goes out here only when the question has been
      // switched off; with the question still on, send_ftp_msg_ stays 0.
      answer = kAnswerYes;
      if (!question_on) {
        send_ftp_msg_ = 1;
        Log(proc +
            ": always syncing BOTH computers via FTP; FTPStartSync (FTPSSY) msg will be send");
      }
    }

    // Only a plain no keeps them off; a suppressed or timed-out question
    // lets them use the FTP server in this run.
    if (answer == kAnswerNo) {
      Log(proc + ": BOTH connectable computers will NOT sync through FTP!");
      g_.gbBothViaFtp = false;
      // A no concerns BOTH partners only. Partners known by FTP alone still need the server, and
      // without any of those the connection is left out altogether.
      if (HasFTPonlyConfiguredComps()) return GetCScomputersFTP();
      Log(proc +
          ": there are NO computers configured for FTP only so connecting to the FTP server is "
          "not necessary");
      return false;
    }
    g_.gbBothViaFtp = true;
    Log(proc + ": FTP transfer will be used for all BOTH connectable computers!");
    return GetCScomputersFTP();
  } catch (const Error& e) {
    // The start-up ends with a partner whose folders cannot be made.
    if (e.Number() == 999) throw;
    Handle(g_, proc);
    return false;
  } catch (...) {
    Handle(g_, proc);
    return false;
  }
}

// Compares each registry entry with the server's rows and removes or downgrades what no longer
// fits. An entry matches by its remote ID, not its key, since a BOTH partner may be stored under a
// LAN ID of its own. The rows must come from a list without fault; with pbNoComps set, no entry
// counts as listed.
void clsComputers::DelRegKeysForFTPComps(const PartnerTable& rows, bool pbNoComps) {
  const std::string proc = "clsComputers.DelRegKeysForFTPComps";
  try {
    apiRegistry& reg = Reg(g_);
    os::FileSystem& files = g_.machine().files();
    const auto note = [&](const std::string& line) { LogToSynclog(proc + ": " + line, 3); };
    // Removes the registry key, the local folder and the live object in one go. The key can differ
    // from the ID, and folder and collection go by the ID. When the ID cannot be a folder name,
    // the path stays empty and no folder is deleted.
    const auto remove = [&](const std::string& key, const std::string& id) {
      reg.DeleteSubKey(kHkcu, g_.settingsKey, key);
      std::string local;
      try {
        local = os::JoinName(cs_local_path_, id);
      } catch (const Error&) {
        Log(proc + ": local folder of " + key + " left alone, its name cannot be used");
      }
      if (!local.empty() && files.FolderExists(local)) {
        note("local folders " + local + " will be deleted");
        kxDelFolder(g_, local);
      }
      RemoveComputerByID(id);
    };

    for (const std::string& key : reg.EnumRegKeys(kHkcu, g_.settingsKey)) {
      // An earlier entry may have taken this key with it.
      if (!reg.KeyExists(kHkcu, g_.settingsKey + "\\" + key)) continue;
      clsComputer comp(g_);
      comp.ReadFromRegistry(key);
      const PartnerRow* row = nullptr;
      // An entry whose name equals its ID is treated as not listed. Rows with an empty ID are
      // passed over so that an entry without a remote ID cannot match one.
      if (!pbNoComps && comp.Name() != comp.ID()) {
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const PartnerRow& r) {
          return !r[0].empty() && r[0] == comp.RemoteID();
        });
        if (at != rows.end()) row = &*at;
      }
      bool listed = row != nullptr;
      // An FTP-only entry must be stored under the ID the server gave it. One with ID L003 and
      // remote ID L005 is handled as unlisted although a row for L005 exists; for a BOTH entry
      // such a difference is normal.
      if (listed && comp.ConnectMode() == 1 && comp.ID() != (*row)[0]) {
        listed = false;
        note("comp ID for FTP computer " + comp.Name() +
             " does NOT MATCH the remote ID. Regkey will be deleted!");
      }

      if (listed) {
        if (comp.ConnectMode() != 2) continue;
        // The same computer held as an FTP-only entry too.
        const std::string twin = comp.RemoteID();
        // When the remote ID equals the entry's own key there is no second entry, and going on
        // would delete the very partner that is to be kept.
        if (twin == key || !IsPlainName(twin) ||
            !reg.KeyExists(kHkcu, g_.settingsKey + "\\" + twin))
          continue;
        remove(twin, twin);
        note("registry key deleted for FTP computer " + twin +
             "! This computer also exists as the for BOTH configured computer " + comp.ID());
        continue;
      }
      // What an unlisted entry loses depends on this installation. With both connections an
      // FTP-only entry goes entirely, a BOTH entry keeps its LAN side and a LAN entry is left
      // alone; on an FTP-only installation the entry is removed whatever its mode.
      if (g_.geConnectMode == 2) {
        if (comp.ConnectMode() == 1) {
          remove(key, comp.ID());
          note("registry key deleted for FTP computer " + key);
        } else if (comp.ConnectMode() == 2) {
          // comp is a separate object read from the registry in this loop, so the partner in the
          // live collection has to be switched as well.
          comp.ConnectMode(0);
          if (const auto known = GetComputerOnID(key)) known->ConnectModeForRun(0);
          note("computer " + key +
               " was deleted on the FTP server; connectmode set to LAN "
               "server only.");
        }
      } else if (g_.geConnectMode == 1) {
        remove(key, comp.ID());
        note("registry key deleted for FTP computer " + key);
      }
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

// Runs the FTP discovery: connect, fetch or create the list, convert old keys, build the partners,
// remove those that left and disconnect. Returns true only when this computer itself is on the
// list. Whenever the server turns out to be unusable, the partners come from the registry instead
// and local FTP mode is set.
bool clsComputers::GetCScomputersFTP() {
  const std::string proc = "clsComputers.GetCScomputersFTP";
  bool result = false;
  // From a downloaded list's reading on, until a list is created, a
  // failing step ends the discovery; otherwise it is passed over.
  bool list_read = false;
  const auto step = [&](const auto& body) {
    if (list_read) {
      body();
      return;
    }
    try {
      body();
    } catch (const Error& e) {
      // Error 999 gets through even while steps are being passed over, because it means the
      // start-up cannot go on.
      if (e.Number() == 999) throw;
      Log(proc + ": step passed over, err#: " + std::to_string(e.Number()) + " " + e.Description());
    }
  };
  // Every normal return passes through here. can_connect_to_ftp_srv_ must be set before the call:
  // when false, the registry partners are loaded and gbLocalModeFTP is set. Afterwards the
  // manager's array is refilled if its count differs, and the connection is released.
  const auto clean_up = [&] {
    if (!can_connect_to_ftp_srv_) {
      try {
        if (!mbFTPcompsFromReg) GetFTPcompsFromRegistry();
      } catch (...) {
        ReleaseFtp();
        throw;
      }
      g_.gbLocalModeFTP = true;
      Log(proc + " Cleanitup: connection to server is not possible: LOCALMODEFTP is set");
    }
    size_t in_array = 0;
    // The array can have empty slots, so only the filled ones are counted for the comparison with
    // the collection.
    for (const auto& comp : g_.gaComputers)
      if (comp) ++in_array;
    const std::shared_ptr<clsManager> manager = g_.goManager;
    if (!g_.gbNoComps && computers_.size() != in_array && manager) manager->FillComputerArray();
    ReleaseFtp();
    return result;
  };

  try {
    Log(proc + " runs ------------------------");
    if (g_.settings.FtpWhenToConnect == 3) {
      Log(proc +
          ": FtpWhenToConnect is set to NEVER so ftp computer are instantiated from the "
          "registry");
      can_connect_to_ftp_srv_ = false;
      return clean_up();
    }
    if (!ConnectToFTPsrv()) return clean_up();
    os::ftp::Ftpx& ftp = *moFtp;
    const auto reason = [&] {
      return std::to_string(ftp.LastError()) + ": " + ftp.LastErrorText();
    };

    try {
      // The exception is dropped because LastError, tested next, decides whether the listing
      // succeeded.
      ftp.GetDirList();
    } catch (const Error&) {
    }
    if (ftp.LastError() != 0) {
      Log(proc + ": unable to Read folders on the FTP server, reason:" + reason());
      can_connect_to_ftp_srv_ = false;
      return clean_up();
    }
    // The computer folders belong to this connection's listing.
    mcolFTPcompFlds.reset();
    bool found = false;
    // A directory line holds more than the file name, so the name is searched for within the line
    // instead of compared with it.
    for (int32_t i = 0; i <= ftp.DirCount() && !found; ++i)
      found = ftp.DirLine(i).find(kListName) != std::string::npos;

    PartnerTable rows;
    bool name_changed = false, no_comps = false, configured = false;
    // Why the list must not decide what to delete, or empty when it may.
    std::string fault;
    os::FileSystem& files = g_.machine().files();
    const std::string copy = g_.tempDir + kListName;
    if (found) {
      try {
        // An older copy is removed before the download, so that a failed transfer cannot leave a
        // previous list behind to be read as the current one.
        if (files.FileExists(copy)) files.Kill(copy);
        ftp.GetFile(kListName, copy);
      } catch (const Error&) {
      }
      if (ftp.LastError() != 0) {
        LogToSynclog(proc +
                         ": unable to download the CnfComputers.txt file from the FTP server, "
                         "reason:" +
                         reason(),
                     3);
        can_connect_to_ftp_srv_ = false;
        return clean_up();
      }
      // A list that cannot be opened lists no computer.
      no_comps = true;
      rows = ReadCnfComputersFile(copy, name_changed, no_comps, configured);
      list_read = true;
      // Judged while the copy still has the downloaded content; the calls below may change it, and
      // it is deleted afterwards.
      fault = ListFault(copy);
      if (!fault.empty())
        Log(proc + ": no server folder, registry key or local folder is deleted: the list " +
            fault);
      if (name_changed) {
        LogToSynclog(proc + ": computer name in CnfComputers.txt file has changed", 3);
        // Rewrites the list: it reads it again under the list's lock.
        ChangeCompNameFlds(copy, true);
      } else {
        DelCompFlds(copy, true);
      }
      if (files.FileExists(copy)) files.Kill(copy);
    } else {
      LogToSynclog("", 0);
      bool created = false;
      rows = CreateFTPCnfComputersTxt(no_comps, created);
      if (!created) {
        LogToSynclog(
            proc + ": Tovimer is unable to create the CnfComputer.txt file on the FTP server", 3);
        can_connect_to_ftp_srv_ = false;
        return clean_up();
      }
      // The new list holds this computer when its folder is on the server.
      configured = mcolFTPcompFlds &&
                   std::any_of(mcolFTPcompFlds->begin(), mcolFTPcompFlds->end(),
                               [&](const std::string& f) { return f == g_.computerName; });
      step([&] {
        fault = ListFault(copy);
        if (!fault.empty())
          Log(proc + ": no registry key or local folder is deleted: the new list " + fault);
        if (files.FileExists(copy)) files.Kill(copy);
      });
    }

    // Leaving through the clean-up with the flag false brings the partners back from the registry,
    // so an empty or unreadable list does not cost the user the partners already known.
    if (no_comps) {
      // Such a list decides nothing about the partners kept here.
      Log(proc + ": No computers are configured on the FTP server: connecting is stopped");
      can_connect_to_ftp_srv_ = false;
      return clean_up();
    }

    apiRegistry& reg = Reg(g_);
    step([&] {
      // An older key is named after the computer; only an FTP-only
      // installation moves it.
      const auto old_key = [&](const PartnerRow& row, const Collection<std::string>& present) {
        const std::string& name = row[1];
        if (name.empty() || name == g_.computerName) return std::string();
        // Here an old key is the bare computer name. A computer that is itself called something
        // like "L001" is left out, because a key of that form is already a partner ID and must not
        // be moved.
        if (!present.Exists(name) || IsConvertedCompID(name)) return std::string();
        if (g_.geConnectMode != 1) {
          LogToSynclog(proc + ": REG key exist with name " + name +
                           " but this computer is NOT an FTP only computer!",
                       0);
          return std::string();
        }
        return name;
      };
      const KeyWalk walk{.log = proc + ": ",
                         .not_yet = "FTP keys are NOT yet converted.",
                         .kind = "FTP",
                         .converted = [](const std::string& key) { return IsConvertedCompID(key); },
                         .old_key = old_key,
                         .remote_id = true};
      // ConvertOldKeys returns true when it had to make a pass, so the flag is true only if the
      // keys were all in order beforehand.
      mbFTPkeysConverted = !ConvertOldKeys(rows, walk);
    });

    if (g_.gbBothViaFtp)
      Log(proc + ": ALL Both configured computers will transfer files via the FTP server");

    for (const PartnerRow& row : rows) {
      const std::string& id = row[0];
      const std::string& name = row[1];
      if (name.empty() || name == g_.computerName) continue;
      std::shared_ptr<clsComputer> comp;
      bool both = false;
      step([&] {
        // Looked up by name because the same computer can have one ID on the LAN and another on
        // the FTP server.
        comp = GetComputerOnName(name);
        const int32_t mode = comp ? comp->ConnectMode() : -1;
        // A partner known from the LAN keeps its own ID and settings; it only becomes BOTH and
        // remembers the FTP server's ID as its remote ID. The return skips the FTP-only set-up
        // below.
        if (mode == 0 || mode == 2) {
          comp->ConnectMode(2);
          comp->RemoteID(id);
          both = true;
          return;
        }
        const bool reused = mode == 1;
        if (!reused) {
          comp = std::make_shared<clsComputer>(g_);
          Log(proc + ": new computer object created for computer " + name + " with remoteID " + id);
        }
        // Stored settings are read first and the list's values laid over them, so the list wins on
        // name, friendly name and prefix. Without a key the object still needs its ID, from which
        // the local folders are named.
        if (reg.KeyExists(kHkcu, g_.settingsKey + "\\" + id))
          comp->ReadFromRegistry(id);
        else
          comp->ID(id);
        comp->RemoteID(id);
        comp->UncName("\\\\" + name);
        comp->FriendlyName(row[2]);
        comp->PrefixOnOther(row[3]);
        comp->NeedToLogin(false);
        comp->LoginToShare(false);
        comp->ConnectModeForRun(1);
        comp->SaveToRegistry(false);
        if (reused) {
          Log(proc + ": ConnectMode for " + comp->Name() + " already in collection set to FTP.");
        } else {
          computers_.push_back(comp);
          Log(proc + ": Computer " + comp->Name() + ", remID " + id +
              " added to collection with connectmode: FTP.");
        }
      });
      // A step that was passed over can leave comp empty, and the folder set-up below would then
      // have no object to work on.
      if (!comp) continue;
      bool folders = true;
      step([&] {
        try {
          CreateAndSetFTPpaths(comp, true);
        } catch (const Error& e) {
          // Other errors go on to the enclosing step, which logs them or lets them end the
          // discovery depending on list_read.
          if (e.Number() != kFtpFoldersFailed) throw;
          folders = false;
          if (both) {
            comp->ConnectModeForRun(0);
            Log(proc + ": connectmode for " + comp->Name() + "switched from kxCmBoth to kxCmLan");
            return;
          }
          // An FTP-only partner has no LAN side to fall back on.
          std::erase(computers_, comp);
          Log(proc + ": computer " + comp->Name() +
              " is left out in this run: its local FTP folders cannot be created");
        }
      });
      if (folders) step([&] { comp->TellOlderSyncFolders(); });
      if (both && folders)
        Log(proc + ": RemoteID " + id + " set for connectmode BOTH computer " + comp->Name() +
            "; ID " + comp->ID() + ". Currently connecting via " +
            (comp->UseFtp() ? "FTP" : "LAN"));
    }

    step([&] {
      // Removal runs after the partners are built and only under a list without fault. The keys
      // are counted after it, so the comparison below sees what is left.
      if (fault.empty()) DelRegKeysForFTPComps(rows, false);
      const size_t key_count = reg.EnumRegKeys(kHkcu, g_.settingsKey).Count();
      if (computers_.empty() && g_.geConnectMode == 1) {
        Log(proc + ": NO COMPUTERS ARE FOUND ON THE FTP SERVER. Dialog shown");
        g_.ShowMsgBox(Text(g_, 885, ftp_srv_name_) + Text(g_, 901), "ShowDlgNoCompsCnf", false);
        return;
      }
      // Normally each key has one object. A partner left out because its folders failed still has
      // its key, so 3 keys against 2 objects sets RegCnvErr and writes the partners to the log.
      if (computers_.size() == key_count) {
        Log(proc + ": " + std::to_string(computers_.size()) + " computers in collection");
      } else {
        LogToSynclog(proc + ": " + std::to_string(key_count) +
                         " = NR OF REGISTY KEYS <> COMPUTER OBJECTS IN COLLECTION! = " +
                         std::to_string(computers_.size()),
                     3);
        for (const auto& comp : computers_) LogToSynclog(comp->Name() + " " + comp->ID(), 0);
        RegCnvErr = true;
      }
      // The server stays in use only if at least one partner is FTP or BOTH. If all have fallen
      // back to LAN, the clean-up sets local FTP mode.
      if (can_connect_to_ftp_srv_)
        can_connect_to_ftp_srv_ = std::any_of(
            computers_.begin(), computers_.end(),
            [](const auto& comp) { return comp->ConnectMode() == 1 || comp->ConnectMode() == 2; });
    });

    step([&] {
      try {
        ftp.Disconnect();
      } catch (const Error&) {
        // Released below all the same.
      }
      // When this computer is not on the list, the partners already built stay in the collection,
      // but the user is told and the method returns false.
      if (configured) {
        devUtils::LogComputers(g_, computers_);
        ftp_comps_are_inited_ = true;
        result = true;
      } else {
        g_.ShowMsgBox(Text(g_, 1186, g_.computerName, "FTP", "FTP"));
      }
      Log(proc + " End of proc ------------------------");
    });
    return clean_up();
  } catch (const Error& e) {
    ReleaseFtp();
    // Both numbers leave as 999 here, the one number FirstConnectToFTPsrv lets through, whereas
    // the LAN discovery passes each on under its own number.
    if (e.Number() == 996 || e.Number() == 999) Raise(999, proc, e.Description());
    Handle(g_, proc);
    return false;
  } catch (...) {
    ReleaseFtp();
    Handle(g_, proc);
    return false;
  }
}

}  // namespace tov

// The LAN server discovery: local mode, the partner list of the server data
// folder, the conversion of partner keys named after computers, the LAN
// partners with their folders and the removal of partners that left the list.
#include <algorithm>
#include <optional>

#include "engine/computers/PartnerListText.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/wizards/devUtils.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {

using namespace computers_internal;

namespace {

// Accepts both families of partner key, the ones IsConvertedCompID knows and the peer-to-peer
// ones. The LAN code tests with this so that a peer key is not taken for an old key still to be
// converted.
bool IsAnyPartnerID(std::string_view id) {
  return clsComputers::IsConvertedCompID(std::string(id)) || IsPeerKey(id);
}

}  // namespace

// Compares the end of the path only, ignoring case, so "D:\Data\ToviServer" passes while the same
// path with a trailing backslash does not. GetCScomputersLAN reads no partner list from a folder
// that fails here.
bool clsComputers::IsServerDataFolder(const std::string& psPath) {
  const std::string upper = os::text::Upper(psPath);
  return upper.ends_with("TOVISERVER") || upper.ends_with("TOVIMER");
}

// The length picks the form: four characters must be an L and digits, as in "L001", and five must
// have an R in second place followed by digits, as in "1R001". In the five-character form the
// first character is not looked at.
bool clsComputers::IsConvertedCompID(const std::string& psKey) {
  if (psKey.size() == 4) return psKey[0] == 'L' && IsDigits(psKey.substr(1));
  if (psKey.size() == 5) return psKey[1] == 'R' && IsDigits(psKey.substr(2));
  return false;
}

// Returns an empty text when the list is whole enough to decide what may be deleted, otherwise the
// reason it is not, worded to follow "the list" in a log line. The LAN and FTP discoveries delete
// registry keys on the strength of a list only when this text is empty.
std::string clsComputers::ListFault(const std::vector<std::string>& lines) const {
  bool own = false;
  bool partner = false;
  bool any = false;
  for (const std::string& text : lines) {
    if (Trim(text).empty()) continue;
    any = true;
    const std::vector<std::string> fields = kxSplit(g_, text, "#$");
    // The first field has the form ID=NAME. Without an equals sign, find gives npos and the whole
    // field is taken as the ID.
    const std::string id = fields.empty() ? "" : fields[0].substr(0, fields[0].find('='));
    const std::string name = fields.empty() ? "" : AfterEquals(fields[0]);
    // One bad line condemns the whole list: a damaged line may stand for a partner that would
    // otherwise look removed. A line needs four fields parted by "#$", a known form of ID and a
    // usable name.
    if (fields.size() != 4 || !IsAnyPartnerID(id) || !IsPlainName(name))
      return "holds a line that is not a whole partner line: " + text;
    // Only the name from the list is put in upper case here, so the match relies on
    // g_.computerName being held in upper case.
    if (os::text::Upper(name) == g_.computerName)
      own = true;
    else
      partner = true;
  }
  // Blank lines do not count, so a list of nothing but blank lines is empty too. A whole list
  // names this computer and at least one other.
  if (!any) return "is empty";
  if (!own) return "does not hold this computer's line";
  if (!partner) return "holds no partner";
  return "";
}

// Turns a read failure into a fault text instead of letting it out. Lines read before the failure
// are not judged, since a list cut off halfway could look whole and make the missing partners seem
// removed.
std::string clsComputers::ListFault(const std::string& psCnfFile) const {
  std::vector<std::string> lines;
  try {
    os::TextFile file(g_.machine().files(), psCnfFile, os::TextFile::Mode::Input);
    while (!file.Eof()) lines.push_back(file.LineInput());
    file.Close();
  } catch (...) {
    const Failure f = CurrentFailure();
    return "could not be read to its end: err#: " + std::to_string(f.number) + " " + f.description;
  }
  return ListFault(lines);
}

// Tests whether the server folder can be listed and has something in it; a thrown error and an
// empty answer both count as no connection. It only logs and reports: the local mode its messages
// speak of is set by ConnectToLANsrv.
bool clsComputers::TestSrvConnection() {
  const std::string proc = "clsComputers.TestSrvConnection: ";
  const bool cloud = g_.cloudMode;
  std::string found;
  try {
    // Asks for directories as well as files, because the server data folder holds a subfolder per
    // computer and may hold little else.
    found = g_.machine().files().Dir(cs_srv_path_, os::vbDirectory);
  } catch (...) {
    const Failure f = CurrentFailure();
    const std::string why = std::to_string(f.number) + ": " + f.description;
    if (cloud)
      Log(proc + "Reading ToviServer folder in Cloud folder " + cs_srv_path_ +
          " failed. error#: " + why);
    else
      Log(proc + "Reading datapath " + cs_srv_path_ + " on server " + cs_srv_name_ +
          " failed. error#: " + why + "; LOCALMODE enabled");
    return false;
  }
  if (!found.empty()) {
    Log(cloud ? proc + "ToviServer folder in Cloud folder ok: " + cs_srv_path_
              : proc + "Connected to server " + cs_srv_name_);
    return true;
  }
  Log(cloud ? proc + "ToviServer Cloud folder: " + cs_srv_path_ + " cannot be read or is empty"
            : proc + "No computer dirs could be read from server " + cs_srv_name_ +
                  " LOCALMODE enabled. Possible reason: no network connection and server = "
                  "local computer");
  return false;
}

// Decides between server and local mode and leaves the answer in g_.gbLocalModeLAN, which
// GetCScomputersLAN reads straight afterwards. The flag is cleared first, so each call judges the
// connection anew.
void clsComputers::ConnectToLANsrv() {
  const std::string proc = "clsComputers.ConnectToLANsrv: ";
  try {
    g_.gbLocalModeLAN = false;
    const int32_t start_in_lm = Reg(g_).GetLongValue(kHkcu, g_.settingsKey, "StartInLM", true);
    // The StartInLM setting counts only while gbInitReady is still false. A later call, such as
    // one from a refresh message, tries the server whatever the setting says.
    if (!g_.gbInitReady && start_in_lm == 1) {
      Log(proc + "starting in LOCALMODE");
      g_.gbLocalModeLAN = true;
      return;
    }
    // Here the path is tested as it stands, with no login and no connect to the server name.
    if (use_m_drive_ || g_.cloudMode) {
      // A cloud-synchronised folder is written even while it cannot be read.
      if (!TestSrvConnection() && !g_.cloudMode) g_.gbLocalModeLAN = true;
      return;
    }
    clsComputer server(g_);
    server.Name(cs_srv_name_);
    if (cs_srv_login_) {
      server.NeedToLogin(true);
      server.UserID(cs_srv_username_);
      server.Password(cs_srv_psw_);
    }
    // A successful connect is not enough, as the share may answer while the data folder cannot be
    // listed; both must succeed to stay out of local mode.
    if (server.Connect()) {
      if (!TestSrvConnection()) {
        // Once a manager exists the switch to local mode goes through it; before that there is
        // only the flag to set. The local shared_ptr keeps the manager alive during the call.
        const std::shared_ptr<clsManager> manager = g_.goManager;
        if (manager)
          manager->SetLocalModeChangesLAN(true);
        else
          g_.gbLocalModeLAN = true;
      }
    } else {
      Log(proc + "connecting to server " + cs_srv_name_ +
          " returns false, data will be saved locally; LOCALMODE Lan enabled");
      g_.gbLocalModeLAN = true;
    }
  } catch (...) {
    Handle(g_, "clsComputers.ConnectToLANsrv");
  }
}

// Makes the local queue folder psFld below cs_local_path_, with any missing parents, and does
// nothing when it is there already. Any failure leaves as error 999, and the callers choose how
// grave that is: GetLANcompsFromRegistry stops, BuildLanPartners logs it and goes on.
void clsComputers::CreateLMpathLAN(const std::string& psFld) {
  try {
    os::FileSystem& files = g_.machine().files();
    if (!files.FolderExists(cs_local_path_)) {
      const std::vector<std::string> parts = kxSplit(g_, cs_local_path_, "\\");
      // The drive ("D:"), or the host and share of a UNC path, cannot be made.
      size_t first = 1;
      std::string level = parts.empty() ? "" : parts[0];
      // A UNC path splits with two empty parts in front: "\\srv\share\a\b" gives "", "", "srv",
      // "share", "a", "b". The walk therefore starts from "\\srv\share" and makes a and then b,
      // while "D:\a\b" starts from "D:" and index 1.
      if (cs_local_path_.starts_with("\\\\") && parts.size() >= 4) {
        level = "\\\\" + parts[2] + "\\" + parts[3];
        first = 4;
      }
      for (size_t i = first; i < parts.size(); ++i) {
        // A doubled or trailing backslash leaves an empty part, which would otherwise add a bare
        // backslash to the path.
        if (parts[i].empty()) continue;
        level += "\\" + parts[i];
        if (!files.FolderExists(level)) files.MkDir(level);
      }
    }
    const std::string folder = os::JoinName(cs_local_path_, psFld);
    if (files.FolderExists(folder)) return;
    files.MkDir(folder);
    Log("clsComputers.CreateLMpathLAN: LocalMode path created: " + folder);
  } catch (...) {
    const Failure f = CurrentFailure();
    Log("clsComputers.CreateLMpathLAN: error# " + std::to_string(f.number) +
        " while trying to create SavePathLANlocal: " + f.description);
    Raise(999, "clsComputers.CreateLMpathLAN", f.description);
  }
}

// Builds the LAN partners from the registry alone, for a run in which the server cannot be used.
// It does its work once: mbLANcompsFromReg is set after the last key, so a run that fails halfway
// does not count as done.
void clsComputers::GetLANcompsFromRegistry() {
  const std::string proc = "clsComputers.GetLANcompsFromRegistry";
  if (mbLANcompsFromReg) return;
  try {
    apiRegistry& reg = Reg(g_);
    os::FileSystem& files = g_.machine().files();
    for (const std::string& key : reg.EnumRegKeys(kHkcu, g_.settingsKey)) {
      auto comp = std::make_shared<clsComputer>(g_);
      comp->ReadFromRegistry(key);
      // Mode 1 is a partner reached by FTP only, which has no LAN folders; GetFTPcompsFromRegistry
      // takes care of those.
      if (comp->ConnectMode() == 1) continue;
      // Both texts come from the registry, and the name is about to be put into server paths, so a
      // partner whose key or name is not plain is passed over rather than ending the loop.
      if (!IsPlainName(key) || !IsPlainName(comp->Name())) {
        Log(proc + ": partner " + key +
            " skipped, its key or computer name cannot be used: " + comp->Name());
        continue;
      }
      comp->SavePathLANlocal(os::JoinName(cs_local_path_, comp->ID()));
      // The two server paths mirror each other. On computer A, partner B gets "...\A\B" as save
      // path and "...\B\A" as remote path, and B builds the same pair the other way round.
      comp->SavePathLAN(cs_srv_path_ + "\\" + g_.computerName + "\\" + comp->Name());
      comp->RemotePathLAN(cs_srv_path_ + "\\" + comp->Name() + "\\" + g_.computerName);
      const std::string& folder = comp->SavePathLANlocal();
      if (files.FolderExists(folder)) {
        Log(proc + ": running in CSmode & localMode: data saved in local folder " + folder);
      } else {
        // Without its local folder a partner has nowhere to keep data in local mode, so the user
        // is told and error 999 goes up to the callers.
        try {
          CreateLMpathLAN(comp->ID());
        } catch (const Error&) {
          Log(proc + ": running in CSmode & localMode: folder " + folder +
              " could not be created. Tovimer cannot run");
          g_.ShowMsgBox(Text(g_, 815) + Text(g_, 816, folder));
          Raise(999, proc, "the local folder " + folder + " could not be created");
        }
      }
      computers_.push_back(comp);
    }
    mbLANcompsFromReg = true;
  } catch (const Error& e) {
    // Error 999 has to reach the caller because it ends the start-up; other errors are dealt with
    // here, and the partners added so far stay in the collection.
    if (e.Number() == 999) Raise(999, proc, e.Description());
    Handle(g_, proc);
  } catch (...) {
    Handle(g_, proc);
  }
}

// True for an empty collection as well, so an installation without any keys has nothing to
// convert.
bool clsComputers::AllConverted(const Collection<std::string>& keys, const KeyWalk& walk) {
  for (const std::string& key : keys)
    if (!walk.converted(key)) return false;
  return true;
}

// Moves registry entries from old key names to the partner ID in row[0], for LAN and FTP alike;
// the KeyWalk supplies what differs, above all how a row finds its old key. Returns false when
// nothing needed converting and true when a pass was made, even if no row found an old key.
bool clsComputers::ConvertOldKeys(const PartnerTable& rows, const KeyWalk& walk) {
  apiRegistry& reg = Reg(g_);
  Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
  if (AllConverted(keys, walk)) return false;

  LogToSynclog(
      walk.log + walk.not_yet + std::to_string(keys.Count()) + " REG keys before conversion", 1);
  for (const PartnerRow& row : rows) {
    const std::string old_key = walk.old_key(row, keys);
    if (old_key.empty()) continue;
    auto comp = std::make_shared<clsComputer>(g_);
    comp->ReadFromRegistry(old_key);
    // The settings were read from the old key. Pointing the object at the new path before saving
    // is what writes them under the new ID.
    comp->CompRegPath(g_.settingsKey + "\\" + row[0]);
    if (walk.remote_id) comp->RemoteID(row[0]);
    comp->ID(row[0]);
    comp->UncName("\\\\" + row[1]);
    comp->FriendlyName(row[2]);
    comp->PrefixOnOther(row[3]);
    comp->NeedToLogin(false);
    comp->LoginToShare(false);
    comp->SaveToRegistry(true);
    LogToSynclog(walk.log + "REG key converted from " + old_key + " to " + row[0], 0);
    // The old key goes only after the new one is saved, so a failure in between leaves the
    // settings stored twice rather than lost.
    reg.DeleteSubKey(kHkcu, g_.settingsKey, old_key);
    LogToSynclog(walk.log + "REG key DELETED " + old_key, 0);
    // The names have changed, and the next row's search must see the new key and no longer the
    // deleted one.
    keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
  }

  keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
  LogToSynclog(
      walk.log + "REG keys after " + walk.kind + " conversion: " + std::to_string(keys.Count()), 0);
  int32_t number = 0;
  for (const std::string& key : keys)
    LogToSynclog(walk.log + "REG key " + std::to_string(++number) + " = " + key, 0);
  return true;
}

// Renames the LAN keys that are not yet named by partner ID and records in mbLANkeysConverted
// whether all were so named on entry. Where a conversion was needed the flag stays false, and
// GetCScomputersLAN deletes no LAN keys in that pass.
void clsComputers::ConvertLanKeys(const PartnerTable& rows) {
  const std::string proc = "clsComputers.GetCScomputersLAN: ";
  apiRegistry& reg = Reg(g_);
  const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
  if (keys.Empty()) return;
  // An older key is found by the machine name it holds.
  const auto old_key = [&](const PartnerRow& row, const Collection<std::string>& present) {
    const std::string& name = row[1];
    if (name.empty()) return std::string();
    std::string found;
    for (const std::string& key : present) {
      try {
        const std::string machine =
            reg.GetStringValue(kHkcu, g_.settingsKey + "\\" + key, "MachineName", false);
        // The stored machine name begins with two backslashes, so "\\ANNA" is compared as "ANNA".
        // The length test also keeps substr in range for an empty or very short value.
        if (machine.size() > 2 && os::text::Upper(machine.substr(2)) == name) {
          found = key;
          break;
        }
      } catch (const Error&) {
        // A key that cannot be opened is passed over.
      }
    }
    // An empty text tells ConvertOldKeys to leave the row alone. That holds when no key has the
    // name, when the key is already an ID and when the row is this computer's own.
    if (found.empty() || IsAnyPartnerID(found) || name == g_.computerName) return std::string();
    if (!reg.KeyExists(kHkcu, g_.settingsKey + "\\" + found)) {
      LogToSynclog(proc + "REG for " + found + " DOES NOT EXIST", 0);
      return std::string();
    }
    return found;
  };
  // Peer-to-peer keys are named by their partner ID as well.
  const KeyWalk walk{.log = proc,
                     .not_yet = "LAN keys are NOT yet converted. ",
                     .kind = "LAN",
                     .converted = [](const std::string& key) { return IsAnyPartnerID(key); },
                     .old_key = old_key};
  mbLANkeysConverted = AllConverted(keys, walk);
  if (mbLANkeysConverted) return;
  g_.gbConverting = true;
  ConvertOldKeys(rows, walk);

  // Reached only in a pass that had keys to convert. A key with the name of the list file itself
  // belongs to no partner and is cleared away.
  for (const std::string& key : reg.EnumRegKeys(kHkcu, g_.settingsKey)) {
    if (key == "CNFCOMPUTERS.TXT") {
      reg.DeleteSubKey(kHkcu, g_.settingsKey, key);
      LogToSynclog(proc + "CNFCOMPUTERS.TXT REG key DELETED", 0);
    }
  }
}

// Brings the collection in line with the list: for each row but this computer's own it reads the
// stored settings, lays the list's values over them, sees to the local queue folder, saves, and
// then adds the partner or widens its connect mode. Until queue_made is set, a failing step ends
// the loop and reaches GetCScomputersLAN.
void clsComputers::BuildLanPartners(const PartnerTable& rows) {
  const std::string proc = "clsComputers.GetCScomputersLAN: ";
  os::FileSystem& files = g_.machine().files();
  // Once a local queue folder exists, a failing step no longer ends the
  // discovery: the partner is kept and the next step runs.
  bool queue_made = false;
  const auto step = [&](const auto& body) {
    if (!queue_made) {
      body();
      return;
    }
    try {
      body();
    } catch (...) {
      const Failure f = CurrentFailure();
      Log(proc + "step passed over, err#: " + std::to_string(f.number) + " " + f.description);
    }
  };

  for (const PartnerRow& row : rows) {
    const std::string& id = row[0];
    const std::string& name = row[1];
    if (name.empty() || name == g_.computerName) continue;
    // The partner may be in the collection already, read from the registry in an earlier pass.
    // That object is updated in place, so no second entry arises for the same ID.
    std::shared_ptr<clsComputer> comp = GetComputerOnID(id);
    const bool known = comp != nullptr;
    if (known) {
      Log(proc + "computer " + id + " was already read from registry");
    } else {
      comp = std::make_shared<clsComputer>(g_);
    }
    // A partner without a key yet gets the standing answers' defaults:
    // left at 0, its first compares would create items unasked.
    step([&] { comp->ReadFromRegistry(id); });
    // Comes after the registry read on purpose: name, friendly name, prefix and paths follow the
    // list even where the registry holds older values.
    step([&] {
      comp->UncName("\\\\" + name);
      comp->FriendlyName(row[2]);
      comp->PrefixOnOther(row[3]);
      comp->SavePathLAN(cs_srv_path_ + "\\" + g_.computerName + "\\" + name);
      comp->RemotePathLAN(cs_srv_path_ + "\\" + name + "\\" + g_.computerName);
      // Cloud mode asks for no local data folder: it never queues locally.
      if (!cs_local_path_.empty()) comp->SavePathLANlocal(os::JoinName(cs_local_path_, id));
    });
    // With its folders known the partner can be told of contact folders an
    // older version kept.
    step([&] { comp->TellOlderSyncFolders(); });
    // An existing folder returns early and leaves queue_made as it was. The flag is declared
    // outside the loop, so once set it also covers the partners that follow.
    step([&] {
      if (cs_local_path_.empty() || files.FolderExists(comp->SavePathLANlocal())) return;
      try {
        CreateLMpathLAN(id);
      } catch (const Error&) {
        Log(proc + "LM path could not be created!");
      }
      queue_made = true;
    });
    // Older local queues were named after the computer instead of the ID. Such a folder is handed
    // to CnvLocalPaths after the step for the ID folder has run.
    step([&] {
      if (cs_local_path_.empty()) return;
      const std::string old_queue = os::JoinName(cs_local_path_, comp->Name());
      if (files.FolderExists(old_queue)) CnvLocalPaths(comp->Name(), id);
    });
    step([&] {
      comp->NeedToLogin(false);
      comp->LoginToShare(false);
      comp->SaveToRegistry(false);
    });
    // A new partner starts as LAN (0), and one known as FTP only (1) becomes BOTH (2). This comes
    // after the save above, so that save is made with the mode the partner had before.
    step([&] {
      if (!known) {
        comp->ConnectModeForRun(0);
        computers_.push_back(comp);
        Log(proc + "computer " + comp->Name() + "; ID " + id +
            " added. AppPath = " + comp->SavePath());
      } else if (comp->ConnectMode() == 1) {
        comp->ConnectModeForRun(2);
        Log(proc + "connectmode for computer " + comp->Name() + "; ID " + id +
            " set to BOTH. AppPath = " + comp->SavePath());
      } else {
        Log(proc + "appPath for comp " + id + " already in collection = " + comp->SavePath());
      }
    });
  }
}

// Removes the key, the local queue and the live object of each LAN partner the list no longer
// names. It trusts the rows completely, so it may be called only with a list without fault and
// with keys that are already named by ID.
void clsComputers::DelRegKeysForLanComps(const PartnerTable& rows) {
  const std::string proc = "clsComputers.DelRegKeysForLanComps";
  try {
    apiRegistry& reg = Reg(g_);
    os::FileSystem& files = g_.machine().files();
    for (const std::string& key : reg.EnumRegKeys(kHkcu, g_.settingsKey)) {
      const bool listed = std::any_of(rows.begin(), rows.end(),
                                      [&](const PartnerRow& row) { return row[0] == key; });
      // Peer-to-peer partners do not appear in this list by design of their key, so their absence
      // says nothing and they are kept.
      if (listed || IsPeerKey(key)) continue;
      clsComputer comp(g_);
      comp.ReadFromRegistry(key);
      const int32_t mode = comp.ConnectMode();
      // FTP-only entries are left to DelRegKeysForFTPComps, which judges them by the FTP server's
      // own list.
      if (mode != 0 && mode != 2) continue;
      if (mode == 2)
        LogToSynclog(proc + ": BOTH computer " + key + " was deleted on the server; registry key " +
                         comp.ID() + " will be deleted. A new 1R00x key will be created.",
                     3);
      else
        LogToSynclog(proc + ": registry key deleted for LAN computer " + key, 3);
      reg.DeleteSubKey(kHkcu, g_.settingsKey, key);
      std::string queue;
      try {
        // The path stays empty when there is no local folder or the ID cannot serve as a folder
        // name, and the test below then keeps an unfit path away from kxDelFolder.
        if (!cs_local_path_.empty()) queue = os::JoinName(cs_local_path_, comp.ID());
      } catch (const Error&) {
        Log(proc + ": local folder of " + key + " left alone, its name cannot be used");
      }
      if (!queue.empty() && files.FolderExists(queue)) {
        LogToSynclog(
            "clsComputers.DelRegKeysForLANComps: local folders " + queue + " will be deleted", 3);
        kxDelFolder(g_, queue);
      }
      RemoveComputerByID(key);
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

// Runs the LAN discovery: connect, read or create the list, convert old keys, build the partners,
// then remove those that left. Returns true only when a list was worked through; local mode
// returns false even though the partners were loaded from the registry.
bool clsComputers::GetCScomputersLAN() {
  const std::string proc = "clsComputers.GetCScomputersLAN";
  bool result = false;
  lan_comps_are_inited_ = false;
  try {
    ConnectToLANsrv();
    // Shared way out for the normal returns. It holds result by reference, so the value set just
    // before the call is the one returned.
    const auto finish = [&] {
      if (g_.gbLocalModeLAN && g_.geConnectMode == 0) {
        Log("clsComputers.GetCScomputersLAN Cleanitup: ListPaths called");
        devUtils::LogComputers(g_, computers_);
      }
      return result;
    };

    if (g_.gbLocalModeLAN) {
      Log(proc + ": LocalMode Lan enabled");
      if (!mbLANcompsFromReg) GetLANcompsFromRegistry();
      return finish();
    }
    if (!IsServerDataFolder(cs_srv_path_)) {
      Log(proc + ": server folder is not the ToviServer folder! Computers are not read. Folder: " +
          cs_srv_path_);
      g_.ShowMsgBox(Text(g_, 1200));
      return finish();
    }

    os::FileSystem& files = g_.machine().files();
    const std::string list = cs_srv_path_ + "\\" + kListName;
    PartnerTable rows;
    bool name_changed = false, no_comps = false, configured = false;
    std::string fault;
    if (files.FileExists(list)) {
      // A list that cannot be opened lists no computer.
      no_comps = true;
      rows = ReadCnfComputersFile(list, name_changed, no_comps, configured);
      // Taken before the list can be rewritten below, so the verdict concerns the same content the
      // rows were read from.
      fault = ListFault(list);
      if (!fault.empty())
        Log(proc + ": no server folder, registry key or local queue is deleted: the list " + list +
            " " + fault);
      // A changed computer name is carried through whatever the list's state, while folders of
      // vanished computers are removed only under a list without fault.
      if (name_changed) {
        LogToSynclog(proc + ": computer name in CnfComputers.txt file has changed", 3);
        ChangeCompNameFlds(list, false);
      } else if (fault.empty()) {
        DelCompFlds(list, false);
      }
    } else {
      const std::string missing = proc + ": CnfComputers.txt file is not present in " +
                                  cs_srv_path_ + ". File will be created!!";
      if (g_.cloudMode && g_.mainLog != nullptr) g_.mainLog->WriteEmptyLine();
      Log(missing);
      if (g_.cloudMode && g_.mainLog != nullptr) g_.mainLog->WriteEmptyLine();
      bool created = false;
      rows = CreateLanCnfComputersTxt(no_comps, created);
      if (!created) {
        LogToSynclog(
            proc + ": CnfComputers.txt file could not be created on LAN server " + cs_srv_name_, 3);
        return finish();
      }
      // The list holds this computer when its folder is on the server.
      configured =
          mcolLANcompFlds && std::any_of(mcolLANcompFlds->begin(), mcolLANcompFlds->end(),
                                         [&](const std::string& folder) {
                                           return os::text::Upper(folder) == g_.computerName;
                                         });
      fault = ListFault(list);
      if (!fault.empty() && !no_comps)
        Log(proc + ": no registry key or local queue is deleted: the list " + list + " " + fault);
    }

    // With no other computer listed nothing is converted, built or deleted, so the registry
    // entries survive a list that could not be opened.
    if (no_comps) {
      Log(proc + ": no other computers configured yet on LAN server " + cs_srv_name_);
      return finish();
    }
    // The order matters: BuildLanPartners reads settings by partner ID, so old keys must have been
    // renamed first, and the removal comes last because it compares key names with those IDs.
    ConvertLanKeys(rows);
    BuildLanPartners(rows);
    if (mbLANkeysConverted && fault.empty()) DelRegKeysForLanComps(rows);
    // This computer is missing from the list, so the user is told and local mode is switched on.
    // The partners are built all the same and the discovery counts as done.
    if (!configured) {
      g_.ShowMsgBox(Text(g_, 1186, g_.computerName, "LAN", "LAN"));
      const std::shared_ptr<clsManager> manager = g_.goManager;
      if (manager)
        manager->SetLocalModeChangesLAN(true);
      else
        g_.gbLocalModeLAN = true;
    }
    lan_comps_are_inited_ = true;
    result = true;
    return finish();
  } catch (const Error& e) {
    if (e.Number() == 996 || e.Number() == 999) Raise(e.Number(), proc, e.Description());
    Handle(g_, proc);
    return false;
  } catch (...) {
    Handle(g_, proc);
    return false;
  }
}

// Empties the collection and discovers the partners again, then has the manager and the folder
// monitor take over the result. Each step catches its own errors, so a failed discovery still
// leads to both refreshes.
void clsComputers::pmsgRefreshComputers(const std::string& psMsg) {
  const std::string proc = "clsComputers.pmsgRefreshComputers";
  const auto step = [&](const auto& body) {
    try {
      body();
    } catch (...) {
      Handle(g_, proc);
    }
  };
  step([&] { Log(proc + ": REFCOM msg received: " + psMsg); });
  computers_.clear();
  step([&] {
    switch (g_.geConnectMode) {
      case 0:
        GetCScomputersLAN();
        break;
      case 1:
        GetCScomputersFTP();
        break;
      // The LAN goes first: the FTP discovery looks partners up by name and turns a LAN partner it
      // finds into a BOTH partner.
      case 2:
        GetCScomputersLAN();
        GetCScomputersFTP();
        break;
      case 3: {
        bool shown = false;
        GetP2PComputers(shown);
        break;
      }
      default:
        break;
    }
  });
  step([&] {
    // The error raised for an absent manager is caught by the step itself, so it is reported and
    // the monitor still gets its turn.
    const std::shared_ptr<clsManager> manager = g_.goManager;
    if (!manager) Raise(91, proc);
    manager->FillComputerArray();
  });
  step([&] {
    const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon;
    if (!monitor) Raise(91, proc);
    monitor->RefreshFldSyncInfo();
  });
}

}  // namespace tov

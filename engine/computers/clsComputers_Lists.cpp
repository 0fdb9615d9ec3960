// The partner list files: reading a list and its lines, the LAN server's
// list, the peer-to-peer one, adding a computer to a list, taking it out and
// writing its changed lines.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>

#include "engine/computers/PartnerListText.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/ftp/clsFTPutils.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {

using namespace computers_internal;

// Opens psPath for writing in the caller's optional. A failure is logged and comes back as false,
// not as an exception, so both list makers can return an empty table with pbSuccess still false.
bool clsComputers::NewListFile(std::optional<os::TextFile>& file, const std::string& psPath,
                               const std::string& psProc) {
  try {
    file.emplace(g_.machine().files(), psPath, os::TextFile::Mode::Output);
    return true;
  } catch (...) {
    LogToSynclog(psProc + ": could not create file " + psPath + FailureText(), 0);
    return false;
  }
}

// Turns each usable line into a row of ID, upper-case name, friendly name and prefix; this
// computer's own line updates g_ instead and gives no row. pbNameChanged and pbCompIsConfigured
// are only ever raised here, so the caller sets them to false first. If the file cannot be opened,
// none of the three flags is touched.
PartnerTable clsComputers::ReadCnfComputersFile(const std::string& psCnfFile, bool& pbNameChanged,
                                                bool& pbNoComps, bool& pbCompIsConfigured) {
  const std::string proc = "clsComputers.ReadCnfComputersFile";
  PartnerTable table;
  try {
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), psCnfFile, os::TextFile::Mode::Input);
    } catch (...) {
      Log(proc + ": could not open file " + psCnfFile + FailureText());
      return table;
    }
    // Stays true for a list that holds only this computer's line, since that line gives no row.
    pbNoComps = true;
    while (!file->Eof()) {
      const std::string text = file->LineInput();
      if (Trim(text).empty()) continue;
      Log(proc + ": " + text);
      const ListLine line = ParseLine(g_, text);
      if (!IsUsable(g_, line, proc)) continue;
      const std::string name = os::text::Upper(line.name);
      if (name == g_.computerName) {
        // The fourth character from the end tells an FTP ID from a LAN one: 1R005 has R there,
        // L005 has L. The index needs an ID of at least four characters.
        const bool ftp_id = line.id[line.id.size() - 4] == 'R';
        if (ftp_id && line.id != g_.remCompIDthis) {
          g_.remCompIDthis = line.id;
          Reg(g_).SetStringValue(kHkcu, g_.settingsKey, "RemCompIDthis", line.id);
        } else if (!ftp_id && line.id != g_.compIDthis) {
          SetCompIDthis(g_, line.id);
        }
        g_.ownPrefix = line.Value(3);
        pbCompIsConfigured = true;
        continue;
      }
      table.push_back({line.id, name, line.Value(2), line.Value(3)});
      // Field 1 holds the old name. L004=NEWPC#$OldName=OLDPC raises the flag; an old name equal
      // to NEWPC in any letter case does not.
      if (line.fields.size() > 1 && os::text::Upper(line.Value(1)) != name) pbNameChanged = true;
      pbNoComps = false;
    }
    file->Close();
  } catch (...) {
    Handle(g_, proc);
  }
  return table;
}

// Reads the friendly name and prefix from the first two lines of a computer's Cnf.txt. Both
// results are cleared first, so the caller's values do not survive. A file that cannot be opened
// gives the first ten characters of the computer name and an empty prefix.
void clsComputers::ReadCnfFile(const std::string& psPath, const std::string& psCompName,
                               std::string& psFriendlyName, std::string& psPrefix) {
  psFriendlyName.clear();
  psPrefix.clear();
  try {
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), psPath, os::TextFile::Mode::Input);
    } catch (...) {
      const Failure f = CurrentFailure();
      Log("clsComputers.ReadCnfFile: error# and continuing " + std::to_string(f.number) +
          " could not read from file " + psPath + " " + f.description);
      psFriendlyName = os::text::Left16(psCompName, 10);
      return;
    }
    // "FriendlyName=" and "Prefix=" are skipped by position, whatever they hold.
    const std::string first = file->Eof() ? "" : file->LineInput();
    // FriendlyName= takes 13 characters, so the value starts at the 14th: FriendlyName=Anna has 17
    // and gives Anna. A line of 14 characters or fewer, or an empty file, falls back to the
    // computer name.
    psFriendlyName =
        os::text::Len16(first) <= 14 ? os::text::Left16(psCompName, 10) : From(first, 14);
    if (!file->Eof()) {
      const std::string second = file->LineInput();
      if (os::text::Len16(second) > 8) psPrefix = From(second, 8);
    }
    file->Close();
  } catch (...) {
    Handle(g_, "clsComputers.ReadCnfFile");
  }
}

// Lists the computers' folders on the LAN server. The names gather in a local vector and replace
// mcolLANcompFlds only after the whole listing succeeded. Callers rely on the difference between
// unset, where no listing is at hand, and empty, where the server folder holds no computer.
void clsComputers::GetCompFldsOnLan() {
  const std::string proc = "clsComputers.GetCompFldsOnLan";
  try {
    std::vector<std::string> found;
    os::FileSystem& files = g_.machine().files();
    for (const std::string& entry : files.List(cs_srv_path_ + "\\*.*", os::vbDirectory)) {
      // The list, its backup and the temporary copy an update may leave.
      if (entry == "." || entry == ".." || entry == "CnfComputers.txt" ||
          entry == "CnfComputers.bak" || entry == "CnfComputers.tmp" || entry == "Tovimer.mdb" ||
          entry == "Logs" || entry.starts_with("Tovimer"))
        continue;
      if (!IsPlainName(entry)) {
        Log(proc + ": folder skipped, its name cannot be used: " + entry);
        continue;
      }
      // A person's file beside the folders is no computer's; a link stays
      // listed, so that what is done with it is refused and told.
      const std::string path = os::JoinName(cs_srv_path_, entry);
      if (!files.IsLink(path) && !files.FolderExists(path)) continue;
      found.push_back(entry);
    }
    mcolLANcompFlds = std::move(found);
  } catch (...) {
    // A listing that failed half way would make a list without some computers.
    Handle(g_, proc);
  }
}

// Builds the LAN server's list with one line per folder: it lists the folders, collects the IDs
// the registry knows, gives every folder an ID and only then writes. The returned table leaves out
// this computer's data, and pbSuccess turns true only after the file is closed.
PartnerTable clsComputers::CreateLanCnfComputersTxt(bool& pbNoComps, bool& pbSuccess) {
  const std::string proc = "clsComputers.CreateLanCnfComputersTxt";
  pbSuccess = false;
  pbNoComps = true;
  try {
    LogToSynclog(proc + ": start creating CnfComputers.txt file on " + cs_srv_path_, 1);
    if (!mcolLANcompFlds) GetCompFldsOnLan();
    if (!mcolLANcompFlds || mcolLANcompFlds->empty()) return {};
    const std::vector<std::string> folders = *mcolLANcompFlds;

    apiRegistry& reg = Reg(g_);
    const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
    const auto sub_key = [&](const std::string& key) { return g_.settingsKey + "\\" + key; };

    // Keys named after a LAN computer are the layout before conversion.
    mbLANkeysConverted =
        KeysConverted(g_, keys, folders, [](int32_t mode) { return mode == 0 || mode == 2; });

    // Highest number among the keys starting with L. New IDs count on from it and gaps are not
    // filled: keys L002 and L007 make the next one L008. With unconverted keys it stays 0 and
    // machines stays empty, so the folders are numbered from 1.
    int32_t n = 0;
    std::vector<std::pair<std::string, std::string>> machines;  // key, "\\NAME"
    if (mbLANkeysConverted) {
      for (const std::string& key : keys) {
        // Counted before the ID test and the registry read, so the number of a key that fails
        // either is not given again.
        if (key.starts_with('L')) n = std::max(n, NumberOf(key));
        if (!IsPartnerID(key)) continue;
        try {
          machines.emplace_back(
              key, os::text::Upper(reg.GetStringValue(kHkcu, sub_key(key), "MachineName", false)));
        } catch (const Error&) {
          // Unreadable: this key matches no folder, which gets a new number.
        }
      }
    }

    // Every ID first, so that a list needing a thousandth number is never begun.
    std::vector<std::string> ids;
    for (const std::string& folder : folders) {
      // MachineName in the registry carries two leading backslashes, so the folder name gets them
      // before the comparison.
      const std::string unc = "\\\\" + os::text::Upper(folder);
      const auto known = std::find_if(machines.begin(), machines.end(),
                                      [&](const auto& m) { return m.second == unc; });
      if (known != machines.end()) {
        ids.push_back(known->first);
        continue;
      }
      if (n >= kHighestNumber) {
        LogToSynclog(proc + ": could not create CnfComputers.txt on " + cs_srv_path_ + ": the " +
                         std::to_string(folders.size()) + " computers would need an ID above L999",
                     0);
        // Leaving before the list is opened for writing keeps the one already on the server as it
        // was.
        return {};
      }
      ids.push_back(Numbered("L", ++n));
    }

    const std::string path = cs_srv_path_ + "\\" + kListName;
    std::optional<os::TextFile> file;
    if (!NewListFile(file, path, proc)) return {};

    PartnerTable table;
    std::string own_id;
    for (size_t i = 0; i < folders.size(); ++i) {
      const std::string name = os::text::Upper(folders[i]);
      std::string friendly = os::text::Left16(name, 10);
      std::string prefix;
      try {
        const std::string cnf = os::JoinName(cs_srv_path_, folders[i]) + "\\Cnf.txt";
        if (g_.machine().files().FileExists(cnf)) ReadCnfFile(cnf, name, friendly, prefix);
      } catch (const Error&) {
        // The defaults stand.
      }
      const std::string line = LineText(ids[i], name, friendly, prefix);
      if (name == g_.computerName) {
        own_id = ids[i];
      } else {
        // Rows sit at the index of their folder, so this computer's place stays as an empty row
        // when others follow it: with folders A, this computer, B the table has three rows and row
        // 1 is blank. Whoever walks the table has to expect a blank ID.
        table.resize(i + 1);
        table[i] = {ids[i], name, friendly, prefix};
        pbNoComps = false;
      }
      file->Print(line);
      LogToSynclog(line, 0);
    }
    file->Close();
    // Taken over only after the file is closed, so a failed write does not change this computer's
    // ID.
    if (!own_id.empty()) SetCompIDthis(g_, own_id);
    pbSuccess = true;
    LogToSynclog(ListReadyText(proc, folders.size()), 2);
    return table;
  } catch (...) {
    Handle(g_, proc);
    pbNoComps = true;
    return {};
  }
}

// Takes out the first partner with that ID; an unknown ID changes nothing.
void clsComputers::RemoveComputerByID(const std::string& psID) {
  const auto it = std::find_if(computers_.begin(), computers_.end(),
                               [&](const auto& comp) { return comp->ID() == psID; });
  if (it != computers_.end()) computers_.erase(it);
}

// Writes the peer-to-peer list from the registry, the key name serving as ID. Its table holds just
// the written rows, without the blank row CreateLanCnfComputersTxt can leave.
PartnerTable clsComputers::CreateP2PCnfComputersTxt(bool& pbSuccess,
                                                    const std::string& psDataFolder) {
  const std::string proc = "clsComputers.CreateP2PCnfComputersTxt";
  pbSuccess = false;
  try {
    LogToSynclog(proc + ": start creating CnfComputers.txt file in " + psDataFolder, 1);
    // Enumerated before the list is opened, so a registry failure leaves the existing file alone.
    const Collection<std::string> keys = Reg(g_).EnumRegKeys(kHkcu, g_.settingsKey);

    const std::string path = psDataFolder + "\\" + kListName;
    std::optional<os::TextFile> file;
    if (!NewListFile(file, path, proc)) return {};

    PartnerTable table;
    for (const std::string& key : keys) {
      clsComputer comp(g_);
      comp.ReadFromRegistry(key);
      // A line its readers would skip is not written either.
      if (!IsPartnerID(key) || !IsPlainName(comp.Name())) {
        Log(proc + ": partner key skipped, its ID or name cannot be used: " + key + " " +
            comp.Name());
        continue;
      }
      const std::string line =
          LineText(key, comp.Name(), comp.FriendlyName(), comp.PrefixOnOther());
      table.push_back({key, comp.Name(), comp.FriendlyName(), comp.PrefixOnOther()});
      file->Print(line);
      LogToSynclog(line, 0);
    }
    file->Close();
    pbSuccess = true;
    LogToSynclog(ListReadyText(proc, table.size()), 2);
    return table;
  } catch (...) {
    Handle(g_, proc);
    return {};
  }
}

// Moves the messages in a partner's local IN and OUT folders from the folder named after the
// computer to the one named after its ID, then deletes the old folder with whatever else it holds.
void clsComputers::CnvLocalPaths(const std::string& psOldName, const std::string& psNewID) {
  const std::string proc = "clsComputers.CnvLocalPaths";
  try {
    Log(proc + ": Tovimer will move any files in " + cs_local_path_ + "\\" + psOldName + " to " +
        cs_local_path_ + "\\" + psNewID + " and will then delete the old folders");
    const std::string from = os::JoinName(cs_local_path_, psOldName);
    const std::string to = os::JoinName(cs_local_path_, psNewID);
    // Deleting the old folder would take the messages with it.
    if (os::text::EqualsFolded(psOldName, psNewID)) {
      Log(proc + ": folder " + psOldName + " is already the folder of ID " + psNewID);
      return;
    }
    const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
    // Without a protocol object nothing can move the messages; error 91 ends the conversion before
    // any folder is made or deleted.
    if (!protocol) Raise(91, proc);
    os::FileSystem& files = g_.machine().files();
    for (const char* sub : {"\\IN", "\\OUT"}) {
      if (!files.FolderExists(to + sub)) files.MkDir(to + sub);
      protocol->MoveMsgs(from + sub, to + sub, false);
    }
    // Comes after both moves: an exception in either one skips the deletion, and messages still in
    // the old folder stay there.
    if (kxDelFolder(g_, from))
      Log(proc + ": folder " + psOldName + " and subfolders are deleted!");
    else
      Log(proc + ": folder " + psOldName + " and subfolders could not all be deleted");
  } catch (...) {
    Handle(g_, "ctlComputers.CnvLocalPaths");
  }
}

// Makes sure psCompName has a line with the given friendly name and prefix. peCreateOn picks the
// list: 0 LAN, 1 FTP, 3 peer-to-peer. An existing line keeps its ID and is rewritten when either
// value differs; otherwise a new line is appended. True covers both the found and the added case,
// and psID is filled only for kind 3.
bool clsComputers::AddCompToCnfFile(std::string& psCnfFile, int32_t& peCreateOn,
                                    std::string& psCompName, std::string& psFriendlyName,
                                    std::string& psPrefix, std::string& psID) {
  const std::string proc = "ctlComputers.AddCompToCnfFile";
  try {
    os::FileSystem& files = g_.machine().files();
    std::string id;
    int32_t n = 0;
    if (!files.FileExists(psCnfFile)) {
      Log(proc + ": CnfComputers.txt does not exist so it will be created");
    } else {
      std::vector<std::string> lines;
      os::TextFile in(files, psCnfFile, os::TextFile::Mode::Input);
      while (!in.Eof()) lines.push_back(in.LineInput());
      in.Close();

      std::optional<ListLine> found;
      std::string all;
      for (const std::string& text : lines) {
        all += text;
        if (found || Trim(text).empty()) continue;
        ListLine line = ParseLine(g_, text);
        // The first usable line with exactly this name wins; letter case counts here.
        if (line.name == psCompName && IsUsable(g_, line, proc)) found = std::move(line);
      }

      if (found) {
        if (peCreateOn == 3) psID = found->id;
        if (found->Value(2) != psFriendlyName || found->Value(3) != psPrefix) {
          Log(proc + ": computer " + psCompName +
              " is already configured but the friedlyname or prefix have been changed so the "
              "file will be created again with new info");
          const std::string replacement = LineText(found->id, psCompName, psFriendlyName, psPrefix);
          os::TextFile out(files, psCnfFile, os::TextFile::Mode::Output);
          for (const std::string& text : lines) out.Print(text == found->text ? replacement : text);
          out.Close();
        } else {
          Log(proc + ": computer " + psCompName +
              " is already configured in this CnfComputers.txt file");
        }
        // Kinds 0 and 1 are about this computer itself, and the list decides: an ID that differs
        // from the remembered one replaces it.
        if (peCreateOn == 0 && found->id != g_.compIDthis) {
          Log(proc + ": this computer " + psCompName + " compID changed from " + g_.compIDthis +
              " to " + found->id);
          SetCompIDthis(g_, found->id);
        } else if (peCreateOn == 1 && found->id != g_.remCompIDthis) {
          Log(proc + ": this computer " + psCompName + " REMOTE compID changed from " +
              g_.remCompIDthis + " to " + found->id);
          SetRemCompIDthis(g_, found->id);
        }
        return true;
      }

      // This computer keeps the ID it has while no other line carries it.
      if (peCreateOn == 0 && !g_.compIDthis.empty() &&
          all.find(g_.compIDthis + "=") == std::string::npos)
        id = g_.compIDthis;
      else if (peCreateOn == 1 && !g_.remCompIDthis.empty() &&
               all.find(g_.remCompIDthis + "=") == std::string::npos)
        id = g_.remCompIDthis;
      else
        for (const std::string& text : lines) n = std::max(n, NumberOf(ParseLine(g_, text).id));
    }

    // With no ID to keep, a new one follows the highest number in the list: after 7 comes 8, and a
    // list that does not exist yet starts at 1. Unusable lines count for the highest number too.
    if (id.empty()) {
      const char* kind = peCreateOn == 0   ? "L"
                         : peCreateOn == 1 ? "1R"
                         : peCreateOn == 3 ? "P"
                                           : nullptr;
      if (kind == nullptr) {
        Log(proc + ": no partner list of kind " + std::to_string(peCreateOn));
        return false;
      }
      if (n >= kHighestNumber) {
        Log(proc + ": could not add " + psCompName + " to " + psCnfFile +
            ": it would need an ID above " + Numbered(kind, kHighestNumber));
        return false;
      }
      id = Numbered(kind, n + 1);
      // Recorded before the line is appended, so a failed append leaves the ID set. The next call
      // keeps it as long as the list exists and no line carries it.
      if (peCreateOn == 0) SetCompIDthis(g_, id);
      if (peCreateOn == 1) SetRemCompIDthis(g_, id);
      if (peCreateOn == 3) psID = id;
    }

    const std::string cannot_create = Text(g_, 826, psCnfFile, FolderOf(psCnfFile));
    // Tested before the file is opened for appending. A last line without a line break would
    // otherwise run together with the new entry, so an empty Print ends it first.
    const bool runs_on = files.FileExists(psCnfFile) && !EndsWithLineBreak(files, psCnfFile);
    std::optional<os::TextFile> out;
    try {
      out.emplace(files, psCnfFile, os::TextFile::Mode::Append);
    } catch (...) {
      g_.ShowMsgBox(cannot_create);
      Log(proc + ": could not append line to file " + psCnfFile);
      return false;
    }
    try {
      if (runs_on) out->Print("");
      out->Print(LineText(id, psCompName, psFriendlyName, psPrefix));
      out->Close();
    } catch (...) {
      const Failure f = CurrentFailure();
      g_.ShowMsgBox(cannot_create);
      Log(proc + ": could not write to file " + psCnfFile + " " + std::to_string(f.number) + " " +
          f.description);
      return false;
    }
    return true;
  } catch (...) {
    Handle(g_, proc);
    return false;
  }
}

// Removes a partner from the list, from computers_ and from the manager's array, in that order. In
// server mode the list update needs the partner's name, mode and remote ID, so it runs while
// GetComputerOnID can still find them. In peer-to-peer mode the whole list is deleted instead of
// edited.
bool clsComputers::DelCompFromCnfFile(const std::string& psCompID) {
  try {
    if (g_.gbCSmode) {
      GetCnfComputerTxtToUpdate(0, psCompID, GetComputerOnID(psCompID));
    } else {
      const std::string list = p2p_data_path_ + "\\" + kListName;
      os::FileSystem& files = g_.machine().files();
      // The peer-to-peer discovery makes it again from the registry.
      if (files.FileExists(list)) {
        files.Kill(list);
        Log("clsComputers.DelCompFromCnfFile: CnfComputers.txt file deleted");
      }
    }
    RemoveComputerByID(psCompID);
    const std::shared_ptr<clsManager> manager = g_.goManager;
    if (manager) manager->FillComputerArray();
    return true;
  } catch (...) {
    Handle(g_, "clsComputers.DelCompFromCnfFile");
    return false;
  }
}

// This computer's line is found by the old prefix and gets g_.ownPrefix, which must already hold
// the new one when this is called.
void clsComputers::ChangePrefixInCnfComputers(const std::string& psOldPrefix) {
  GetCnfComputerTxtToUpdate(1, psOldPrefix, nullptr);
}

// Applies one change to the server lists: action 0 deletes the partner whose ID is psText, action
// 1 puts g_.ownPrefix in place of the old prefix psText. An update that returns an error is shown
// in a message box, and a LAN error does not keep the FTP list from being updated.
void clsComputers::GetCnfComputerTxtToUpdate(int32_t peAction, const std::string& psText,
                                             const std::shared_ptr<clsComputer>& poComp) {
  const std::string proc = "clsComputers.GetCnfComputerTxtToUpdate";
  try {
    // A prefix change, or a partner that is not known, follows this computer's own mode. Mode 0
    // means the LAN list, 1 the FTP list and 2 both; mode 3, peer-to-peer, touches neither.
    const int32_t mode = peAction == 1 || !poComp ? g_.geConnectMode : poComp->ConnectMode();
    const std::string name = poComp ? poComp->Name() : psText;
    const auto failed = [&](const std::string& server) {
      g_.ShowMsgBox(peAction == 0 ? Text(g_, 1183, name, server) : Text(g_, 1236, server));
    };

    if (mode == 0 || mode == 2) {
      if (UpdateCnfComputers(cs_srv_path_ + "\\" + kListName, peAction, psText) == 0) {
        LogToSynclog(peAction == 1
                         ? proc + ": prefix for this computer has been changed to " + g_.ownPrefix +
                               "  in the CnfComputers.txt file on the LAN server"
                         : proc + ": computer " + name + " with ID " +
                               (poComp ? poComp->ID() : psText) +
                               " is DELETED from the CnfComputers.txt file on the LAN",
                     3);
      } else {
        failed("LAN");
      }
    }
    if (mode == 1 || mode == 2) {
      // The FTP list knows a partner by its remote ID, the LAN list by its ID. Without a partner
      // object psText has to serve for both.
      const std::string ftp_id = peAction == 0 && poComp ? poComp->RemoteID() : psText;
      if (UpdateCnfComputersOnFTPsrv(peAction, ftp_id) == 0) {
        LogToSynclog(peAction == 1
                         ? proc + ": prefix for this computer has been changed to " + g_.ownPrefix +
                               "  in the CnfComputers.txt file on the FTP server"
                         : proc + ": Computer " + name + " with ID " + ftp_id +
                               " is DELETED from the CnfComputers.txt file on the FTP server",
                     3);
      } else {
        failed("FTP");
      }
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

// Writes the changed lines to a temporary file and keeps them in memory, then writes the list
// itself from memory. Returns 0 when the list was rewritten and 1 when not. Until that rewriting
// starts, a failure leaves the list untouched.
int16_t clsComputers::UpdateCnfComputers(const std::string& psCnfFile, int32_t peAction,
                                         const std::string& psText) {
  const std::string proc = "ctlComputers.UpdateCnfComputers";
  os::FileSystem& files = g_.machine().files();
  std::optional<os::TextFile> in;
  try {
    if (!files.FileExists(psCnfFile)) {
      Log(proc + ": file " + psCnfFile + " does not exist!");
      return 1;
    }
    in.emplace(files, psCnfFile, os::TextFile::Mode::Input);
  } catch (...) {
    Log(proc + ": could not open file " + psCnfFile + FailureText());
    return 1;
  }

  // The temporary name must differ from the list's: CnfComputers.txt becomes CnfComputers.tmp, and
  // a path without .txt gets .tmp at its end.
  std::string tmp = Replace(psCnfFile, ".txt", ".tmp");
  if (tmp == psCnfFile) tmp += ".tmp";
  std::optional<os::TextFile> out;
  try {
    out.emplace(files, tmp, os::TextFile::Mode::Output);
  } catch (...) {
    Log(proc + ": could not create temporary file " + tmp + FailureText());
    return 1;
  }

  std::vector<std::string> kept;
  try {
    while (!in->Eof()) {
      std::string text = in->LineInput();
      if (peAction == 0) {
        // Blank and very short lines go too.
        if (os::text::Len16(text) <= 3) continue;
        // An empty psText deletes no entry, so lines without an ID are not swept away with it.
        if (!psText.empty() && ParseLine(g_, text).id == psText) continue;
      } else {
        ListLine line = ParseLine(g_, text);
        // Both this computer's name and the old prefix must match; other lines are copied
        // unchanged.
        if (os::text::EqualsFolded(line.name, g_.computerName) && line.Value(3) == psText) {
          // A short line is filled up so that index 3 exists. With an empty old prefix and 49 as
          // the new one, L004=PC becomes L004=PC#$OldName=#$FriendlyName=#$Prefix=49.
          static const char* const kKeys[] = {"", "OldName=", "FriendlyName=", "Prefix="};
          while (line.fields.size() < 4) line.fields.push_back(kKeys[line.fields.size()]);
          line.fields[3] = "Prefix=" + g_.ownPrefix;
          text = line.fields[0];
          for (size_t i = 1; i < line.fields.size(); ++i) text += "#$" + line.fields[i];
        }
      }
      out->Print(text);
      kept.push_back(std::move(text));
    }
    in->Close();
    out->Close();
  } catch (...) {
    Log(proc + ": could not update the file " + psCnfFile + FailureText());
    return 1;
  }

  // The new list takes the old one's place in one step: until then every
  // other computer reads the old list whole.
  for (int attempt = 1;; ++attempt) {
    try {
      os::TextFile list(files, psCnfFile, os::TextFile::Mode::Output);
      for (const std::string& text : kept) list.Print(text);
      list.Close();
      break;
    } catch (...) {
      const std::string why = FailureText();
      if (attempt == 2) {
        Log(proc + ": SECOND TRY TO RENAME FAILED!!" + why);
        // The temporary file stays behind with the changed lines; GetCompFldsOnLan passes over it.
        return 1;
      }
      Log(proc + ": could not rename the tmp file to " + psCnfFile + "!!" + why);
      g_.machine().loop().Sleep(1000);
    }
  }
  // The list is already written, so a temporary file that cannot be deleted is only logged and the
  // result is still 0.
  try {
    files.Kill(tmp);
  } catch (...) {
    Log(proc + ": could not delete the temporary file " + tmp + FailureText());
  }
  return 0;
}

}  // namespace tov

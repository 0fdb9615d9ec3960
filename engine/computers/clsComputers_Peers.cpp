// The peer-to-peer partners: those the shared data folder's list names,
// each with its registry key and its folders.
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

// Builds the peer-to-peer partners from the registry keys, in key order. Each key is converted if
// it still bears a computer name, or else matched with its line in the list; the partner then
// joins computers_ only if the shared data folder holds a folder with its name. pbDialogShown is
// set when a missing folder was shown to the user and is otherwise left as it came.
void clsComputers::GetP2PComputers(bool& pbDialogShown) {
  const std::string proc = "clsComputers.GetP2PComputers";
  try {
    apiRegistry& reg = Reg(g_);
    const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
    // Tested first, since Item(1) below needs at least one key.
    if (keys.Empty()) {
      Log(proc + ": no registry keys yet, Wizard hasn't been run on this computer!");
      return;
    }
    // Only the first key tells whether the keys are still named after computers.
    const bool converting = !IsPeerKey(keys.Item(1));
    if (converting) {
      g_.gbConverting = true;
      LogToSynclog(proc + ": REGISTRY KEYS WILL BE CONVERTED", 1);
    }
    if (p2p_data_path_.empty()) {
      Log(proc + ": Wizard hasn't been run on this computer: no P2PdataPath is set!");
      return;
    }

    Log(proc + ": local Tovimer_data path: " + p2p_data_path_);
    os::FileSystem& files = g_.machine().files();
    const std::string list = p2p_data_path_ + "\\" + kListName;
    // Remembered from before the loop. A list deleted below for a wrong name is therefore not made
    // again in this pass; a later one finds it missing and writes it from the registry.
    const bool list_existed = files.FileExists(list);
    PartnerTable rows;
    if (list_existed) {
      bool changed = false, none = false, configured = false;
      rows = ReadCnfComputersFile(list, changed, none, configured);
    }

    // A converted key never lands on a key that exists: the P keys keep
    // their names and the others take the numbers none of them holds.
    std::set<std::string> held;
    for (const std::string& key : keys) held.insert(os::text::Upper(key));
    int32_t last_number = 0;
    // Each call goes on from the last number tried. With number 1 held by a P key, two keys to
    // convert get 2 and 3. An empty result means that no number up to kHighestNumber is left, and
    // that key stays as it is.
    const auto next_free = [&]() -> std::string {
      while (last_number < kHighestNumber) {
        const std::string id = Numbered("P", ++last_number);
        if (held.insert(id).second && !reg.KeyExists(kHkcu, g_.settingsKey + "\\" + id)) return id;
      }
      return "";
    };

    for (const std::string& key : keys) {
      if (Trim(key).empty()) continue;
      auto comp = std::make_shared<clsComputer>(g_);
      comp->ReadFromRegistry(key);

      if (converting && !IsPeerKey(key)) {
        const std::string id = next_free();
        if (id.empty()) {
          LogToSynclog(proc + ": registry key " + key + " could not be converted: no ID below P" +
                           std::to_string(kHighestNumber + 1) + " is free",
                       0);
          continue;
        }
        comp->CompRegPath(g_.settingsKey + "\\" + id);
        comp->ID(id);
        // The new key is saved before the old one goes, so a save that throws does not cost the
        // partner its settings.
        comp->SaveToRegistry(true);
        reg.DeleteSubKey(kHkcu, g_.settingsKey, key);
        LogToSynclog(proc + ": registy key has been converted from " + comp->Name() + " to " + id,
                     0);
      } else {
        comp->ID(key);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const PartnerRow& r) { return r[0] == key; });
        if (row != rows.end()) {
          // The registry's name counts and the mismatching list is deleted. The rows stay in
          // memory, so later keys are still matched with them.
          if ((*row)[1] != comp->Name()) {
            LogToSynclog(proc + ": COMPUTER NAMES DON'T MATCH: in registry: " + comp->Name() +
                             " in CnfComputers.txt: " + (*row)[1] +
                             " CnfComputers.txt will be deleted",
                         0);
            if (files.FileExists(list)) files.Kill(list);
          } else {
            // When the names agree, the list's friendly name and prefix replace the ones read from
            // the registry.
            comp->FriendlyName((*row)[2]);
            comp->PrefixOnOther((*row)[3]);
          }
        }
      }

      // Checked before the name becomes part of a path.
      if (!IsPlainName(comp->Name())) {
        Log(proc + ": partner " + comp->ID() +
            " skipped, its computer name cannot be used: " + comp->Name());
        continue;
      }
      comp->SavePathP2P(os::JoinName(p2p_data_path_, comp->Name()));
      // The folder shows that the partner has been set up towards this computer. Without it the
      // user gets a message and the partner stays out of computers_.
      if (files.FolderExists(comp->SavePathP2P())) {
        comp->ShareData(true);
        comp->ConnectMode(3);
        computers_.push_back(comp);
        Log(proc + ": SavePath = " + comp->SavePathP2P());
        Log(proc + ": RemotePath = " + comp->RemotePath());
      } else {
        const std::string& unc = comp->UncName();
        g_.ShowMsgBoxWithLink(Text(g_, 101, unc, unc) + "\r\n\r\n" + Text(g_, 102, unc) +
                                  "\r\n\r\n" + Text(g_, 1089, unc),
                              Text(g_, 1090), g_.techSupportPage, "", false);
        pbDialogShown = true;
        comp->ShareData(false);
        Log(proc + ": Wizard hasn't run FROM " + unc +
            " TO this computer, folder does not exist: " + comp->SavePathP2P());
      }
    }

    if (!list_existed) {
      bool created = false;
      CreateP2PCnfComputersTxt(created, p2p_data_path_);
      if (!created)
        LogToSynclog(
            "clsComputers.GetP2PcomputersLAN: CnfComputers.txt file could not be created on " +
                p2p_data_path_,
            3);
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

}  // namespace tov

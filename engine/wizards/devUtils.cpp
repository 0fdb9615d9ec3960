/*
 * Writes a block of eleven lines to the main log for each partner in the list, the last of them
 * empty. Everything comes from the partner's own getters, so the block shows the folders as the
 * partner reports them at that moment.
 */
#include "engine/wizards/devUtils.h"

#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"

namespace tov::devUtils {

void LogComputers(SrvGlobals& g, const std::vector<std::shared_ptr<clsComputer>>& pcolComputers) {
  clsLogging* log = g.mainLog;
  if (log == nullptr) return;
  for (const std::shared_ptr<clsComputer>& comp : pcolComputers) {
    if (!comp) continue;
    std::string head = "COMPUTER " + comp->Name() + " " + comp->ID() +
                       " connectmode = " + GetConnectModeName(comp->ConnectMode());
    // Mode 2 is the one named BOTH, whose name leaves open which route is in use. The current
    // route is therefore added to the headline for that mode alone.
    if (comp->ConnectMode() == 2)
      head += std::string(" Currently connecting via ") + (comp->UseFtp() ? "FTP" : "LAN");
    log->WriteToLog(head);
    log->WriteToLog(" SavePathlan = " + comp->SavePathLAN());
    log->WriteToLog(" SavePathFTPserver = " + comp->SavePathFTPserver());
    log->WriteToLog(" SavePathFTPlocal = " + comp->SavePathFTPlocal());
    log->WriteToLog(" SavePathLANlocal = " + comp->SavePathLANlocal());
    log->WriteToLog("Current savepath set = " + comp->SavePath());
    log->WriteToLog(" RemotePathLAN = " + comp->RemotePathLAN());
    log->WriteToLog(" RemotePathFTPserver = " + comp->RemotePathFTPserver());
    log->WriteToLog(" RemotePathFTPlocal = " + comp->RemotePathFTPlocal());
    log->WriteToLog("Current RemotePath set = " + comp->RemotePath());
    log->WriteEmptyLine();
  }
}

}  // namespace tov::devUtils

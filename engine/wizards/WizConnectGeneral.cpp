/*
 * Prepares a connection-wizard run and copies partner records. InitConnectionWizard readies the
 * log first, because Log drops its lines while g.mainLog is null. It then pauses the engine in a
 * normal run, writes the versions and ensures that g.goComputers exists. CopyComputer stands apart
 * from that sequence and changes nothing in the record it is given.
 */
#include "engine/wizards/WizConnectGeneral.h"

#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/wizards/frmWizard.h"
#include "platform/core/Error.h"

namespace tov::WizConnectGeneral {
namespace {

void Log(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

}  // namespace

void InitConnectionWizard(SrvGlobals& g, frmWizard& wizard) {
  // Set before anything can fail, so a start that breaks off counts as cancelled.
  wizard.WizardCanceled = true;
  if (!g.mainLog) {
    g.mainLogObject = std::make_unique<clsLogging>(g);
    g.mainLog = g.mainLogObject.get();
  }
  g.mainLog->LogFile(g.logFolder, g.computerName + "_zorwiz.log",
                     "Tovimer connection wizard started ", false);
  if (g.goManager && !g.gbWizardOnly) {
    Log(g, "frmWizard.start: processing of remote data suspended");
    Log(g, "Wizard started from Outlook version " + (g.outlook ? g.outlook->Version() : ""));
    // Raised before StopMonitoring, so code that runs during the stop already finds the flag set.
    g.gbConnWizRunning = true;
    // The local shared pointer keeps the manager alive through the call, even if g.goManager is
    // reset meanwhile.
    const std::shared_ptr<clsManager> manager = g.goManager;
    manager->StopMonitoring(false);
  }
  SetVersions(g);
  if (!g.goComputers) g.goComputers = std::make_shared<clsComputers>(g);
}

void SetVersions(SrvGlobals& g) {
  try {
    Log(g, g.computerName + " running PRO wizard version: " + std::to_string(kVersionMajor) + "." +
               std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision));
    Log(g, "Wizard runs on Windows " + g.osVersionName + " " + g.winBuildText);
  } catch (const Error&) {
    // An Error here costs log lines only; the wizard's start goes on.
    if (g.errHandler) g.errHandler->HandleError("WizConnectGeneral.SetVersions");
  }
}

std::shared_ptr<clsComputer> CopyComputer(SrvGlobals& g, const clsComputer& poComp) {
  auto copy = std::make_shared<clsComputer>(g);
  copy->ID(poComp.ID());
  copy->RemoteID(poComp.RemoteID());
  copy->FriendlyName(poComp.FriendlyName());
  copy->NeedToLogin(poComp.NeedToLogin());
  // Without a logon, the copy's Password and UserID keep the values of a new record.
  if (poComp.NeedToLogin()) {
    copy->Password(poComp.Password());
    copy->UserID(poComp.UserID());
  }
  copy->RemotePath(poComp.RemotePath());
  copy->RemotePathLAN(poComp.RemotePathLAN());
  copy->Share(poComp.Share());
  copy->ShareData(poComp.ShareData());
  copy->UncName(poComp.UncName());
  copy->LoginToShare(poComp.LoginToShare());
  copy->SharePassword(poComp.SharePassword());
  copy->PrefixOnOther(poComp.PrefixOnOther());
  return copy;
}

}  // namespace tov::WizConnectGeneral

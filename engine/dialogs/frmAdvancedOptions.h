// The engine's advanced options window: about forty settings of how items
// are synchronised, how folders and logs behave and how the engine reaches
// its server. OK saves what the user changed, the protected group behind
// the option password; the password box, the prefix removal, the selection,
// maintenance and log buttons act at once; the logging tab prepares a
// support mail with the logs in Drafts. One window is kept and loaded
// afresh at each showing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/ComboBox.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/TabControl.h"

namespace tov {

class EngineServices;
class SrvGlobals;

class frmAdvancedOptions : public forms::Form {
 public:
  explicit frmAdvancedOptions(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::TabControl tabAO;
  // General options.
  forms::CheckBox chkFldPrep;
  forms::CheckBox chkMultipleFlds;
  forms::CheckBox chkPsw;
  forms::CheckBox chkShowSY;
  forms::CheckBox chkReconnect;
  forms::CheckBox chkStartLM;
  forms::Frame frmExcl;
  forms::CommandButton cmdExcl;
  forms::Label lblExcl;
  forms::Frame frmSelProfile;
  forms::CommandButton cmdSelProfile;
  forms::Label lblProfiles;
  // Item options.
  forms::TabControl tabItems;
  forms::CheckBox chkToviCats;
  forms::CheckBox chkDelvsMove;
  forms::CheckBox chkDelFolders;
  forms::CheckBox chkNoPrivateCnts;
  forms::CheckBox chkMarkCntUnread;
  forms::CheckBox chkDelContacts;
  forms::CheckBox chkCntReminders;
  forms::CheckBox chkNoPrivateApps;
  forms::CheckBox chkBussy;
  forms::CheckBox chkMarkAppUnread;
  forms::CheckBox chkDelAppointments;
  forms::CheckBox chkAppReminders;
  forms::CheckBox chkNoAppRemChanges;
  forms::Frame frmPrefix0;
  forms::Label lblPrefix;
  forms::CheckBox chkPrefix;
  forms::CheckBox chkPrefixUpd;
  forms::CommandButton cmdPrefixes0;
  forms::CommandButton cmdRemPrefixes0;
  forms::CheckBox chkNoPrivateTasks;
  forms::CheckBox chkMarkTaskUnread;
  forms::CheckBox chkDelTasks;
  forms::CheckBox chkTaskReminders;
  forms::CheckBox chkNoTaskRemChanges;
  forms::Frame frmPrefix1;
  forms::CheckBox chkPrefixTasks;
  forms::CheckBox chkPrefTasksUpd;
  forms::CommandButton cmdPrefixes1;
  forms::CommandButton cmdRemPrefixes1;
  forms::CheckBox chkDelNotes;
  forms::CheckBox chkDelJournal;
  forms::CheckBox chkNoPrivateJournal;
  forms::CheckBox chkSyncUnread;
  forms::Label lblMarkEmail;
  forms::OptionButton optRead;
  forms::OptionButton optUnread;
  forms::CheckBox chkDupEmails;
  forms::CheckBox chkDelEmail;
  forms::CheckBox chkEmailReminders;
  // Exceptional procedures.
  forms::Label lblCompare;
  forms::CommandButton cmdCreateCompare;
  forms::Label lblRemDups;
  forms::CommandButton cmdRemDups;
  forms::Label lblCleanIds;
  forms::CommandButton cmdCleanIds;
  forms::Label lblRestore;
  forms::CommandButton cmdRestore;
  // Logging and errors.
  forms::Label lblLogExpl;
  forms::Label lblLogFld;
  forms::TextBox txtLogs;
  forms::CommandButton cmdBrowse;
  forms::OptionButton optRecreate;
  forms::CheckBox chkPreviousLog;
  forms::CheckBox chkCopyOnServer;
  forms::OptionButton optAppend;
  forms::Label lblMaxMb;
  // A drop-down list of the sizes "1" to "5".
  forms::ComboBox cmbMb;
  forms::Label lblMb;
  forms::CheckBox chkExtLog;
  forms::CommandButton cmdOpenAddinLog;
  forms::CommandButton cmdOpenTovimerLog;
  forms::Label lblErrExpl;
  forms::Label lblTechSup;
  forms::Label lblTSpage;
  forms::Label lblEmail;
  forms::CommandButton cmdEmail;
  forms::Label lblResult;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

  // The engine's main log: log folder, "\", the log name, "_tovimer.log".
  const std::string& MainLogPath() const { return main_log_; }

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  // Loading and change tracking.
  void LoadSettings();
  void SetLogOptionsEnabled(bool append);
  void ShowStoreSelection();
  void ShowProfileSelection();
  void UnprotectedChanged();
  void ProtectedChanged();
  void PrefixBoxClicked(forms::CheckBox& clicked, forms::CheckBox& other,
                        forms::CommandButton& button);
  void WriteLogMaxSizeIfMissing();
  // Saving.
  void cmdOK_Click();
  void SaveUnprotected();
  void SaveProtected();
  // Acting at once.
  void chkPsw_Click();
  void cmdRemPrefixes_Click(int16_t index);
  void cmdPrefixes_Click();
  void cmdExcl_Click();
  void cmdSelProfile_Click();
  // One of the engine's single windows, made by its maker on first use and
  // shown without waiting; a missing maker raises 429.
  void ShowSingle(std::shared_ptr<forms::Form>& slot,
                  std::shared_ptr<forms::Form> (EngineServices::*make)(SrvGlobals&),
                  const char* name, const char* proc);
  void OpenOnDesktop(const std::string& target);
  // A log beside the main one: "_tovimer.log" replaced by the tail given.
  std::string SiblingLog(const std::string& tail) const;
  // The support mail.
  void cmdEmail_Click();
  bool HasLoggedError(const std::string& path);
  // False when no draft was saved (the failure is reported).
  bool CreateMail(bool attach);

  void Log(const std::string& line);

  SrvGlobals& g_;
  bool loading_ = false;
  bool protected_changed_ = false;
  bool unprotected_changed_ = false;
  std::string main_log_;
};

// A subject with its subject prefixes taken off: cut only when it begins
// with "[" after its leading blanks, otherwise only trimmed.
std::string SubjectWithoutPrefix(const std::string& subject);

}  // namespace tov

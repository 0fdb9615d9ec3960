// The folder page of the host's folder properties: the sync state of the
// add-in's current folder and its commands (start, stop, add a computer,
// undo a partner's read-only mark). It asks and tells the add-in only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/UserControl.h"
#include "platform/ol/PropertyPage.h"

namespace tov::os {
class Machine;
}

namespace tov::proppages {

inline constexpr const char* kFolderSyncClsid = "{6B1D0C52-8E0F-4C3A-9F58-2B7E4D1A6C01}";
inline constexpr const char* kFolderSyncProgId = "TovimerProOCX.ctlFolderSync";
// The page's design size, in twips.
inline constexpr int32_t kFolderSyncWidth = 5175;
inline constexpr int32_t kFolderSyncHeight = 5580;

class ctlFolderSync : public forms::UserControl, public ol::PropertyPage {
 public:
  // Initialize: takes the library's add-in object (429 when the add-in's
  // class cannot be made) and shows the folder's state.
  ctlFolderSync(forms::Form& sheet, const forms::Rect& at);

  void Apply() override {}
  bool Dirty() override;
  void GetPageInfo(std::string& HelpFile, int32_t& HelpContext) override;

  // The longest wait for the engine's report of a stop or undo.
  static constexpr int64_t kOperationWaitMs = 10 * 60 * 1000;

  forms::Image Image1;
  forms::Label lblTovimer;
  forms::Label lblComps;
  forms::Label lblNotSynced;
  forms::Label lblStopSync;
  forms::ListBox lstComps;
  forms::CommandButton cmdStopSyncAll;
  forms::CommandButton cmdAddComp;
  forms::Label lblAltNameExpl;
  forms::Label lblAltName;
  forms::Label lblRO;
  forms::CommandButton cmdUnsetRO;
  forms::CommandButton cmdStartSync;
  forms::Label lblFolderIDExpl;
  forms::Label lblFolderID;
  forms::Label lblROexpl;

 protected:
  void UserControl_Terminate() override;

 private:
  void DispFldInfo();
  void DispSyncInfo();
  void DispNotSyncedInfo();
  void lstComps_Click();
  void cmdStartSync_Click();
  void cmdAddComp_Click();
  void cmdStopSyncAll_Click();
  void cmdUnsetRO_Click();
  void WaitForOperation();
  Variant Ask(const std::string& key);
  bool Flag(const std::string& key);
  std::string Text(const std::string& key);
  void Send(const std::string& command, const std::string& value);
  void Log(const std::string& line);
  void LogFailure(const char* proc, int32_t number, const std::string& description);

  os::Machine& machine_;
  int32_t folder_type_ = -1;
  bool mbChanges = false;
  bool terminated_ = false;
};

}  // namespace tov::proppages

// One explorer window of the host: it keeps the add-in's current folder in
// step with the folder shown, has the menu built once for its window, turns
// the "Synced folder" commands on or off, and leaves the manager when the
// window closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ol/ObjectModel.h"

namespace tov::addin {

class AddinGlobals;

class clsExplorer : public std::enable_shared_from_this<clsExplorer> {
 public:
  explicit clsExplorer(AddinGlobals& g);
  ~clsExplorer();
  clsExplorer(const clsExplorer&) = delete;
  clsExplorer& operator=(const clsExplorer&) = delete;

  const ol::Explorer& Explorer() const { return moOLExpl; }
  // Binds the window and becomes the current wrapper.
  void Explorer(const ol::Explorer& poOLExpl);
  void TempID(int32_t plID) { temp_id_ = plID; }
  int32_t TempID() const { return temp_id_; }
  // Binds the menu wrapper to this window and has the menu built once;
  // the ribbon's definition, or "".
  std::string CreateToviMenu(bool pbInit);

 private:
  class Sink;
  void EnableFldButtons();
  void DisableMenu();
  void moOLExpl_Activate();
  void moOLExpl_Close();
  void moOLExpl_Deactivate();
  void moOLExpl_FolderSwitch();
  void Log(const std::string& line) const;

  AddinGlobals& g_;
  ol::Explorer moOLExpl;
  std::unique_ptr<Sink> sink_;
  std::shared_ptr<ol::Subscription> subscription_;
  int32_t temp_id_ = 0;
  bool menu_built_ = false;
  std::string folder_name_;
};

}  // namespace tov::addin

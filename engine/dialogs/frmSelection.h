// A general multi-select list driven by its public members: the caller sets
// the explanation, the items (each with its Name) and those to show
// selected, and reads the chosen items after the form closed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"

namespace tov {

class SrvGlobals;

// An item offered for choice: what the list shows is its Name.
class NamedItem : public Object {
 public:
  virtual std::string Name() const = 0;
};

class frmSelection : public forms::Form {
 public:
  explicit frmSelection(SrvGlobals& g);

  // Set before it shows.
  std::string Explain;
  bool ShowCheckBox = false;
  std::string CaptionCheckBox;
  std::vector<std::shared_ptr<NamedItem>> ItemsToChooseFrom;
  // Names between ";" separators, compared without regard to case.
  std::string ItemsAlreadySelectedString;
  bool AllowNoChoice = false;
  // Read after it closed. ItemsChoosen stays unset when it closed without
  // a choice; CheckboxIsSet is set only with ShowCheckBox.
  std::optional<std::vector<std::shared_ptr<NamedItem>>> ItemsChoosen;
  bool CheckboxIsSet = false;
  bool UserClosedDialog = false;

  forms::Label lblExplain;
  forms::ListBox lstItems;
  forms::CommandButton cmdSelectAll;
  forms::CommandButton cmdDeselect;
  forms::CheckBox chkCheck;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void cmdOK_Click();
  void SelectAllItems(bool selected);

  SrvGlobals& g_;
};

}  // namespace tov

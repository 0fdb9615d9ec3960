/*
 * Fills a check-box list from the members the caller has set and hands the ticked items back
 * through ItemsChoosen. Form_Load adds one row for each entry of ItemsToChooseFrom, and
 * cmdOK_Click uses the row number as the index into that same vector, so the vector must not
 * change while the form is open. The results are written only by an OK with at least one tick;
 * other ways of closing leave them as they were.
 */
#include "engine/dialogs/frmSelection.h"

#include "engine/control/SrvGlobals.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

forms::Form::Design SelectionWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 5280, 3730};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::ListBoxDesign SelectionCheckList() {
  forms::ListBoxDesign d;
  d.at = {120, 780, 3240, 2160};
  d.style = forms::vbListBoxCheckbox;
  return d;
}

}  // namespace

frmSelection::frmSelection(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmSelection", SelectionWindow()),
      lblExplain(*this, "lblExplain", {.at = {120, 270, 4920, 435}, .word_wrap = true}),
      lstItems(*this, "lstItems", SelectionCheckList()),
      cmdSelectAll(*this, "cmdSelectAll", {.at = {3480, 780, 1575, 375}}),
      cmdDeselect(*this, "cmdDeselect", {.at = {3480, 1260, 1575, 375}}),
      chkCheck(*this, "chkCheck", {.at = {120, 3000, 4920, 255}}),
      cmdOK(*this, "cmdOK", {.at = {3480, 2040, 1575, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {3480, 2520, 1575, 375}, .cancel = true}),
      g_(g) {
  // Deselect All becomes available with the first click or with Select All, and stays so
  // afterwards, even when no row is ticked any more.
  lstItems.OnClick = [this] { cmdDeselect.Enabled(true); };
  cmdSelectAll.OnClick = [this] {
    SelectAllItems(true);
    cmdDeselect.Enabled(true);
  };
  cmdDeselect.OnClick = [this] { SelectAllItems(false); };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

void frmSelection::Form_Load() {
  UserClosedDialog = false;
  Caption("Tovimer " + g_.lang->GetStr(967));
  cmdOK.Caption(g_.lang->GetStr(1));
  cmdCancel.Caption(g_.lang->GetStr(2));
  cmdSelectAll.Caption(g_.lang->GetStr(966));
  cmdDeselect.Caption(g_.lang->GetStr(533));
  // A row shown selected enables it, as a click in the list does.
  cmdDeselect.Enabled(false);
  lblExplain.Caption(Explain);
  // A long text gets a higher start to make room for another line: 64 units leave the label at
  // 270, 65 move it to 130.
  lblExplain.Top(os::text::Len16(Explain) >= 65 ? 130 : 270);
  if (ShowCheckBox) {
    chkCheck.Caption(CaptionCheckBox);
    chkCheck.Visible(true);
    Height(4010);
  } else {
    chkCheck.Visible(false);
    Height(3730);
  }
  // Both sides are put in upper case and matched with their separators, so ";mail;TASKS;" ticks
  // "Mail" and "Tasks" but would not tick "Task". The list needs its leading and closing ";".
  const std::string already = os::text::Upper(ItemsAlreadySelectedString);
  lstItems.Clear();
  for (const std::shared_ptr<NamedItem>& item : ItemsToChooseFrom) {
    // A null item still gets a row, with an empty text, so that row numbers and item indexes stay
    // equal.
    const std::string name = item ? item->Name() : std::string();
    lstItems.AddItem(name);
    if (already.find(";" + os::text::Upper(name) + ";") != std::string::npos)
      lstItems.Selected(lstItems.ListCount() - 1, true);
  }
}

void frmSelection::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

void frmSelection::SelectAllItems(bool selected) {
  for (int32_t row = 0; row < lstItems.ListCount(); ++row) lstItems.Selected(row, selected);
}

void frmSelection::cmdOK_Click() {
  if (lstItems.SelCount() == 0) {
    // Closing this way leaves ItemsChoosen unset rather than empty, just as Cancel does, and does
    // not read the check box.
    if (AllowNoChoice) {
      Unload();
    } else {
      g_.ShowMsgBox(g_.lang->GetStr(121));
    }
    return;
  }
  std::vector<std::shared_ptr<NamedItem>> chosen;
  for (int32_t row = 0; row < lstItems.ListCount(); ++row) {
    if (lstItems.Selected(row)) chosen.push_back(ItemsToChooseFrom[static_cast<size_t>(row)]);
  }
  ItemsChoosen = std::move(chosen);
  if (ShowCheckBox) CheckboxIsSet = chkCheck.Value() == forms::vbChecked;
  Unload();
}

TOV_WINDOW_CLASS(frmSelection);

}  // namespace tov

/*
 * Shows the session's stores as a tick list and saves the ticked ones as store IDs between ";"
 * separators. Form_Load fills the rows from the session and the current mode's list; after that
 * the form works on its own include_ and changed_, and only cmdOK_Click writes to the engine's
 * globals and the registry. Each row carries its store's index in the session, counted from 1, by
 * which OK fetches the ID again.
 */
#include "engine/dialogs/frmSelStores.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/ToolWindows.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


// the buttons clear the window's bottom border
forms::Form::Design SelStoresWindow() { return tools::CentredWindow(4920, 4320); }

forms::ListBoxDesign SelStoresCheckList() { return tools::TickList({120, 1080, 4560, 2280}); }

// The separators on both sides make this a match of whole IDs: in ";AB;C;" the entry "C" is found
// and "B" is not. An empty list holds nothing.
bool InList(const std::string& list, const std::string& entry) {
  return list.find(";" + entry + ";") != std::string::npos;
}

}  // namespace

frmSelStores::frmSelStores(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmSelStores", SelStoresWindow()),
      chkInclFlds(*this, "chkInclFlds", {.at = {120, 120, 4560, 435}}),
      lblExplain(*this, "lblExplain", {.at = {120, 660, 4560, 420}, .word_wrap = true}),
      lstStores(*this, "lstStores", SelStoresCheckList()),
      cmdOK(*this, "cmdOK", {.at = {2160, 3480, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {3480, 3480, 1215, 375}, .cancel = true}),
      g_(g) {
  chkInclFlds.OnClick = [this] { chkInclFlds_Click(); };
  lstStores.OnClick = [this] {
    if (!loading_) changed_ = true;
  };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

void frmSelStores::Form_Load() {
  try {
    // Click handlers that run while the box and the rows are being set return without marking a
    // change.
    loading_ = true;
    UserClosedDialog = false;
    changed_ = false;
    Caption("Tovimer " + g_.lang->GetStr(967));
    cmdOK.Caption(g_.lang->GetStr(1));
    cmdCancel.Caption(g_.lang->GetStr(2));
    chkInclFlds.Caption(g_.lang->GetStr(1069));
    include_ = g_.settings.IncludeTopLevelFlds;
    chkInclFlds.Value(include_ ? forms::vbChecked : forms::vbUnchecked);
    ShowMode();
    const std::string& list = include_ ? g_.gsIncludedStores : g_.gsExcludedStores;
    lstStores.Clear();
    if (g_.goRDOSession) {
      const ol::mapi::Stores stores = g_.goRDOSession->Stores();
      for (int32_t i = 1; i <= stores.Count(); ++i) {
        const ol::mapi::Store store = stores.Item(i);
        lstStores.AddItem(store.Name());
        const int32_t row = lstStores.ListCount() - 1;
        lstStores.ItemData(row, i);
        if (InList(list, store.StoreID())) lstStores.Selected(row, true);
      }
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmSelStores.Form_load");
  }
  // Stands outside the try, so a failed load does not leave the click handlers switched off.
  loading_ = false;
}

// OK and Cancel both end here, so the flag tells that the form has closed, not that a choice was
// made.
void frmSelStores::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

void frmSelStores::ShowMode() {
  lblExplain.Caption(g_.lang->GetStr(968, g_.lang->GetStr(include_ ? 1071 : 1070)));
}

void frmSelStores::chkInclFlds_Click() {
  if (loading_) return;
  try {
    changed_ = true;
    include_ = chkInclFlds.Value() == forms::vbChecked;
    ShowMode();
    // The same stores stay in use; only the way they are listed changes.
    for (int32_t row = 0; row < lstStores.ListCount(); ++row)
      lstStores.Selected(row, !lstStores.Selected(row));
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmSelStores.chkInclFlds_Click");
  }
}

void frmSelStores::cmdOK_Click() {
  try {
    if (!changed_) {
      Unload();
      return;
    }
    // No ticks give an empty string, not ";", while ticks on stores A and C give ";A;C;". The list
    // is built from the rows alone, so IDs of stores that have left the session drop out.
    std::string list;
    if (lstStores.SelCount() == 0) {
      // Including nothing would leave no store in use, so the form stays open after the message.
      // In exclude mode no ticks simply means that no store is left out.
      if (include_) {
        g_.ShowMsgBox(g_.lang->GetStr(121));
        return;
      }
    } else {
      const ol::mapi::Stores stores = g_.goRDOSession->Stores();
      list = ";";
      for (int32_t row = 0; row < lstStores.ListCount(); ++row) {
        if (lstStores.Selected(row)) list += stores.Item(lstStores.ItemData(row)).StoreID() + ";";
      }
    }
    if (include_ != g_.settings.IncludeTopLevelFlds) {
      g_.registry->SetLongValue(kHkcuNumber, g_.settingsKey, "IncludeTopLevelFlds", include_ ? 1 : 0);
      g_.settings.IncludeTopLevelFlds = include_;
    }
    // Only the list of the mode now chosen is replaced; the other one keeps its old value in
    // memory and in the registry.
    std::string& current = include_ ? g_.gsIncludedStores : g_.gsExcludedStores;
    if (list != current) {
      current = list;
      g_.registry->SetStringValue(kHkcuNumber, g_.settingsKey,
                                  include_ ? "IncludedStores" : "ExcludedStores", list);
      int16_t& cursor = g_.machine().Service<forms::Ui>().screen().MousePointer;
      const int16_t before = cursor;
      // Restore puts the pointer back when the block ends, also when ProcessTLFchanges throws, and
      // then before the catch below reports the error.
      cursor = forms::vbHourglass;
      struct Restore {
        int16_t& cursor;
        int16_t before;
        ~Restore() { cursor = before; }
      } restore{cursor, before};
      // Through the engine's reference: the work may release the monitor.
      const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon;
      if (monitor) monitor->ProcessTLFchanges();
    }
    Unload();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmSelStores.cmdOK_Click");
  }
}

TOV_WINDOW_CLASS(frmSelStores);

}  // namespace tov

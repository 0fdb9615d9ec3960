// A list box: rows of text, each with a 32-bit item data, and the selected
// row. Setting ListIndex from code raises Click, as the user's choice does.
// A multi-select list keeps a selection per row; a check-box list shows it
// as a tick before each row and raises ItemCheck when a tick changes.
// Setting Selected from code raises Click as the user's change does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/ListRows.h"

namespace tov::forms {

inline constexpr int16_t vbListBoxStandard = 0;
inline constexpr int16_t vbListBoxCheckbox = 1;
inline constexpr int16_t vbMultiSelectNone = 0;
inline constexpr int16_t vbMultiSelectSimple = 1;
inline constexpr int16_t vbMultiSelectExtended = 2;

struct ListBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  forms::Font font;
  std::vector<std::string> rows;
  std::vector<int32_t> item_data;
  int32_t list_index = -1;
  int16_t style = vbListBoxStandard;
  int16_t multi_select = vbMultiSelectNone;
  std::vector<bool> selected;  // per row, in a multi-select or check-box list
  // In a check-box list, rows whose item data is 0 are group headings and
  // are drawn without a tick box.
  bool headings_untickable = false;
};

class ListBox : public ListRows<ListBoxDesign> {
 public:
  ListBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  // At the end, or before row `at` (0 to ListCount); 5 outside that.
  void AddItem(const std::string& item, int32_t at = -1);
  // A group heading of a check-box list (see headings_untickable).
  bool IsHeading(int32_t row) const;
  // Where, in the list's container, a column of fixed-pitch rows starts
  // that begins after `characters` characters: for its heading.
  int32_t ColumnLeft(int32_t characters) const;
  // Fixed in the design, as in VB.
  int16_t Style() const { return state().style; }
  int16_t MultiSelect() const { return state().multi_select; }
  // In a single-select list the selected row is ListIndex's. 381 for a row
  // that is not there.
  bool Selected(int32_t at) const;
  // Raises ItemCheck (a check-box list) and Click when it changes; in a
  // single-select list true sets ListIndex and false on its row clears it.
  void Selected(int32_t at, bool value);
  int32_t SelCount() const;

  // The user's side. A click on a row: a single-select list selects it; a
  // simple multi-select or a check-box list toggles it; an extended one
  // selects it alone. False when the list takes no input now or the row is
  // not there.
  bool UserSelect(int32_t row);
  // A click on a row's tick; false but in a check-box list.
  bool UserTick(int32_t row);
  bool IsTicked(int32_t row) const;
  bool Multiple() const { return raw().style == vbListBoxCheckbox || raw().multi_select != 0; }

  // The rows, one a line.
  std::string ShownText() const override;

  std::function<void(int32_t item)> OnItemCheck;
};

}  // namespace tov::forms

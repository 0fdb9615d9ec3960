// A drop-down list: rows of text, each with a 32-bit item data, of which
// the person picks one; Text is the picked row's. Setting ListIndex from
// code raises Click, as the person's pick does. When the focus is about to
// leave it, Validate lets the form keep it there (cancel).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/ListRows.h"

namespace tov::forms {

struct ComboBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  forms::Font font;
  std::vector<std::string> rows;
  std::vector<int32_t> item_data;
  int32_t list_index = -1;
  bool sorted = false;  // rows added without a place go in alphabetical order
};

class ComboBox : public ListRows<ComboBoxDesign> {
 public:
  ComboBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  // Before row `at` (0 to ListCount); without one at the end, or in its
  // alphabetical place in a sorted list. 5 outside that.
  void AddItem(const std::string& item, int32_t at = -1);
  // The picked row's text; "" with none.
  std::string Text() const;
  // Picks the row of that text (380 when there is none: a drop-down list
  // takes no other text).
  void Text(const std::string& value);
  // Fixed in the design, as in VB.
  bool Sorted() const { return state().sorted; }

  // The person picks a row from the drop-down; false when the box takes no
  // input now, the row is not there, or the focus could not come here.
  bool UserChoose(int32_t row);

  std::string ShownText() const override;
};

}  // namespace tov::forms

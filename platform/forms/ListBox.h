// A list box: rows of text, each with a 32-bit item data, and the selected
// row. Setting ListIndex from code raises Click, as the user's choice does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Control.h"

namespace tov::forms {

namespace err {
inline constexpr int32_t kInvalidArrayIndex = 381;
}  // namespace err

struct ListBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  forms::Font font;
  std::vector<std::string> rows;
  std::vector<int32_t> item_data;
  int32_t list_index = -1;
};

class ListBox : public ControlOf<ListBoxDesign> {
 public:
  ListBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  // At the end, or before row `at` (0 to ListCount); 5 outside that.
  void AddItem(const std::string& item, int32_t at = -1);
  // 5 for a row that is not there.
  void RemoveItem(int32_t at);
  void Clear();
  int32_t ListCount() const { return static_cast<int32_t>(state().rows.size()); }
  // 381 for a row that is not there.
  std::string List(int32_t at) const;
  void List(int32_t at, const std::string& value);
  int32_t ItemData(int32_t at) const;
  void ItemData(int32_t at, int32_t value);
  // -1 when no row is selected.
  int32_t ListIndex() const { return state().list_index; }
  // 380 outside -1 to ListCount - 1; raises Click when it changes.
  void ListIndex(int32_t value);
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  // The rows, one a line.
  std::string ShownText() const override;
  std::string ShownValue() const override { return std::to_string(raw().list_index); }

  std::function<void()> OnClick;

 private:
  size_t Row(int32_t at) const;
};

}  // namespace tov::forms

/*
 * Keeps and reports the selection of a list box, for code and for the user's clicks alike. A
 * single-select list holds it in list_index; when Multiple() is true it lives in `selected`, one
 * flag per row. A click enters through UserSelect, which takes the focus and then ends in the
 * setters that code uses, or in a Click of its own.
 */
#include "platform/forms/ListBox.h"

#include <string>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::forms {

ListBox::ListBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ListRows(parent, std::move(name), design, index) {}

// AddPlace raises 5 before anything is inserted. Picked row 1 becomes 2 after an insert at 0,
// without a Click.
void ListBox::AddItem(const std::string& item, int32_t at) { InsertRow(AddPlace(at), item); }

bool ListBox::Selected(int32_t at) const {
  const size_t row = Row(at);
  const ListBoxDesign& s = raw();
  return Multiple() ? bool(s.selected[row]) : s.list_index == at;
}

void ListBox::Selected(int32_t at, bool value) {
  const size_t row = Row(at);
  ListBoxDesign& s = raw();
  if (!Multiple()) {
    if (value) {
      // ListIndex raises Click itself, and only on a change.
      ListIndex(at);
    } else if (s.list_index == at) {
      s.list_index = -1;
      Fire(OnClick);
    }
    return;
  }
  if (s.selected[row] == value) return;
  // Stored before the events, so that a handler reading Selected or SelCount sees the new state.
  s.selected[row] = value;
  if (s.style == vbListBoxCheckbox && OnItemCheck) OnItemCheck(at);
  Fire(OnClick);
}

int32_t ListBox::SelCount() const {
  const ListBoxDesign& s = state();
  if (!Multiple()) return s.list_index >= 0 ? 1 : 0;
  int32_t count = 0;
  for (const bool on : s.selected) count += on ? 1 : 0;
  return count;
}

bool ListBox::IsTicked(int32_t row) const {
  const ListBoxDesign& s = raw();
  // Unlike Selected, a row that is not there gives false instead of raising 381.
  if (row < 0 || row >= static_cast<int32_t>(s.rows.size())) return false;
  return Multiple() ? bool(s.selected[static_cast<size_t>(row)]) : s.list_index == row;
}

bool ListBox::UserSelect(int32_t row) {
  if (!CanTakeInput() || row < 0 || row >= static_cast<int32_t>(raw().rows.size())) return false;
  // The click still counts as taken when the focus is refused, but the selection stays as it was.
  if (!TakeFocus()) return true;
  ListBoxDesign& s = raw();
  if (!Multiple()) {
    ListIndex(row);
    return true;
  }
  // The focus row follows the click without a Click of its own.
  s.list_index = row;
  if (s.style == vbListBoxCheckbox || s.multi_select == vbMultiSelectSimple) {
    Selected(row, !s.selected[static_cast<size_t>(row)]);
    return true;
  }
  // The other rows are cleared without events, so that one Click reports the whole change: with 0
  // and 2 selected, a click on 0 clears 2 and raises a single Click.
  for (int32_t i = 0; i < static_cast<int32_t>(s.rows.size()); ++i) {
    if (i != row && s.selected[static_cast<size_t>(i)]) {
      s.selected[static_cast<size_t>(i)] = false;
    }
  }
  if (!s.selected[static_cast<size_t>(row)]) {
    Selected(row, true);
  } else {
    // Selected(row, true) would return early on a row already selected, and the click would go
    // unreported.
    Fire(OnClick);
  }
  return true;
}

int32_t ListBox::ColumnLeft(int32_t characters) const {
  // The list's border and its rows' margin before the text.
  constexpr int32_t kTextMargin = 75;
  // With the base MeasureText, 10 characters of an 8-point font take 800 twips, so a list at left
  // 120 gives 120 + 75 + 800 = 995.
  const int32_t before =
      characters > 0
          ? Parent().ui().backend().MeasureText(raw().font, std::string(characters, 'M'), 0).width
          : 0;
  return raw().at.left + kTextMargin + before;
}

bool ListBox::IsHeading(int32_t row) const {
  const ListBoxDesign& s = raw();
  if (!s.headings_untickable || s.style != vbListBoxCheckbox) return false;
  if (row < 0 || row >= static_cast<int32_t>(s.rows.size())) return false;
  // A row from AddItem starts with item data 0, so it counts as a heading until ItemData gives it
  // another value.
  return static_cast<size_t>(row) < s.item_data.size() &&
         s.item_data[static_cast<size_t>(row)] == 0;
}

bool ListBox::UserTick(int32_t row) {
  if (raw().style != vbListBoxCheckbox) return false;
  return UserSelect(row);
}

std::string ListBox::ShownText() const {
  std::string text;
  for (const std::string& row : raw().rows) {
    if (!text.empty()) text += "\n";
    text += row;
  }
  return text;
}

}  // namespace tov::forms

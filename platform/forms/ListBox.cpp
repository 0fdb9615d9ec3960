#include "platform/forms/ListBox.h"

#include <string>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::forms {

ListBox::ListBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {
  Fill();
}

void ListBox::Fill() {
  ListBoxDesign& s = raw();
  s.item_data.resize(s.rows.size(), 0);
  s.selected.resize(s.rows.size(), false);
}

size_t ListBox::Row(int32_t at) const {
  if (at < 0 || at >= ListCount()) Raise(err::kInvalidArrayIndex, Name());
  return static_cast<size_t>(at);
}

void ListBox::AddItem(const std::string& item, int32_t at) {
  ListBoxDesign& s = state();
  const auto count = static_cast<int32_t>(s.rows.size());
  if (at < -1 || at > count) Raise(5, Name());
  const size_t pos = at < 0 ? s.rows.size() : static_cast<size_t>(at);
  s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(pos), item);
  s.item_data.insert(s.item_data.begin() + static_cast<std::ptrdiff_t>(pos), 0);
  s.selected.insert(s.selected.begin() + static_cast<std::ptrdiff_t>(pos), false);
  if (s.list_index >= static_cast<int32_t>(pos)) ++s.list_index;
}

void ListBox::RemoveItem(int32_t at) {
  ListBoxDesign& s = state();
  if (at < 0 || at >= static_cast<int32_t>(s.rows.size())) Raise(5, Name());
  s.rows.erase(s.rows.begin() + at);
  s.item_data.erase(s.item_data.begin() + at);
  s.selected.erase(s.selected.begin() + at);
  if (s.list_index == at)
    s.list_index = -1;
  else if (s.list_index > at)
    --s.list_index;
}

void ListBox::Clear() {
  ListBoxDesign& s = state();
  s.rows.clear();
  s.item_data.clear();
  s.selected.clear();
  s.list_index = -1;
}

std::string ListBox::List(int32_t at) const { return state().rows[Row(at)]; }

void ListBox::List(int32_t at, const std::string& value) { state().rows[Row(at)] = value; }

int32_t ListBox::ItemData(int32_t at) const { return state().item_data[Row(at)]; }

void ListBox::ItemData(int32_t at, int32_t value) { state().item_data[Row(at)] = value; }

void ListBox::ListIndex(int32_t value) {
  ListBoxDesign& s = state();
  if (value < -1 || value >= static_cast<int32_t>(s.rows.size()))
    Raise(err::kInvalidPropertyValue, Name());
  if (value == s.list_index) return;
  s.list_index = value;
  Fire(OnClick);
}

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
      ListIndex(at);
    } else if (s.list_index == at) {
      s.list_index = -1;
      Fire(OnClick);
    }
    return;
  }
  if (s.selected[row] == value) return;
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
  if (row < 0 || row >= static_cast<int32_t>(s.rows.size())) return false;
  return Multiple() ? bool(s.selected[static_cast<size_t>(row)]) : s.list_index == row;
}

bool ListBox::UserSelect(int32_t row) {
  if (!CanTakeInput() || row < 0 || row >= static_cast<int32_t>(raw().rows.size())) return false;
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
  for (int32_t i = 0; i < static_cast<int32_t>(s.rows.size()); ++i) {
    if (i != row && s.selected[static_cast<size_t>(i)]) {
      s.selected[static_cast<size_t>(i)] = false;
    }
  }
  if (!s.selected[static_cast<size_t>(row)]) {
    Selected(row, true);
  } else {
    Fire(OnClick);
  }
  return true;
}

int32_t ListBox::ColumnLeft(int32_t characters) const {
  // The list's border and its rows' margin before the text.
  constexpr int32_t kTextMargin = 75;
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

#include "platform/forms/ListBox.h"

#include "platform/core/Error.h"

namespace tov::forms {

ListBox::ListBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {
  // Every row has its item data, 0 unless the design says otherwise.
  raw().item_data.resize(raw().rows.size(), 0);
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
  if (s.list_index >= static_cast<int32_t>(pos)) ++s.list_index;
}

void ListBox::RemoveItem(int32_t at) {
  ListBoxDesign& s = state();
  if (at < 0 || at >= static_cast<int32_t>(s.rows.size())) Raise(5, Name());
  s.rows.erase(s.rows.begin() + at);
  s.item_data.erase(s.item_data.begin() + at);
  if (s.list_index == at)
    s.list_index = -1;
  else if (s.list_index > at)
    --s.list_index;
}

void ListBox::Clear() {
  ListBoxDesign& s = state();
  s.rows.clear();
  s.item_data.clear();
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

std::string ListBox::ShownText() const {
  std::string text;
  for (const std::string& row : raw().rows) {
    if (!text.empty()) text += "\n";
    text += row;
  }
  return text;
}

}  // namespace tov::forms

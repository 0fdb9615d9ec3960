#include "platform/forms/ComboBox.h"

#include <algorithm>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/ListBox.h"

namespace tov::forms {

ComboBox::ComboBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {
  Fill();
}

void ComboBox::Fill() { raw().item_data.resize(raw().rows.size(), 0); }

size_t ComboBox::Row(int32_t at) const {
  if (at < 0 || at >= ListCount()) Raise(err::kInvalidArrayIndex, Name());
  return static_cast<size_t>(at);
}

void ComboBox::AddItem(const std::string& item, int32_t at) {
  ComboBoxDesign& s = state();
  const auto count = static_cast<int32_t>(s.rows.size());
  if (at < -1 || at > count) Raise(5, Name());
  size_t pos = at < 0 ? s.rows.size() : static_cast<size_t>(at);
  if (at < 0 && s.sorted) {
    const auto after = std::find_if(s.rows.begin(), s.rows.end(), [&](const std::string& row) {
      return os::text::Fold(row) > os::text::Fold(item);
    });
    pos = static_cast<size_t>(after - s.rows.begin());
  }
  s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(pos), item);
  s.item_data.insert(s.item_data.begin() + static_cast<std::ptrdiff_t>(pos), 0);
  if (s.list_index >= static_cast<int32_t>(pos)) ++s.list_index;
}

void ComboBox::RemoveItem(int32_t at) {
  ComboBoxDesign& s = state();
  if (at < 0 || at >= static_cast<int32_t>(s.rows.size())) Raise(5, Name());
  s.rows.erase(s.rows.begin() + at);
  s.item_data.erase(s.item_data.begin() + at);
  if (s.list_index == at)
    s.list_index = -1;
  else if (s.list_index > at)
    --s.list_index;
}

void ComboBox::Clear() {
  ComboBoxDesign& s = state();
  s.rows.clear();
  s.item_data.clear();
  s.list_index = -1;
}

std::string ComboBox::List(int32_t at) const { return state().rows[Row(at)]; }

void ComboBox::List(int32_t at, const std::string& value) { state().rows[Row(at)] = value; }

int32_t ComboBox::ItemData(int32_t at) const { return state().item_data[Row(at)]; }

void ComboBox::ItemData(int32_t at, int32_t value) { state().item_data[Row(at)] = value; }

void ComboBox::ListIndex(int32_t value) {
  ComboBoxDesign& s = state();
  if (value < -1 || value >= static_cast<int32_t>(s.rows.size()))
    Raise(err::kInvalidPropertyValue, Name());
  if (value == s.list_index) return;
  s.list_index = value;
  Fire(OnClick);
}

std::string ComboBox::Text() const {
  const ComboBoxDesign& s = state();
  return s.list_index < 0 ? std::string() : s.rows[static_cast<size_t>(s.list_index)];
}

void ComboBox::Text(const std::string& value) {
  const ComboBoxDesign& s = state();
  const auto it = std::find(s.rows.begin(), s.rows.end(), value);
  if (it == s.rows.end()) Raise(err::kInvalidPropertyValue, Name());
  ListIndex(static_cast<int32_t>(it - s.rows.begin()));
}

bool ComboBox::UserChoose(int32_t row) {
  if (!CanTakeInput() || row < 0 || row >= static_cast<int32_t>(raw().rows.size())) return false;
  if (!TakeFocus()) return true;
  ListIndex(row);
  return true;
}

std::string ComboBox::ShownText() const {
  const ComboBoxDesign& s = raw();
  return s.list_index < 0 ? std::string() : s.rows[static_cast<size_t>(s.list_index)];
}

}  // namespace tov::forms

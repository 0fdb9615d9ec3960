#include "platform/forms/Containers.h"

#include <array>
#include <fstream>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/os/Machine.h"

namespace tov::forms {

Size PictureSize(const Form& form, const std::string& name) {
  // Only a plain name: a picture never comes from outside the folder.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name[0] == '.')
    Raise(err::kFileNotFound, name);
  const std::filesystem::path file = form.ui().machine().system().ProgramFolder() / "images" / name;
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 24> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) Raise(err::kFileNotFound, name);
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};
  if (!std::equal(kSignature.begin(), kSignature.end(), head.begin()))
    Raise(err::kFileNotFound, name);
  const auto be32 = [&](size_t at) {
    return static_cast<int32_t>((uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) |
                                (uint32_t{head[at + 2]} << 8) | uint32_t{head[at + 3]});
  };
  return {be32(16) * 15, be32(20) * 15};
}

Frame::Frame(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

PictureBox::PictureBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void PictureBox::Picture(std::string name) {
  Touch();
  if (!name.empty()) PictureSize(Parent(), name);
  state().picture = std::move(name);
}

bool PictureBox::UserClick() {
  if (!CanTakeInput()) return false;
  Fire(OnClick);
  return true;
}

Image::Image(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void Image::Picture(std::string name) {
  Touch();
  if (!name.empty()) PictureSize(Parent(), name);
  state().picture = std::move(name);
  Fit();
}

void Image::Stretch(bool value) {
  state().stretch = value;
  Fit();
}

void Image::Fit() {
  const ImageDesign& d = raw();
  if (d.stretch || d.picture.empty()) return;
  try {
    const Size size = PictureSize(Parent(), d.picture);
    SetSizeQuietly(size.width, size.height);
  } catch (const Error&) {
    // A design picture that is gone leaves the design size.
  }
}

bool Image::UserClick() {
  if (!CanTakeInput()) return false;
  Fire(OnClick);
  return true;
}

Line::Line(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void Line::BorderWidth(int16_t value) {
  if (value < 1) Raise(err::kInvalidPropertyValue, Name());
  state().border_width = value;
}

}  // namespace tov::forms

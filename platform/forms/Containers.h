// The containers Frame and PictureBox, and the picture and line controls.
// A control placed in a container (Control::PlaceIn) counts its place from
// the container's, shows only while the container shows and takes input
// only while it is enabled; option buttons group per container. Pictures
// are PNG files by name from the program folder's "images" folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/Control.h"

namespace tov::forms {

namespace err {
inline constexpr int32_t kFileNotFound = 53;
}  // namespace err

// The size of a picture of the program folder's "images" folder, in twips
// (15 a pixel); 53 when it is not there or not a PNG file.
Size PictureSize(const Form& form, const std::string& name);

struct FrameDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string caption;
  forms::Font font;
};

class Frame : public ControlOf<FrameDesign> {
 public:
  Frame(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Caption() const { return state().caption; }
  void Caption(std::string value) { state().caption = std::move(value); }
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  std::string ShownText() const override { return raw().caption; }
};

struct PictureBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string picture;  // a name in the images folder; empty: none
  Color back_color = vbButtonFace;
  bool border = true;
};

class PictureBox : public ControlOf<PictureBoxDesign> {
 public:
  PictureBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Picture() const { return state().picture; }
  // 53 for a picture that is not there; empty clears it.
  void Picture(std::string name);
  Color BackColor() const { return state().back_color; }
  void BackColor(Color value) { state().back_color = value; }

  std::string ShownValue() const override { return raw().picture; }
  bool UserClick() override;

  std::function<void()> OnClick;
};

struct ImageDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string picture;
  // Off: the control takes the picture's size; on: the picture fills the
  // control's.
  bool stretch = false;
};

class Image : public ControlOf<ImageDesign> {
 public:
  Image(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Picture() const { return state().picture; }
  // 53 for a picture that is not there; empty clears it.
  void Picture(std::string name);
  bool Stretch() const { return state().stretch; }
  void Stretch(bool value);

  std::string ShownValue() const override { return raw().picture; }
  bool UserClick() override;

  std::function<void()> OnClick;

 protected:
  void Loaded() override { Fit(); }

 private:
  void Fit();
};

struct LineDesign {
  Rect at;  // unused: a line has its two end points
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int16_t border_width = 1;  // pixels
  Color border_color = vbWindowText;
};

class Line : public ControlOf<LineDesign> {
 public:
  Line(Form& parent, std::string name, const Design& design, int16_t index = -1);

  int32_t X1() const { return state().x1; }
  void X1(int32_t value) { state().x1 = value; }
  int32_t Y1() const { return state().y1; }
  void Y1(int32_t value) { state().y1 = value; }
  int32_t X2() const { return state().x2; }
  void X2(int32_t value) { state().x2 = value; }
  int32_t Y2() const { return state().y2; }
  void Y2(int32_t value) { state().y2 = value; }
  int16_t BorderWidth() const { return state().border_width; }
  void BorderWidth(int16_t value);  // 380 below 1
  Color BorderColor() const { return state().border_color; }
  void BorderColor(Color value) { state().border_color = value; }
};

}  // namespace tov::forms

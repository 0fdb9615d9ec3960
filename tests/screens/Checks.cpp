/*
 * Compares the controls of a form with the Qt widgets that draw them and puts what does not hold
 * into lines of text. CheckWindow makes one pass over the controls, in which the small fault
 * functions look at a control and its widget, and gathers their geometry by parent widget. List
 * headings need several controls at once and follow that pass; overlaps come last, from the
 * gathered geometry. An empty string means no fault, or a kind of control the function does not
 * judge. Widgets are measured as they stand, so the window must be shown and laid out before the
 * call.
 */
#include "tests/screens/Checks.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/TabControl.h"
#include "platform/forms/UserControl.h"
#include "platform/ol/PropertySheet.h"

namespace tov::screens {
namespace {

// The text as drawn: "&&" is an ampersand, a single "&" marks the key.
QString Drawn(const QString& caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // Steps over the mark and lets the next line append what follows it, so "Save && E&xit" gives
    // "Save & Exit". An ampersand at the very end has nothing to mark and is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// A control that shows nothing and so cannot hide another.
bool ShowsNothing(const forms::Control& control) {
  // This exempts a control from the overlap test alone; it must still lie inside its container.
  if (dynamic_cast<const forms::Line*>(&control)) return true;
  // An empty label in another colour than the button face is a visible patch, so it still counts
  // as covering its neighbours.
  if (const auto* label = dynamic_cast<const forms::Label*>(&control))
    return label->Drawn().caption.empty() && label->Drawn().back_color == forms::vbButtonFace;
  if (const auto* image = dynamic_cast<const forms::Image*>(&control))
    return image->Drawn().picture.empty();
  return false;
}

// The width a one-line text needs in the widget, with its indicator and
// margins; 0 for kinds whose text is not checked.
int NeededWidth(const forms::Control& control, const QWidget& w, const QString& text) {
  const QFontMetrics fm(w.font());
  // Measured without the key marks, which take no width of their own when drawn.
  const int advance = fm.horizontalAdvance(Drawn(text));
  QStyle* style = w.style();
  if (dynamic_cast<const QCheckBox*>(&w))
    return advance + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &w) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &w);
  if (dynamic_cast<const QRadioButton*>(&w))
    return advance + style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &w) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &w);
  if (dynamic_cast<const QPushButton*>(&w))
    return advance + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &w) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &w);
  if (dynamic_cast<const forms::Frame*>(&control)) return advance + 16;
  return advance;
}

std::string TextFault(const forms::Control& control, const QWidget& w) {
  QString text;
  bool wraps = false;
  if (const auto* l = dynamic_cast<const forms::Label*>(&control)) {
    text = QString::fromStdString(l->Drawn().caption);
    // Only a label that sizes itself and has word wrap off is measured line by line. A label of
    // fixed size goes the wrapping way even when its own word wrap is off.
    wraps = !(l->Drawn().auto_size && !l->Drawn().word_wrap);
  } else if (const auto* c = dynamic_cast<const forms::CheckBox*>(&control)) {
    text = QString::fromStdString(c->Drawn().caption);
  } else if (const auto* o = dynamic_cast<const forms::OptionButton*>(&control)) {
    text = QString::fromStdString(o->Drawn().caption);
  } else if (const auto* b = dynamic_cast<const forms::CommandButton*>(&control)) {
    text = QString::fromStdString(b->Drawn().caption);
  } else if (const auto* f = dynamic_cast<const forms::Frame*>(&control)) {
    text = QString::fromStdString(f->Drawn().caption);
  } else if (dynamic_cast<const forms::TabControl*>(&control)) {
    const auto* bar = w.findChild<QTabBar*>();
    // Tabs have no single caption to measure, so the width the bar asks for stands in for the
    // text.
    if (bar && bar->sizeHint().width() > w.width()) return "the tabs do not fit";
    return {};
  } else {
    return {};
  }
  if (text.isEmpty()) return {};
  // A caption wrapped beside its indicator: its lines must fit the height.
  if (const auto* caption = w.findChild<QLabel*>(QStringLiteral("caption"));
      caption && caption->isVisibleTo(&w)) {
    const QFontMetrics cm(caption->font());
    // The height given is practically unbounded, so the rectangle that comes back has the full
    // height the wrapped text wants at this width.
    const QRect r = cm.boundingRect(QRect(0, 0, caption->width(), INT_MAX / 4),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Drawn(text));
    if (r.height() > w.height())
      return "its wrapped text needs " + std::to_string(r.height()) + " pixels of height, it has " +
             std::to_string(w.height());
    return {};
  }
  const QFontMetrics fm(w.font());
  // Without this the split below would leave a carriage return at the end of each line, to be
  // measured with it.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (wraps) {
    const QRect r = fm.boundingRect(QRect(0, 0, w.width(), INT_MAX / 4),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Drawn(text));
    if (r.height() > w.height())
      return "its text needs " + std::to_string(r.height()) + " pixels of height, it has " +
             std::to_string(w.height());
    // Wrapping breaks between words only, so a single word too long for the label makes the
    // rectangle wider than the width it was given.
    if (r.width() > w.width()) return "a word of its text is wider than it";
    return {};
  }
  // From here on nothing wraps: the widest line decides the width, and the number of line breaks
  // in the caption decides the height.
  int widest = 0;
  int lines = 0;
  for (const QString& line : text.split('\n')) {
    widest = std::max(widest, NeededWidth(control, w, line));
    ++lines;
  }
  if (widest > w.width())
    return "its text needs " + std::to_string(widest) + " pixels, it has " +
           std::to_string(w.width());
  // Two pixels of height are forgiven. With a font 13 pixels high, two lines need 26: a control 24
  // high passes, one 23 high is reported.
  if (lines * fm.height() > w.height() + 2)
    return "its text needs " + std::to_string(lines * fm.height()) + " pixels of height, it has " +
           std::to_string(w.height());
  return {};
}

// The caption a person reads on the control; empty for kinds without one.
std::string Caption(const forms::Control& control) {
  if (const auto* l = dynamic_cast<const forms::Label*>(&control)) return l->Drawn().caption;
  if (const auto* c = dynamic_cast<const forms::CheckBox*>(&control)) return c->Drawn().caption;
  if (const auto* o = dynamic_cast<const forms::OptionButton*>(&control)) return o->Drawn().caption;
  if (const auto* b = dynamic_cast<const forms::CommandButton*>(&control))
    return b->Drawn().caption;
  if (const auto* f = dynamic_cast<const forms::Frame*>(&control)) return f->Drawn().caption;
  return {};
}

// A control inside a frame keeps clear of its caption and its border.
std::string FrameFault(const forms::qt::QtBackend& backend, const forms::Control& control,
                       const QWidget& w) {
  const auto* frame = dynamic_cast<const forms::Frame*>(control.Container());
  if (!frame) return {};
  const QWidget* box = backend.WidgetOf(*frame);
  // geometry() is relative to the parent widget, so it can be set against the frame's rectangles
  // only when the frame's widget is the direct parent.
  if (!box || w.parentWidget() != box) return {};
  const int top = forms::qt::FrameBorderTop(*box);
  // Leaves two pixels free inside the border on every side. A frame of 300 by 80 with its top
  // border at 6 gives x from 2 to 297 and y from 8 to 77.
  const QRect inside(2, top + 2, box->width() - 4, box->height() - top - 4);
  const QRect at = w.geometry();
  // Asked before the border, so a control that runs through both is reported once, for the
  // caption.
  if (at.intersects(forms::qt::FrameCaptionRect(*box)))
    return "frame crosses: the caption of " + frame->Name() + " runs through " + control.Name();
  if (!inside.contains(at))
    return "frame crosses: the border of " + frame->Name() + " runs through " + control.Name();
  return {};
}

// The colour a widget shows behind its content.
QColor Background(const QWidget& w) {
  // A widget that does not fill its own background lets its parent's show, so the search climbs to
  // the first one that fills, or to the window.
  for (const QWidget* at = &w; at; at = at->parentWidget()) {
    if (at->autoFillBackground() || at->isWindow()) return at->palette().color(QPalette::Window);
  }
  return w.palette().color(QPalette::Window);
}

// A label shows its container's colour unless its design gives its own.
std::string BackgroundFault(const forms::Control& control, const QWidget& w) {
  const auto* label = dynamic_cast<const forms::Label*>(&control);
  if (!label || !w.parentWidget() || label->Drawn().caption.empty()) return {};
  // A label that does not fill itself climbs to the same widget as its parent and so matches it.
  // The colours can differ only where the label fills its own background.
  if (Background(w) == Background(*w.parentWidget())) return {};
  return "label background: " + control.Name() + " is not drawn in its container's colour";
}

// A picture a control is given is drawn; an image control shows one.
std::string PictureFault(const forms::Control& control, const QWidget& w) {
  std::string picture;
  if (const auto* image = dynamic_cast<const forms::Image*>(&control)) {
    picture = image->Drawn().picture;
    if (picture.empty()) return "no picture: " + control.Name() + " is an empty image";
  } else if (const auto* box = dynamic_cast<const forms::PictureBox*>(&control)) {
    picture = box->Drawn().picture;
    // Unlike an image, a picture box may stand without a picture.
    if (picture.empty()) return {};
  } else {
    return {};
  }
  // The control naming a picture is not enough: the widget must hold a pixmap that is not null,
  // which also catches a picture that did not load.
  const auto* label = dynamic_cast<const QLabel*>(&w);
  if (!label || label->pixmap().isNull())
    return "no picture: " + control.Name() + " does not draw " + picture;
  return {};
}

// Captions their windows keep in English whatever the language: the
// groupware program's own sheet buttons and the fixed captions of a few of
// ours.
bool FixedByDesign(const forms::Control& control) {
  // Pairs of window and control name, so a cmdCancel on a window not listed here is still checked.
  static const std::set<std::pair<std::string, std::string>> fixed = {
      {"frmPrefixes", "cmdCancel"},
      {"frmPrefixesP2P", "cmdCancel"},
      {"frmAdvancedOptions", "cmdRemPrefixes"},
      {"frmFldProperties", "cmdClose"}};
  if (dynamic_cast<const ol::PropertySheet*>(&control.Parent())) return true;
  return fixed.count({control.Parent().Name(), control.Name()}) > 0;
}

std::string EnglishFault(const forms::Control& control, const Texts& texts) {
  // An empty English set is how the caller says that the window is shown in English; there is
  // nothing to compare then.
  if (texts.english.empty() || FixedByDesign(control)) return {};
  const std::string caption = Caption(control);
  // Captions under four bytes, such as "OK", are passed over, and so is a text that both tables
  // hold, since it may be the right translation. The caption is looked up exactly as stored, key
  // marks included.
  if (caption.size() < 4 || !texts.english.count(caption) || texts.own.count(caption)) return {};
  return "English text: " + control.Name() + ": \"" + caption + "\"";
}

// Labels standing right above a fixed-pitch list are its column headings:
// each starts where its column's text starts in the list's first row (a
// column begins after two blanks or more).
void HeadingFaults(const forms::qt::QtBackend& backend, const forms::Form& form,
                   std::vector<std::string>& faults) {
  for (const forms::Control* c : form.Controls()) {
    const auto* list = dynamic_cast<const forms::ListBox*>(c);
    // The columns are read from the first row, so an empty list gives nothing to compare with.
    if (!list || !list->IsShown() || list->ListCount() == 0) continue;
    const auto* w = dynamic_cast<const QListWidget*>(backend.WidgetOf(*list));
    if (!w || !w->parentWidget() || w->count() == 0) continue;
    // QFontInfo tells of the font really in use, which may differ from the one asked for. Blanks
    // line up columns only in a fixed pitch.
    const QFontInfo face(w->font());
    if (!face.fixedPitch()) continue;
    const QString row = w->item(0)->text();
    std::vector<int> columns;
    for (int i = 0; i < row.size(); ++i) {
      if (row[i] == ' ') continue;
      // A single blank stays inside its column: "My PC  LAN" has columns at 0 and 7, not at 3.
      if (i == 0 || (i >= 2 && row[i - 1] == ' ' && row[i - 2] == ' ')) columns.push_back(i);
    }
    if (columns.size() < 2) continue;
    const QRect item = w->visualItemRect(w->item(0));
    // Brought into the coordinates of the list's parent, where the headings' geometry is given
    // too. The style's margin plus one pixel is the gap Qt leaves before an item's text.
    const int text_left = w->viewport()->mapTo(w->parentWidget(), item.topLeft()).x() +
                          w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QFontMetrics fm(w->font());
    std::vector<std::pair<int, const forms::Control*>> headings;
    for (const forms::Control* h : form.Controls()) {
      if (!dynamic_cast<const forms::Label*>(h) || !h->IsShown()) continue;
      const QWidget* hw = backend.WidgetOf(*h);
      if (!hw || hw->parentWidget() != w->parentWidget()) continue;
      const QRect at = hw->geometry();
      // The label's bottom may lie up to 12 pixels above the list's top edge, but not below it:
      // for a list at 120, from 108 to 120.
      if (at.bottom() > w->geometry().top() || at.bottom() < w->geometry().top() - 12) continue;
      if (at.left() < w->geometry().left() - 4 || at.left() > w->geometry().right()) continue;
      headings.push_back({at.left(), h});
    }
    // Sorted by left edge, so that the first heading meets the first column whatever order the
    // form holds them in. Headings or columns left over on either side are not compared.
    std::sort(headings.begin(), headings.end());
    for (size_t k = 0; k < headings.size() && k < columns.size(); ++k) {
      // With text starting at 11 and characters 6 pixels wide, column 20 starts at 131, and a
      // heading from 127 to 135 passes.
      const int column_left = text_left + fm.horizontalAdvance(row.left(columns[k]));
      if (std::abs(headings[k].first - column_left) > 4)
        faults.push_back("heading off its column: " + headings[k].second->Name() + " starts at " +
                         std::to_string(headings[k].first) + ", its column at " +
                         std::to_string(column_left) + " in " + list->Name());
    }
  }
}

}  // namespace

std::vector<std::string> CheckWindow(const forms::qt::QtBackend& backend, const forms::Form& form,
                                     const Texts& texts) {
  std::vector<std::string> faults;
  struct Shown {
    const forms::Control* control;
    QRect at;
  };
  // Positions can be compared only under the same parent. This also keeps a frame from being
  // reported as overlapping the controls inside it.
  std::map<const QWidget*, std::vector<Shown>> by_container;
  for (const forms::Control* c : form.Controls()) {
    // Controls that are hidden, or do not appear at run time, are left out of all the checks in
    // this pass.
    if (!c->AppearsAtRunTime() || !c->IsShown()) continue;
    const QWidget* w = backend.WidgetOf(*c);
    if (!w || !w->parentWidget()) continue;
    const QWidget* container = w->parentWidget();
    const QRect client(QPoint(0, 0), container->size());
    if (!client.contains(w->geometry()))
      faults.push_back("cut off: " + c->Name() + " lies outside " +
                       (c->Container() ? c->Container()->Name() : std::string("the window")));
    if (!ShowsNothing(*c)) by_container[container].push_back({c, w->geometry()});
    if (std::string fault = TextFault(*c, *w); !fault.empty())
      faults.push_back("text does not fit: " + c->Name() + ": " + fault);
    for (const std::string& fault : {FrameFault(backend, *c, *w), BackgroundFault(*c, *w),
                                     PictureFault(*c, *w), EnglishFault(*c, texts)})
      if (!fault.empty()) faults.push_back(fault);
  }
  HeadingFaults(backend, form, faults);
  // The map is ordered by widget address, so the order of overlap lines from different containers
  // is not fixed.
  for (const auto& [container, shown] : by_container) {
    for (size_t i = 0; i < shown.size(); ++i) {
      for (size_t j = i + 1; j < shown.size(); ++j) {
        // A pixel of rounding between neighbours is no overlap.
        const QRect a = shown[i].at.adjusted(0, 0, -1, -1);
        // Both rectangles lose their last column and row. A control over x 0 to 99 shrinks to 98,
        // so a neighbour starting at 99 passes and one starting at 98 is reported.
        const QRect b = shown[j].at.adjusted(0, 0, -1, -1);
        if (a.intersects(b))
          faults.push_back("overlap: " + shown[i].control->Name() + ", " +
                           shown[j].control->Name());
      }
    }
  }
  return faults;
}

}  // namespace tov::screens

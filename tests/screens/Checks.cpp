#include "tests/screens/Checks.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QWidget>
#include <climits>
#include <map>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/TabControl.h"
#include "platform/forms/UserControl.h"

namespace tov::screens {
namespace {

// The text as drawn: "&&" is an ampersand, a single "&" marks the key.
QString Drawn(const QString& caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// A control that shows nothing and so cannot hide another.
bool ShowsNothing(const forms::Control& control) {
  if (dynamic_cast<const forms::Line*>(&control)) return true;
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
  if (dynamic_cast<const QGroupBox*>(&w)) return advance + 16;
  (void)control;
  return advance;
}

std::string TextFault(const forms::Control& control, const QWidget& w) {
  QString text;
  bool wraps = false;
  if (const auto* l = dynamic_cast<const forms::Label*>(&control)) {
    text = QString::fromStdString(l->Drawn().caption);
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
    const QRect r = cm.boundingRect(QRect(0, 0, caption->width(), INT_MAX / 4),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Drawn(text));
    if (r.height() > w.height())
      return "its wrapped text needs " + std::to_string(r.height()) + " pixels of height, it has " +
             std::to_string(w.height());
    return {};
  }
  const QFontMetrics fm(w.font());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (wraps) {
    const QRect r = fm.boundingRect(QRect(0, 0, w.width(), INT_MAX / 4),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Drawn(text));
    if (r.height() > w.height())
      return "its text needs " + std::to_string(r.height()) + " pixels of height, it has " +
             std::to_string(w.height());
    if (r.width() > w.width()) return "a word of its text is wider than it";
    return {};
  }
  int widest = 0;
  int lines = 0;
  for (const QString& line : text.split('\n')) {
    widest = std::max(widest, NeededWidth(control, w, line));
    ++lines;
  }
  if (widest > w.width())
    return "its text needs " + std::to_string(widest) + " pixels, it has " +
           std::to_string(w.width());
  if (lines * fm.height() > w.height() + 2)
    return "its text needs " + std::to_string(lines * fm.height()) + " pixels of height, it has " +
           std::to_string(w.height());
  return {};
}

}  // namespace

std::vector<std::string> CheckWindow(const forms::qt::QtBackend& backend, const forms::Form& form) {
  std::vector<std::string> faults;
  struct Shown {
    const forms::Control* control;
    QRect at;
  };
  std::map<const QWidget*, std::vector<Shown>> by_container;
  for (const forms::Control* c : form.Controls()) {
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
  }
  for (const auto& [container, shown] : by_container) {
    for (size_t i = 0; i < shown.size(); ++i) {
      for (size_t j = i + 1; j < shown.size(); ++j) {
        // A pixel of rounding between neighbours is no overlap.
        const QRect a = shown[i].at.adjusted(0, 0, -1, -1);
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

/*
 * Shows the model's forms as Qt windows and hands the person's input back to the model. OnShow
 * makes a window, Build makes its widgets and Sync copies the model's state into them. Later
 * changes only mark the window dirty, and Pump, called through the machine's message loop, syncs
 * the dirty windows and runs Qt's events. Input takes the other way: a widget's callback reaches
 * PostInput, which posts a User* call and then marks the window dirty, so the widgets end up
 * showing what the model holds. MsgBox and FileOpen wait in a modal run of the same loop.
 */
#include "platform/forms/qt/QtBackend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/core/Error.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/CommonDialog.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/DriveDir.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/TabControl.h"
#include "platform/forms/UserControl.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"
#include "platform/os/System.h"

namespace tov::forms::qt {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A value with the top bit set names a system colour and is taken from the palette; one not listed
// here takes the caller's fallback role. Other values hold red in the lowest byte: 0xFF8000 gives
// red 0, green 128, blue 255.
QColor QtColor(Color c, QPalette::ColorRole fallback) {
  if (c & 0x80000000u) {
    switch (c) {
      case vbButtonFace:
        return QApplication::palette().color(QPalette::Button);
      case vbButtonText:
        return QApplication::palette().color(QPalette::ButtonText);
      case vbWindowBackground:
        return QApplication::palette().color(QPalette::Base);
      case vbWindowText:
        return QApplication::palette().color(QPalette::Text);
      default:
        return QApplication::palette().color(fallback);
    }
  }
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

// A label the person may click.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> clicked;

 protected:
  // Acts on the press of the left button, without waiting for the release.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && clicked) clicked();
  }
};

// A check box and an option button whose state only the model sets: the
// person's click is posted, and the widget follows the model afterwards.
template <typename B>
class ModelButton : public B {
 public:
  using B::B;
  std::function<void()> clicked;

  // A caption with room for more than one line wraps beside the indicator,
  // as the original's did; one line stays the button's own text.
  void SetCaption(const QString& caption, bool indicator_exclusive) {
    // Wraps only if two lines of text fit the height and the caption is wider than the room beside
    // the indicator. With a font 16 pixels high and an indent of 20, a 190 pixel caption on a
    // button of 200 by 40 wraps (40 >= 32 and 190 > 180); at a height of 30 it stays on one line.
    const QFontMetrics fm(this->font());
    const bool wraps = this->height() >= 2 * fm.height() &&
                       fm.horizontalAdvance(caption) > this->width() - Indent(indicator_exclusive);
    if (!wraps) {
      if (wrapped_) wrapped_->hide();
      if (this->text() != caption) this->setText(caption);
      return;
    }
    // The button's own text is emptied, or it would be painted as well as the label over it.
    if (!this->text().isEmpty()) this->setText(QString());
    if (!wrapped_) {
      wrapped_ = new QLabel(this);
      wrapped_->setObjectName(QStringLiteral("caption"));
      wrapped_->setWordWrap(true);
      wrapped_->setTextFormat(Qt::PlainText);
      // The label lies over the button, so clicks have to pass through it to reach the button.
      wrapped_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    wrapped_->setFont(this->font());
    wrapped_->setText(caption);
    const int indent = Indent(indicator_exclusive);
    wrapped_->setGeometry(indent, 0, std::max(1, this->width() - indent), this->height());
    wrapped_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    wrapped_->show();
  }

 protected:
  // Qt calls this on a click to move to the next state. The base is left uncalled, so the mark
  // changes only when SyncControl sets it from the model.
  void nextCheckState() override {
    if (clicked) clicked();
  }
  // The whole control takes the click, its caption too.
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

 private:
  // The width that the style gives the indicator and the gap after it; option buttons and check
  // boxes have metrics of their own.
  int Indent(bool exclusive) const {
    QStyle* style = this->style();
    return exclusive ? style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this) +
                           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this)
                     : style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
  }
  QLabel* wrapped_ = nullptr;
};

class LineWidget : public QWidget {
 public:
  using QWidget::QWidget;
  // In the widget's own coordinates: SyncControl shifts the ends by the widget's corner.
  QLine line;
  QColor color;
  int width = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(color, width));
    p.drawLine(line);
  }
};

// A tab control: its tab strip over a panel; what sits on its tabs counts
// its place from the control's corner, as in the model.
class TabBox : public QWidget {
 public:
  explicit TabBox(QWidget* parent) : QWidget(parent), bar(new QTabBar(this)), panel(this) {
    panel.setFrameShape(QFrame::StyledPanel);
    panel.lower();
    bar->setDrawBase(false);
    bar->setExpanding(false);
  }
  // The panel starts one pixel above the strip's lower edge, so that the two meet without a gap.
  // In a box 200 high with a strip of 24, the panel starts at 23 and is 177 high, ending at the
  // box's bottom.
  void Layout() {
    const int h = bar->sizeHint().height();
    bar->setGeometry(0, 0, width(), h);
    panel.setGeometry(0, h - 1, width(), height() - h + 1);
  }
  QTabBar* bar;
  // A member that also has a Qt parent: it is destroyed before the QWidget base and leaves the
  // list of children then, so the base doesn't delete it a second time. The bar is made with new
  // and is deleted by that base.
  QFrame panel;

 protected:
  void resizeEvent(QResizeEvent*) override { Layout(); }
};

// A frame as the person knows it: the caption at the top left over the
// border, which runs at half the caption's height. The controls inside keep
// their places from the frame's top left, so a design that leaves the
// caption's height free is never crossed by the border.
class FrameBox : public QWidget {
 public:
  explicit FrameBox(QWidget* parent) : QWidget(parent) {}
  QString title;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int top = FrameBorderTop(*this);
    const QColor dark = palette().color(QPalette::Mid);
    const QColor light = palette().color(QPalette::Light);
    // A dark rectangle and a light one shifted by a pixel give the border its engraved look.
    p.setPen(dark);
    p.drawRect(0, top, width() - 2, height() - top - 2);
    p.setPen(light);
    p.drawRect(1, top + 1, width() - 2, height() - top - 2);
    if (title.isEmpty()) return;
    const QRect caption = FrameCaptionRect(*this);
    // Clears the piece of border behind the caption, so this must come after the rectangles and
    // before the text.
    p.fillRect(caption, palette().color(QPalette::Window));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption.adjusted(2, 0, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, title);
  }
};

// A form's window: the close box, a move by the person, Enter and Esc.
class FormWindow : public QWidget {
 public:
  FormWindow() : QWidget(nullptr, Qt::Window) {}
  std::function<void()> close_box;
  std::function<void(QPoint)> moved;
  std::function<void(int key)> key;
  // Set by OnClose and Pump before they drop the window, so that closeEvent lets it close instead
  // of asking the model again.
  bool closing = false;
  // The place Sync last asked for; INT_MIN until the first one.
  QPoint placed{INT_MIN, INT_MIN};

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (closing) return e->accept();
    // The person's wish to close is only passed on. The window stays until the model closes the
    // form and OnClose takes it away.
    e->ignore();
    if (close_box) close_box();
  }
  void moveEvent(QMoveEvent* e) override {
    // Only a move that came from the window system is reported, and not one that ends where Sync
    // put the window, which would send the model its own position back.
    if (e->spontaneous() && placed.x() != INT_MIN && pos() != placed && moved) moved(pos());
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Sees the keys that the focused widget left unhandled, such as Enter in a single-line text
    // box.
    const int k = e->key();
    if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) && key) {
      key(k);
      return;
    }
    QWidget::keyPressEvent(e);
  }
};

// Watches a widget's keys, focus and clicks and hands them to the model.
class InputFilter : public QObject {
 public:
  explicit InputFilter(QObject* parent) : QObject(parent) {}
  std::function<void(const QString& typed)> typed;  // a text box's keys
  std::function<void()> enter;                      // Enter in a multi-line box
  std::function<void()> focused;
  std::function<bool(QMouseEvent*)> pressed;  // true: taken
  // Points to the backend's flag and must be set before the filter sees a focus event, which reads
  // through it.
  const bool* syncing = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    (void)watched;
    switch (e->type()) {
      case QEvent::FocusIn: {
        // Only focus that the person moved by mouse, Tab or shortcut is reported. Sync gives focus
        // with another reason and with the flag set, so the model doesn't hear its own choice as
        // input.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (focused && !*syncing &&
            (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
             reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason))
          focused();
        return false;
      }
      case QEvent::KeyPress: {
        // Without a typed callback the widget handles its keys itself; the text boxes are the ones
        // that have it.
        if (!typed) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const int key = k->key();
        // Left to Qt, so that Tab still moves the focus and Esc can reach the form's window.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) return false;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
          // A single-line box has no enter callback: its Enter travels on to FormWindow, which
          // reports it to the form.
          if (!enter) return false;
          enter();
          return true;
        }
        // Backspace is handed on as a "\b" character and a paste as the clipboard's whole text, so
        // the model gets both through the same call as plain typing.
        if (key == Qt::Key_Backspace) {
          typed(QStringLiteral("\b"));
        } else if (k->matches(QKeySequence::Paste)) {
          typed(QGuiApplication::clipboard()->text());
        } else if (!k->text().isEmpty() && k->text().at(0).isPrint()) {
          typed(k->text());
        }
        return true;  // the box changes only through the model
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // Returning true keeps the event from the widget, so a list or tab strip doesn't change
        // its own selection before the model has decided.
        return pressed && pressed(static_cast<QMouseEvent*>(e));
      case QEvent::Drop:
      case QEvent::InputMethod:
        // A drop or an input method would change a text box without the model, so both are held
        // back wherever typing is handed over.
        return typed != nullptr;
      default:
        return false;
    }
  }
};

std::string QtFilter(const std::string& filter) {
  // "Text files|*.txt|All files|*.*" -> "Text files (*.txt);;All files (*.*)"
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs one step past the last character, so that the part after the final bar is stored too.
  for (size_t i = 0; i <= filter.size(); ++i) {
    if (i == filter.size() || filter[i] == '|') {
      parts.push_back(filter.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
  // Takes the parts in pairs; a description left without a pattern at the end is dropped. Several
  // patterns are parted by blanks for Qt: "*.txt;*.csv" becomes "*.txt *.csv".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

}  // namespace

// Chooses one of three families by the lower-cased name. Fixed-width names are tested first, so
// "DejaVu Sans Mono" gives Liberation Mono. "serif" counts only at the start of a name: "MS Sans
// Serif" has it further on and gives Liberation Sans.
std::string MappedFamily(const std::string& name) {
  std::string n;
  for (const char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n.find("courier") != std::string::npos || n.find("mono") != std::string::npos ||
      n == "fixedsys" || n == "lucida console")
    return "Liberation Mono";
  if (n.find("times") != std::string::npos || n.find("serif") == 0) return "Liberation Serif";
  return "Liberation Sans";
}

QFont QtFont(const Font& font) {
  QFont f(Q(MappedFamily(font.name)));
  // A size of zero or less becomes 8.25 points, since Qt takes only sizes above zero.
  f.setPointSizeF(font.size > 0 ? font.size : 8.25);
  f.setBold(font.bold);
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  f.setStyleStrategy(QFont::PreferMatch);
  return f;
}

// Ties Qt to the machine's message loop. On X11 it offers the connection's descriptor for polling,
// so input can wake the loop; on other platforms fd_ stays -1 and nothing is added. While a window
// exists it also asks for a wait of 20 milliseconds at most, and both callbacks run Pump.
class QtBackend::Pumping : public os::IoSource {
 public:
  Pumping(os::MessageLoop& loop, QtBackend& backend) : IoSource(loop), backend_(backend) {
#if QT_CONFIG(xcb)
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    if (x11 && x11->connection()) fd_ = xcb_get_file_descriptor(x11->connection());
#endif
  }
  void Complete() override { backend_.Pump(); }
  void Finish() override { backend_.Pump(); }
  void AddPollFds(std::vector<pollfd>& fds) const override {
    if (fd_ >= 0) fds.push_back({fd_, POLLIN, 0});
  }
  // One frame while a window shows.
  int PollTimeoutMs() const override { return backend_.AnyWindow() ? 20 : -1; }

 private:
  QtBackend& backend_;
  int fd_ = -1;
};

struct QtBackend::Window {
  FormRef form;
  // The form's address, only compared and never followed, so it may outlive the form.
  const Form* key = nullptr;
  std::unique_ptr<FormWindow> widget;
  // An entry is null for a control that doesn't appear at run time, so a lookup has to test the
  // pointer as well as the entry.
  std::map<const Control*, QWidget*> widgets;  // owned by their Qt parents
  bool dirty = true;
  // What was last applied to the window, kept so that Sync touches the window flag only on a
  // change.
  bool topmost = false;
};

// The space of the caption, in the frame's coordinates; empty for a frame without a title or a
// widget that isn't a FrameBox. paintEvent draws by it. The width is the text plus 4 pixels, cut
// so that 6 stay free at each side: a 40 pixel text takes 44 in a frame of 200, but 38 in a frame
// of 50.
QRect FrameCaptionRect(const QWidget& frame) {
  const auto* box = dynamic_cast<const FrameBox*>(&frame);
  if (!box || box->title.isEmpty()) return {};
  const QFontMetrics fm(frame.font());
  QString drawn;
  for (qsizetype i = 0; i < box->title.size(); ++i) {
    // Measures what is drawn: "&File" counts as "File" and "A && B" as "A & B". An ampersand at
    // the very end is kept.
    if (box->title[i] == '&' && i + 1 < box->title.size()) ++i;
    drawn += box->title[i];
  }
  const int width = std::min(fm.horizontalAdvance(drawn) + 4, std::max(0, frame.width() - 12));
  return {6, 0, width, fm.height()};
}

// Half the caption's height, rounded down: a font 17 pixels high puts the border at 8. Without a
// title the border runs along the top edge.
int FrameBorderTop(const QWidget& frame) {
  const auto* box = dynamic_cast<const FrameBox*>(&frame);
  if (!box || box->title.isEmpty()) return 0;
  return QFontMetrics(frame.font()).height() / 2;
}

QtBackend::QtBackend(Ui& ui) : ui_(ui) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi_ = screen->logicalDotsPerInch() > 0 ? screen->logicalDotsPerInch() : 96;
    Screen& s = ui_.screen();
    // There are 1440 twips to an inch, so 96 dots per inch give 15 twips a pixel, and a screen
    // 1920 pixels wide is 28800 twips.
    const auto tpp = static_cast<int32_t>(std::lround(1440 / dpi_));
    s.TwipsPerPixelX = s.TwipsPerPixelY = tpp;
    s.Width = screen->geometry().width() * tpp;
    s.Height = screen->geometry().height() * tpp;
  }
  pumping_ = std::make_unique<Pumping>(ui_.machine().loop(), *this);
  ui_.UseBackend(this);
}

QtBackend::~QtBackend() {
  // Another backend may have taken this one's place and must then stay. The flag cleared below is
  // shared with the calls already posted, which test it and return before they use this object.
  if (&ui_.backend() == this) ui_.UseBackend(nullptr);
  *alive_ = false;
  windows_.clear();
}

// At 96 dots per inch 120 twips are 8 pixels. Rounding to the nearest pixel means that a way there
// and back may not return the same number: 100 twips give 7 pixels, and Twips makes 105 of them.
int QtBackend::Px(int32_t twips) const {
  return static_cast<int>(std::lround(twips * dpi_ / 1440.0));
}

int32_t QtBackend::Twips(int px) const {
  return static_cast<int32_t>(std::lround(px * 1440.0 / dpi_));
}

// Compares the reference as well as the address: a new form may be made where an old one lay, and
// the old form's window must not be taken for its own.
QtBackend::Window* QtBackend::Find(const Form& form) const {
  for (const auto& w : windows_) {
    if (w->key == &form && w->form.get() == &form) return w.get();
  }
  return nullptr;
}

QWidget* QtBackend::WindowOf(const Form& form) const {
  const Window* w = Find(form);
  return w ? w->widget.get() : nullptr;
}

// Null if the form has no window, and also for a control that got no widget.
QWidget* QtBackend::WidgetOf(const Control& control) const {
  const Window* w = Find(control.Parent());
  if (!w) return nullptr;
  const auto it = w->widgets.find(&control);
  return it == w->widgets.end() ? nullptr : it->second;
}

// The way for input from a form's widgets to the model. Nothing is called at once: the call is
// posted, so the model's code runs from the message loop and not inside a Qt event handler, whose
// widget it might destroy.
void QtBackend::PostInput(const FormRef& ref, std::function<void(Form&)> call) {
  const Form* form = ref.get();
  if (!form) return;
  ui_.Post([this, alive = alive_, ref, showing = form->Showing(), call = std::move(call)] {
    Form* f = ref.get();
    // By now the backend or the form may be gone, or the form hidden. The number kept at posting
    // also differs if the form was shown anew, so a click on the earlier showing doesn't act on
    // the later one.
    if (!*alive || !f || !f->IsShown() || f->Showing() != showing) return;
    // The call may unload or release the form, so the reference is asked again before the window
    // is marked.
    call(*f);
    // The model may have refused: the window shows what it holds now.
    if (Form* after = ref.get(); after && after->IsShown()) Dirty(*after);
  });
}

void QtBackend::Dirty(Form& form) {
  if (Window* w = Find(form)) w->dirty = true;
}

void QtBackend::OnChanged(Form& form) { Dirty(form); }

void QtBackend::OnShow(Form& form, bool modal) {
  // A form that already has a window keeps it and is only drawn again at the next pump.
  if (Window* old = Find(form)) {
    old->dirty = true;
    return;
  }
  auto window = std::make_unique<Window>();
  window->form = form.Ref();
  window->key = &form;
  window->widget = std::make_unique<FormWindow>();
  FormWindow& w = *window->widget;
  w.setObjectName(Q(form.Name()));
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint;
  // With the customised hints above, the close button appears only if it is asked for here.
  if (form.ControlBox()) flags |= Qt::WindowCloseButtonHint;
  w.setWindowFlags(flags);
  if (modal) w.setWindowModality(Qt::ApplicationModal);
  const bool activate = ui_.ActiveForm() == &form;
  if (!activate) w.setAttribute(Qt::WA_ShowWithoutActivating);
  // The callbacks hold this reference and not the form itself, so one that fires late doesn't keep
  // a plain pointer to a form that has gone.
  const FormRef ref = form.Ref();
  w.close_box = [this, ref] { PostInput(ref, [](Form& f) { f.UserCloseBox(); }); };
  w.moved = [this, ref](QPoint at) {
    const int32_t left = Twips(at.x());
    const int32_t top = Twips(at.y());
    PostInput(ref, [left, top](Form& f) { f.UserMove(left, top); });
  };
  w.key = [this, ref](int key) {
    if (key == Qt::Key_Escape) {
      PostInput(ref, [](Form& f) { f.UserPressEscape(); });
    } else {
      PostInput(ref, [](Form& f) { f.UserPressEnter(); });
    }
  };
  // The Window lies on the heap, so this reference still holds after its pointer moves into the
  // list, and when the list grows.
  Window& made = *window;
  windows_.push_back(std::move(window));
  Build(made);
  // Done before the window is shown, so it first appears with the model's texts, size and place.
  Sync(made);
  const int16_t state = form.ShownWindowState();
  if (state == vbMinimized) {
    w.showMinimized();
  } else if (state == vbMaximized) {
    w.showMaximized();
  } else {
    w.show();
  }
  if (activate) {
    w.raise();
    w.activateWindow();
  } else if (const Form* active = ui_.ActiveForm()) {
    // Some window systems activate whatever appears: the active one stays.
    if (Window* other = Find(*active)) other->widget->activateWindow();
  }
}

// Searches by address alone, so the window is found even if the form's reference no longer
// resolves. A form without a window is left alone.
void QtBackend::OnClose(Form& form, Closing how) {
  (void)how;
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const auto& w) { return w->key == &form; });
  if (it == windows_.end()) return;
  // Taken out of the list before it is hidden, so events that the hiding causes find no window for
  // this form. The widgets are destroyed when the function returns.
  std::unique_ptr<Window> gone = std::move(*it);
  windows_.erase(it);
  gone->widget->closing = true;
  gone->widget->hide();
}

// Makes the containers first, from the outermost inwards, whatever order the form lists its
// controls in. For an option in a frame on a tab control it makes the tab control, then the frame,
// and returns the frame. A container without a widget leaves its controls to the form's window.
QWidget* QtBackend::ParentFor(Window& window, const Control& control) {
  Control* container = control.Container();
  if (!container) return window.widget.get();
  if (!window.widgets.count(container))
    MakeWidget(window, *container, ParentFor(window, *container));
  QWidget* parent = window.widgets[container];
  return parent ? parent : window.widget.get();
}

void QtBackend::Build(Window& window) {
  Form* form = window.form.get();
  for (Control* c : form->Controls()) {
    // ParentFor may have made this one already, as the container of an earlier control.
    if (window.widgets.count(c)) continue;
    MakeWidget(window, *c, ParentFor(window, *c));
  }
}

// Chooses the widget for a kind of control and connects its input; its looks and values come later
// from SyncControl. That method casts to the classes chosen here without a check, so a kind given
// another widget class here must be changed there as well.
QWidget* QtBackend::MakeWidget(Window& window, Control& control, QWidget* parent) {
  if (window.widgets.count(&control)) return window.widgets[&control];
  const FormRef form = control.Parent().Ref();
  // The callbacks keep name and index and look the control up when the call runs, so a control
  // removed in the meantime is skipped.
  const std::string name = control.Name();
  const int16_t index = control.Index();
  // The User* call on this control, posted.
  const auto on = [this, form, name, index](std::function<void(Control&)> call) {
    PostInput(form, [name, index, call = std::move(call)](Form& f) {
      if (Control* c = f.FindControl(name, index)) call(*c);
    });
  };
  // Belongs to the parent widget, which deletes it; only a control without a widget has it deleted
  // below.
  auto* filter = new InputFilter(parent);
  filter->syncing = &syncing_;
  filter->focused = [on] { on([](Control& c) { c.UserFocus(); }); };

  QWidget* widget = nullptr;
  if (!control.AppearsAtRunTime()) {
    widget = nullptr;
  } else if (auto* label = dynamic_cast<Label*>(&control)) {
    auto* w = new ClickLabel(parent);
    w->clicked = [on] { on([](Control& c) { c.UserClick(); }); };
    w->setFocusPolicy(Qt::NoFocus);
    w->setTextFormat(Qt::PlainText);
    (void)label;
    widget = w;
  } else if (auto* box = dynamic_cast<TextBox*>(&control)) {
    QWidget* w = nullptr;
    if (box->Drawn().multi_line) {
      auto* edit = new QPlainTextEdit(parent);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      edit->setContextMenuPolicy(Qt::NoContextMenu);
      edit->setAcceptDrops(false);
      // In a scroll area the viewport gets the mouse and drop events. Keys and focus come to the
      // edit itself, which is given the same filter at the end.
      edit->viewport()->installEventFilter(filter);
      filter->enter = [this, form] { PostInput(form, [](Form& f) { f.UserPressEnter(); }); };
      w = edit;
    } else {
      auto* edit = new QLineEdit(parent);
      edit->setContextMenuPolicy(Qt::NoContextMenu);
      edit->setAcceptDrops(false);
      w = edit;
    }
    filter->typed = [on](const QString& text) {
      const std::string typed = text.toStdString();
      on([typed](Control& c) {
        if (auto* t = dynamic_cast<TextBox*>(&c)) t->UserType(typed);
      });
    };
    widget = w;
  } else if (dynamic_cast<CheckBox*>(&control)) {
    auto* w = new ModelButton<QCheckBox>(parent);
    // Needed for the grayed value. A click still doesn't walk through three states, since
    // ModelButton leaves the state to the model.
    w->setTristate(true);
    w->clicked = [on] { on([](Control& c) { c.UserClick(); }); };
    widget = w;
  } else if (dynamic_cast<OptionButton*>(&control)) {
    auto* w = new ModelButton<QRadioButton>(parent);
    // Qt would otherwise clear the other option buttons of the same parent by itself; which ones
    // form a group is the model's matter.
    w->setAutoExclusive(false);
    w->clicked = [on] { on([](Control& c) { c.UserClick(); }); };
    widget = w;
  } else if (dynamic_cast<CommandButton*>(&control)) {
    auto* w = new QPushButton(parent);
    // Qt could otherwise make a focused button the default one; the default is set from the design
    // in SyncControl.
    w->setAutoDefault(false);
    QObject::connect(w, &QPushButton::clicked, w, [on] { on([](Control& c) { c.UserClick(); }); });
    widget = w;
  } else if (auto* list = dynamic_cast<ListBox*>(&control)) {
    auto* w = new QListWidget(parent);
    w->setSelectionMode(list->Multiple() ? QAbstractItemView::MultiSelection
                                         : QAbstractItemView::SingleSelection);
    const bool ticks = list->Drawn().style == vbListBoxCheckbox;
    filter->pressed = [w, on, ticks](QMouseEvent* e) {
      QListWidgetItem* item = w->itemAt(e->position().toPoint());
      // A click under the last row is taken without any effect, so the list doesn't drop its
      // selection.
      if (!item) return true;
      const int row = w->row(item);
      const QRect rect = w->visualItemRect(item);
      // The tick box is taken as a square of the row's height plus 2 pixels: in a row 18 high that
      // starts at 0, a click at 19 ticks and one at 20 selects.
      const bool on_tick = ticks && e->position().x() < rect.left() + rect.height() + 2;
      on([row, on_tick](Control& c) {
        auto* l = dynamic_cast<ListBox*>(&c);
        if (!l) return;
        if (on_tick) {
          l->UserTick(row);
        } else {
          l->UserSelect(row);
        }
      });
      return true;
    };
    w->viewport()->installEventFilter(filter);
    // Arrows choose the row above or below through the model.
    filter->typed = nullptr;
    widget = w;
  } else if (dynamic_cast<ComboBox*>(&control)) {
    auto* w = new QComboBox(parent);
    w->setEditable(false);
    // The person's pick is posted; the box shows the model's row again at
    // the next pump, whether the model took the pick or not.
    QObject::connect(w, &QComboBox::activated, w, [on](int row) {
      on([row](Control& c) {
        if (auto* cmb = dynamic_cast<ComboBox*>(&c)) cmb->UserChoose(row);
      });
    });
    widget = w;
  } else if (dynamic_cast<Frame*>(&control)) {
    auto* w = new FrameBox(parent);
    w->setFocusPolicy(Qt::NoFocus);
    widget = w;
  } else if (auto* tabs = dynamic_cast<TabControl*>(&control)) {
    auto* w = new TabBox(parent);
    for (const std::string& caption : tabs->Drawn().captions) w->bar->addTab(Q(caption));
    filter->pressed = [w, on](QMouseEvent* e) {
      // Gives -1 beside the tabs; such a click is taken too, but nothing is posted.
      const int tab = w->bar->tabAt(e->position().toPoint());
      if (tab >= 0)
        on([tab](Control& c) {
          if (auto* t = dynamic_cast<TabControl*>(&c)) t->UserTab(static_cast<int16_t>(tab));
        });
      return true;
    };
    w->bar->installEventFilter(filter);
    w->bar->setFocusPolicy(Qt::NoFocus);
    widget = w;
  } else if (dynamic_cast<PictureBox*>(&control) || dynamic_cast<Image*>(&control)) {
    auto* w = new ClickLabel(parent);
    w->clicked = [on] { on([](Control& c) { c.UserClick(); }); };
    w->setFocusPolicy(Qt::NoFocus);
    w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget = w;
  } else if (dynamic_cast<Line*>(&control)) {
    auto* w = new LineWidget(parent);
    // The widget covers the whole rectangle around the line, and clicks in it belong to what lies
    // beneath.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget = w;
  } else if (dynamic_cast<ProgressBar*>(&control)) {
    auto* w = new QProgressBar(parent);
    w->setTextVisible(false);
    // SyncControl scales the control's own range to these thousand steps.
    w->setRange(0, 1000);
    widget = w;
  } else if (dynamic_cast<UserControl*>(&control)) {
    widget = new QWidget(parent);
  } else if (dynamic_cast<DirListBox*>(&control)) {
    auto* w = new QListWidget(parent);
    w->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows are the open folder's parents from the root, the folder and
    // its sub-folders: a click highlights one, a double click opens it.
    filter->pressed = [w, on](QMouseEvent* e) {
      QListWidgetItem* item = w->itemAt(e->position().toPoint());
      if (!item) return true;
      const int row = w->row(item);
      // Qt sends a plain press before the double click, so a double click highlights the row first
      // and then opens it.
      const bool open = e->type() == QEvent::MouseButtonDblClick;
      on([row, open](Control& c) {
        auto* dirs = dynamic_cast<DirListBox*>(&c);
        if (!dirs) return;
        // The model counts from the first sub-folder. With 3 rows from Parents, rows 0 to 2 become
        // -3 to -1 and row 3 becomes 0.
        const int32_t entry = row - static_cast<int32_t>(dirs->Parents().size());
        if (open)
          dirs->UserOpen(entry);
        else
          dirs->UserHighlight(entry);
      });
      return true;
    };
    w->viewport()->installEventFilter(filter);
    widget = w;
  } else {
    // A kind drawn only as what it shows (a drive list).
    auto* w = new QLabel(parent);
    w->setFrameShape(QFrame::StyledPanel);
    w->setTextFormat(Qt::PlainText);
    widget = w;
  }
  if (widget) {
    widget->setObjectName(Q(name));
    widget->installEventFilter(filter);
  } else {
    delete filter;
  }
  // A null is stored too, so that Build and ParentFor see the control as done.
  window.widgets[&control] = widget;
  return widget;
}

// Copies the whole state of a form into its window. Most values are compared first and written
// only if they differ, which spares repaints and keeps the caret and the scroll position where the
// person left them.
void QtBackend::Sync(Window& window) {
  Form* form = window.form.get();
  if (!form || !form->IsShown()) return;
  // Cleared before the copying, so a change that comes up during it marks the window again for the
  // next pump.
  window.dirty = false;
  form->Looked();
  // Holds syncing_ for as long as this method runs and clears it on any way out, an exception too;
  // a flag left set would make InputFilter ignore the person's focus changes.
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(syncing_);

  FormWindow& w = *window.widget;
  if (w.windowTitle() != Q(form->ShownCaption())) w.setWindowTitle(Q(form->ShownCaption()));
  const Rect& at = form->Bounds();
  // The form's size includes its border and title, while Qt's is that of the inside alone. At
  // least one pixel is kept for a form smaller than its frame.
  const QSize client(std::max(1, Px(at.width - kFrameWidthTwips)),
                     std::max(1, Px(at.height - kFrameHeightTwips)));
  // A fixed size also keeps the person from resizing the window.
  if (w.size() != client || w.minimumSize() != client) w.setFixedSize(client);
  const QPoint place(Px(at.left), Px(at.top));
  // Compared with the last place asked for, not with where the window is. A window the person has
  // just dragged is therefore not pulled back by a sync that runs before the posted move reaches
  // the model.
  if (w.placed != place) {
    w.placed = place;
    w.move(place);
  }
  if (form->IsTopmost() != window.topmost) {
    window.topmost = form->IsTopmost();
    // Changing a window flag makes Qt hide the window, so one that was visible has to be shown
    // again.
    const bool shown = w.isVisible();
    w.setWindowFlag(Qt::WindowStaysOnTopHint, window.topmost);
    if (shown) w.show();
  }
  if (form->ShownMousePointer() == vbHourglass) {
    w.setCursor(Qt::WaitCursor);
  } else {
    w.unsetCursor();
  }
  // Before the window is visible its state is left to OnShow, which picks the matching way to show
  // it.
  if (w.isVisible()) {
    const int16_t state = form->ShownWindowState();
    if (state == vbMinimized && !w.isMinimized()) w.showMinimized();
    if (state == vbNormal && (w.isMinimized() || w.isMaximized())) w.showNormal();
  }

  for (Control* c : form->Controls()) {
    const auto it = window.widgets.find(c);
    if (it == window.widgets.end()) continue;
    if (it->second) SyncControl(window, *c, *it->second);
  }
  if (Control* focus = form->ActiveControl()) {
    const auto it = window.widgets.find(focus);
    // Focus is set only in the active window and only if it is elsewhere, and with a reason that
    // InputFilter doesn't report.
    if (it != window.widgets.end() && it->second && w.isActiveWindow() && !it->second->hasFocus())
      it->second->setFocus(Qt::OtherFocusReason);
  }
}

void QtBackend::SyncControl(Window& window, Control& control, QWidget& widget) {
  (void)window;
  const Rect& b = control.Bounds();
  // The place counts from the container's corner, as the widget's does from its parent. The Line
  // branch replaces this rectangle; the other kinds get it at the end.
  QRect geometry(Px(b.left), Px(b.top), Px(b.width), Px(b.height));
  const bool shown = control.IsShown();
  widget.setEnabled(control.EnabledWithContainers());
  const QString tip = Q(control.ToolTipText());
  if (widget.toolTip() != tip) widget.setToolTip(tip);

  if (auto* label = dynamic_cast<Label*>(&control)) {
    const LabelDesign& d = label->Drawn();
    auto& w = static_cast<QLabel&>(widget);
    if (w.text() != Q(d.caption)) w.setText(Q(d.caption));
    // Only a label that sizes itself and isn't set to wrap stays on one line.
    w.setWordWrap(!(d.auto_size && !d.word_wrap));
    const Qt::Alignment h = d.alignment == vbRightJustify ? Qt::AlignRight
                            : d.alignment == vbCenter     ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
    w.setAlignment(h | Qt::AlignTop);
    w.setFont(QtFont(d.font));
    QPalette p = w.palette();
    p.setColor(QPalette::WindowText, QtColor(d.fore_color, QPalette::WindowText));
    p.setColor(QPalette::Window, QtColor(d.back_color, QPalette::Window));
    w.setPalette(p);
    // A label in the button face colour is left unfilled, so what lies behind it shows through.
    w.setAutoFillBackground(d.back_color != vbButtonFace);
  } else if (auto* box = dynamic_cast<TextBox*>(&control)) {
    const TextBoxDesign& d = box->Drawn();
    const QString text = Q(d.text);
    if (auto* edit = dynamic_cast<QLineEdit*>(&widget)) {
      edit->setEchoMode(d.password_char.empty() ? QLineEdit::Normal : QLineEdit::Password);
      // Setting the text moves the caret and drops the selection, so it is done only on a real
      // change, and the caret then goes to the end.
      if (edit->text() != text) {
        edit->setText(text);
        edit->end(false);
      }
      edit->setReadOnly(d.locked);
    } else if (auto* plain = dynamic_cast<QPlainTextEdit*>(&widget)) {
      QString shown = text;
      // Qt's editor gives its lines back with a bare "\n". Without this the comparison would fail
      // at each sync for a text of several lines, and the caret would jump.
      shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      if (plain->toPlainText() != shown) {
        plain->setPlainText(shown);
        plain->moveCursor(QTextCursor::End);
      }
      plain->setReadOnly(d.locked);
    }
    widget.setFont(QtFont(d.font));
  } else if (auto* check = dynamic_cast<CheckBox*>(&control)) {
    const CheckBoxDesign& d = check->Drawn();
    auto& w = static_cast<ModelButton<QCheckBox>&>(widget);
    w.setFont(QtFont(d.font));
    // Must come before SetCaption, which measures the button's width and height to decide on
    // wrapping.
    if (widget.geometry() != geometry) widget.setGeometry(geometry);
    w.SetCaption(Q(d.caption), false);
    w.setCheckState(d.value == vbChecked  ? Qt::Checked
                    : d.value == vbGrayed ? Qt::PartiallyChecked
                                          : Qt::Unchecked);
  } else if (auto* option = dynamic_cast<OptionButton*>(&control)) {
    const OptionButtonDesign& d = option->Drawn();
    auto& w = static_cast<ModelButton<QRadioButton>&>(widget);
    w.setFont(QtFont(d.font));
    // Placed before its caption for the same reason as the check box.
    if (widget.geometry() != geometry) widget.setGeometry(geometry);
    w.SetCaption(Q(d.caption), true);
    w.setChecked(d.value);
  } else if (auto* button = dynamic_cast<CommandButton*>(&control)) {
    const CommandButtonDesign& d = button->Drawn();
    auto& w = static_cast<QPushButton&>(widget);
    if (w.text() != Q(d.caption)) w.setText(Q(d.caption));
    w.setDefault(d.default_button);
    w.setFont(QtFont(d.font));
  } else if (auto* list = dynamic_cast<ListBox*>(&control)) {
    const ListBoxDesign& d = list->Drawn();
    auto& w = static_cast<QListWidget&>(widget);
    const bool ticks = d.style == vbListBoxCheckbox;
    while (w.count() > static_cast<int>(d.rows.size())) delete w.takeItem(w.count() - 1);
    for (size_t i = 0; i < d.rows.size(); ++i) {
      const int row = static_cast<int>(i);
      // Rows are reused and only missing ones added, so the list keeps its scroll position when a
      // text changes.
      if (row >= w.count()) w.addItem(QString());
      QListWidgetItem* item = w.item(row);
      if (item->text() != Q(d.rows[i])) item->setText(Q(d.rows[i]));
      // With multiple selection each row has its own flag, and a row beyond the end of the flags
      // counts as not selected. Otherwise the list index alone decides.
      const bool selected =
          list->Multiple() ? i < d.selected.size() && d.selected[i] : d.list_index == row;
      if (ticks && list->IsHeading(row)) {
        // A group heading has no tick box.
        item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate));
        // An empty value, rather than Unchecked, is what makes Qt draw no box.
        item->setData(Qt::CheckStateRole, QVariant());
        item->setSelected(d.list_index == row);
      } else if (ticks) {
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsUserTristate);
        // In the tick style two things show apart: the tick tells whether the row is selected, the
        // highlight which row is the current one.
        item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
        item->setSelected(d.list_index == row);
      } else {
        item->setSelected(selected);
      }
    }
    if (d.list_index >= 0 && d.list_index < w.count()) w.scrollToItem(w.item(d.list_index));
    w.setFont(QtFont(d.font));
  } else if (auto* combo = dynamic_cast<ComboBox*>(&control)) {
    const ComboBoxDesign& d = combo->Drawn();
    auto& w = static_cast<QComboBox&>(widget);
    w.setFont(QtFont(d.font));
    while (w.count() > static_cast<int>(d.rows.size())) w.removeItem(w.count() - 1);
    for (size_t i = 0; i < d.rows.size(); ++i) {
      const int row = static_cast<int>(i);
      if (row >= w.count()) w.addItem(QString());
      if (w.itemText(row) != Q(d.rows[i])) w.setItemText(row, Q(d.rows[i]));
    }
    // An index past the rows becomes -1, which shows the box with nothing chosen.
    const int picked = d.list_index < w.count() ? d.list_index : -1;
    if (w.currentIndex() != picked) w.setCurrentIndex(picked);
  } else if (auto* frame = dynamic_cast<Frame*>(&control)) {
    const FrameDesign& d = frame->Drawn();
    auto& w = static_cast<FrameBox&>(widget);
    if (w.title != Q(d.caption)) {
      w.title = Q(d.caption);
      w.update();
    }
    w.setFont(QtFont(d.font));
  } else if (auto* tabs = dynamic_cast<TabControl*>(&control)) {
    const TabControlDesign& d = tabs->Drawn();
    auto& w = static_cast<TabBox&>(widget);
    w.bar->setFont(QtFont(d.font));
    while (w.bar->count() > static_cast<int>(d.captions.size()))
      w.bar->removeTab(w.bar->count() - 1);
    for (size_t i = 0; i < d.captions.size(); ++i) {
      const int t = static_cast<int>(i);
      if (t >= w.bar->count()) w.bar->addTab(QString());
      if (w.bar->tabText(t) != Q(d.captions[i])) w.bar->setTabText(t, Q(d.captions[i]));
      // A tab without an entry in these lists counts as visible and enabled: with 3 captions and 2
      // flags the third tab shows.
      w.bar->setTabVisible(t, i >= d.tab_visible.size() || d.tab_visible[i]);
      w.bar->setTabEnabled(t, i >= d.tab_enabled.size() || d.tab_enabled[i]);
    }
    if (w.bar->currentIndex() != d.tab) w.bar->setCurrentIndex(d.tab);
    // A new font or caption may change the height of the strip without any resize event, so the
    // panel is laid out again here.
    w.Layout();
  } else if (auto* picture = dynamic_cast<PictureBox*>(&control)) {
    const PictureBoxDesign& d = picture->Drawn();
    auto& w = static_cast<QLabel&>(widget);
    const std::filesystem::path file =
        ui_.machine().system().ProgramFolder() / "images" / d.picture;
    // An empty picture name clears the picture; other names are looked up in the images folder of
    // the program.
    w.setPixmap(d.picture.empty() ? QPixmap() : QPixmap(Q(file.string())));
    w.setFrameShape(d.border ? QFrame::Box : QFrame::NoFrame);
    QPalette p = w.palette();
    p.setColor(QPalette::Window, QtColor(d.back_color, QPalette::Window));
    w.setPalette(p);
    w.setAutoFillBackground(true);
  } else if (auto* image = dynamic_cast<Image*>(&control)) {
    const ImageDesign& d = image->Drawn();
    auto& w = static_cast<QLabel&>(widget);
    const std::filesystem::path file =
        ui_.machine().system().ProgramFolder() / "images" / d.picture;
    w.setPixmap(d.picture.empty() ? QPixmap() : QPixmap(Q(file.string())));
    // Stretched to the control's size if the design says so, otherwise drawn in the picture's own
    // size.
    w.setScaledContents(d.stretch);
  } else if (auto* line = dynamic_cast<Line*>(&control)) {
    const LineDesign& d = line->Drawn();
    auto& w = static_cast<LineWidget&>(widget);
    const int pen = std::max<int>(1, d.border_width);
    const int x1 = Px(d.x1), y1 = Px(d.y1), x2 = Px(d.x2), y2 = Px(d.y2);
    // The widget becomes the smallest rectangle around both ends, with room for the pen, whichever
    // way the line runs. From (10, 40) to (50, 20) with a pen of 1 its corner is (10, 20), and the
    // line inside it runs from (0, 20) to (40, 0).
    geometry = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                     QPoint(std::max(x1, x2) + pen, std::max(y1, y2) + pen));
    w.line =
        QLine(x1 - geometry.left(), y1 - geometry.top(), x2 - geometry.left(), y2 - geometry.top());
    w.width = pen;
    w.color = QtColor(d.border_color, QPalette::WindowText);
    w.update();
  } else if (auto* bar = dynamic_cast<ProgressBar*>(&control)) {
    const ProgressBarDesign& d = bar->Drawn();
    auto& w = static_cast<QProgressBar&>(widget);
    const double span = d.max - d.min;
    // With a range of 0 to 50, a value of 20 gives 400 of the 1000 steps. An empty or reversed
    // range shows 0, which also avoids a division by zero.
    w.setValue(span > 0 ? static_cast<int>(std::lround((d.value - d.min) / span * 1000)) : 0);
  } else if (auto* dirs = dynamic_cast<DirListBox*>(&control)) {
    auto& w = static_cast<QListWidget&>(widget);
    // Each folder indented under the one above it, by its own name.
    QStringList rows;
    std::vector<std::string> parents;
    try {
      parents = dirs->Parents();
      const auto name = [](const std::string& path, size_t depth) {
        // The search starts before the last character, so a backslash at the end of the path isn't
        // taken for the one before the name: "C:\DATA" and "C:\DATA\" are both cut after "C:\".
        // The topmost row keeps its whole path.
        const size_t cut = path.find_last_of('\\', path.size() > 1 ? path.size() - 2 : 0);
        const std::string own =
            depth == 0 || cut == std::string::npos ? path : path.substr(cut + 1);
        // Two blanks for each level: a folder at depth 2 is set in by 4.
        return QString(static_cast<int>(depth) * 2, ' ') + Q(own);
      };
      // Parents gives the nearest folder first and the rows start at the root, so it is read
      // backwards. The sub-folders follow, all one level deeper than the last of these.
      for (size_t i = 0; i < parents.size(); ++i) rows << name(parents[parents.size() - 1 - i], i);
      for (int32_t i = 0; i < dirs->ListCount(); ++i) rows << name(dirs->List(i), parents.size());
    } catch (const Error&) {
      // A folder gone from under the list shows what is left.
    }
    // The rows are replaced only if one differs, since clearing the list also loses its scroll
    // position.
    bool same = w.count() == rows.size();
    for (int i = 0; same && i < rows.size(); ++i) same = w.item(i)->text() == rows[i];
    if (!same) {
      w.clear();
      w.addItems(rows);
    }
    // The reverse of the count used for clicks: with 3 rows from Parents, index -1 marks row 2 and
    // index 0 marks row 3.
    const int picked = dirs->ListIndex() + static_cast<int>(parents.size());
    for (int i = 0; i < w.count(); ++i) w.item(i)->setSelected(i == picked);
    w.setFont(QtFont(dirs->Drawn().font));
  } else if (auto* drives = dynamic_cast<DriveListBox*>(&control)) {
    auto& w = static_cast<QLabel&>(widget);
    if (w.text() != Q(control.ShownText())) w.setText(Q(control.ShownText()));
    // In its design's font, as the folder list under it.
    w.setFont(QtFont(drives->Drawn().font));
  } else if (auto* label = dynamic_cast<QLabel*>(&widget);
             label && !dynamic_cast<UserControl*>(&control)) {
    if (label->text() != Q(control.ShownText())) label->setText(Q(control.ShownText()));
  }
  if (widget.geometry() != geometry) widget.setGeometry(geometry);
  // Asks whether the widget would show if its parent did. A plain test of visibility would call
  // each control on a hidden page hidden, whatever its own state.
  if (widget.isVisibleTo(widget.parentWidget()) != shown) widget.setVisible(shown);
  // What lies on a tab control or in a frame stays above its panel.
  if (control.Container()) widget.raise();
}

// One round of the backend: drop the windows of forms that have gone, sync the dirty ones, then
// let Qt paint and take input. Input handled here is posted, so its effect on the widgets shows at
// a later round.
void QtBackend::Pump() {
  // A form that went without unloading (its maker let go) takes its window.
  std::erase_if(windows_, [](const std::unique_ptr<Window>& w) {
    if (w->form.get()) return false;
    w->widget->closing = true;
    return true;
  });
  // Counts by index and reads the size each time, so a window added during a sync doesn't leave a
  // stale iterator behind.
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i]->dirty) Sync(*windows_[i]);
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int32_t QtBackend::MsgBox(const MsgBoxRequest& box) {
  QMessageBox mb;
  mb.setObjectName(QStringLiteral("MsgBox"));
  // The mask keeps only the icon's part of the value, so the choice of buttons and the default
  // don't disturb the comparison.
  switch (box.buttons & 0x70) {
    case vbCritical:
      mb.setIcon(QMessageBox::Critical);
      break;
    case vbQuestion:
      mb.setIcon(QMessageBox::Question);
      break;
    case vbExclamation:
      mb.setIcon(QMessageBox::Warning);
      break;
    case vbInformation:
      mb.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  mb.setWindowTitle(Q(box.title));
  QString text = Q(box.prompt);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  mb.setText(text);
  mb.setTextFormat(Qt::PlainText);
  const std::vector<int32_t> offered = MsgBoxButtons(box.buttons);
  std::map<QAbstractButton*, int32_t> results;
  // Makes a Qt button for each result offered and remembers which is which, so that the click can
  // be turned back into the model's number.
  for (const int32_t result : offered) {
    QMessageBox::StandardButton b = QMessageBox::Ok;
    switch (result) {
      case vbCancel:
        b = QMessageBox::Cancel;
        break;
      case vbAbort:
        b = QMessageBox::Abort;
        break;
      case vbRetry:
        b = QMessageBox::Retry;
        break;
      case vbIgnore:
        b = QMessageBox::Ignore;
        break;
      case vbYes:
        b = QMessageBox::Yes;
        break;
      case vbNo:
        b = QMessageBox::No;
        break;
      default:
        break;
    }
    results[mb.addButton(b)] = result;
  }
  // vbDefaultButton2 (256) and 3 (512).
  const size_t default_at = static_cast<size_t>((box.buttons >> 8) & 3);
  // The two bits give a position among the offered buttons: 0 is the first, and 256 gives 1, the
  // second. A position past the last one sets no default.
  if (default_at < offered.size()) {
    for (const auto& [button, result] : results) {
      if (result == offered[default_at]) mb.setDefaultButton(static_cast<QPushButton*>(button));
    }
  }
  // Zero stands for no answer yet, and the wait below goes on while it lasts.
  int32_t answer = 0;
  QObject::connect(&mb, &QMessageBox::buttonClicked, &mb, [&](QAbstractButton* b) {
    const auto it = results.find(b);
    if (it != results.end()) answer = it->second;
  });
  mb.setWindowModality(Qt::ApplicationModal);
  // A dialog may open while another waits, so the earlier one is remembered and put back on any
  // way out. Otherwise dialog_ would point to a box that no longer exists.
  QWidget* const before = dialog_;
  dialog_ = &mb;
  struct Restore {
    QWidget*& slot;
    QWidget* before;
    ~Restore() { slot = before; }
  } restore{dialog_, before};
  mb.show();
  // Waits in the machine's own loop instead of Qt's, so Pump goes on being called. It ends with an
  // answer or when the box is no longer visible.
  ui_.machine().loop().RunModal([&] { return answer != 0 || !mb.isVisible(); });
  mb.hide();
  // The box was closed without a button, so the answer comes from the rule for boxes that nobody
  // answers.
  if (answer == 0) answer = UnattendedMsgBoxAnswer(box.buttons);
  return answer;
}

void QtBackend::Beep() { QApplication::beep(); }

std::optional<std::string> QtBackend::FileOpen(const FileDialogRequest& request) {
  QFileDialog dialog(nullptr, Q(request.title));
  dialog.setObjectName(QStringLiteral("FileDialog"));
  // Qt's own dialog is used instead of the desktop's, so it is made of widgets that Pump serves
  // like the others.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!request.filter.empty()) dialog.setNameFilter(Q(QtFilter(request.filter)));
  if (!request.file_name.empty()) dialog.selectFile(Q(request.file_name));
  bool done = false;
  QObject::connect(&dialog, &QFileDialog::finished, &dialog, [&](int) { done = true; });
  dialog.setWindowModality(Qt::ApplicationModal);
  QWidget* const before = dialog_;
  dialog_ = &dialog;
  struct Restore {
    QWidget*& slot;
    QWidget* before;
    ~Restore() { slot = before; }
  } restore{dialog_, before};
  dialog.show();
  // Waits as MsgBox does, until the dialog reports its end or is no longer visible.
  ui_.machine().loop().RunModal([&] { return done || !dialog.isVisible(); });
  dialog.hide();
  // A cancelled dialog may still hold a selected name, so the result is tested before the files
  // are.
  if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

// Takes and returns twips but measures in pixels, with the font that the widgets use. With a wrap
// width of zero or less, lines break only where the text breaks them. The height is at least one
// line, so an empty text still has one. At 96 dots per inch, a text 59 pixels wide gives 60
// pixels, or 900 twips.
Size QtBackend::MeasureText(const Font& font, std::string_view text, int32_t wrap_width) const {
  const QFontMetrics metrics(QtFont(font));
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The pairs are replaced first; the other way round each "\r\n" would become two line breaks.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace('\r', '\n');
  QRect r;
  if (wrap_width > 0) {
    r = metrics.boundingRect(QRect(0, 0, Px(wrap_width), INT_MAX / 4),
                             Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, s);
  } else {
    r = metrics.boundingRect(QRect(0, 0, INT_MAX / 4, INT_MAX / 4), Qt::AlignLeft | Qt::AlignTop,
                             s);
  }
  // The drawn text may round up a pixel: the label gets it.
  return {Twips(r.width() + 1), Twips(std::max(r.height(), metrics.height()))};
}

// Finds out whether a display can be opened before Qt tries, since Qt ends the program if it
// can't. On failure it returns false and puts the reason in why.
bool DisplayReachable(std::string& why) {
  const auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  const std::string platform = env("QT_QPA_PLATFORM");
  const std::string display = env("DISPLAY");
  const std::string wayland = env("WAYLAND_DISPLAY");
  // These platforms draw without a display, so there is nothing to reach.
  if (platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0) return true;
  const auto reach_unix = [&](const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for the closing zero, which comes from the address being cleared
    // beforehand; a path that is too long counts as not reachable.
    if (path.size() >= sizeof addr.sun_path) {
      close(fd);
      return false;
    }
    std::copy(path.begin(), path.end(), addr.sun_path);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  };
  // Wayland is tried if the platform setting asks for it, or if there is neither a platform
  // setting nor an X display.
  const bool want_wayland =
      platform.rfind("wayland", 0) == 0 || (platform.empty() && display.empty());
  if (want_wayland && !wayland.empty()) {
    // A plain name lies in the runtime folder: "wayland-0" with "/run/user/1000" gives
    // "/run/user/1000/wayland-0". A name that starts with a slash is already a whole path.
    const std::string path = wayland[0] == '/' ? wayland : env("XDG_RUNTIME_DIR") + "/" + wayland;
    if (reach_unix(path)) return true;
    why = "the Wayland display " + wayland + " cannot be reached";
    if (platform.rfind("wayland", 0) == 0 || display.empty()) return false;
  }
  if (display.empty()) {
    if (why.empty()) why = "no display is named";
    return false;
  }
  // The X server's own check: a connection that opens and has no error.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  // xcb reports a failed connection through its error state and still returns an object, so both
  // are tested, and the object is released even after a failure.
  const bool ok = c && xcb_connection_has_error(c) == 0;
  if (c) xcb_disconnect(c);
  if (!ok) why = "the display " + display + " cannot be reached";
  return ok;
}

}  // namespace tov::forms::qt

/*
 * Drives the Qt backend through a machine's own loop, with widgets drawn offscreen, and compares
 * what the widgets show with what the form's model holds. A fixture case builds a form held by a
 * shared_ptr, and pumps the loop after Show before it touches the widgets. QTest input changes
 * only Qt's side at first; a pump runs the posted call on the model, and a further pump comes
 * before checks that read the model's result back from a widget. Two cases without the fixture
 * cover the choice of real windows from the environment and the mapping of font faces.
 */
#include "platform/forms/qt/QtBackend.h"
#include "platform/forms/qt/QtSession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/forms/ComboBox.h"
#include "platform/forms/DriveDir.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms::qt {
namespace {

// The handlers and Form_QueryUnload only count or decide, so a test can tell whether posted input
// has run yet. At 96 DPI the 4800 by 3600 twips come to 320 by 240 pixels outside, and 312 by 213
// inside the frame allowance.
class frmQt : public Form {
 public:
  explicit frmQt(Ui& ui, std::string name = "frmQt")
      : Form(ui, std::move(name), {.caption = "Qt", .at = {600, 600, 4800, 3600}}) {
    // The control members below are already built when this body runs, so their handlers can be
    // set here.
    cmdOk.OnClick = [this] { ++clicks; };
    cmb.OnClick = [this] { ++picks; };
    // The key comes by reference, and setting it to 0 drops the character: typing "abc" leaves
    // "ac".
    txt.OnKeyPress = [](int32_t& key) {
      if (key == 'b') key = 0;
    };
  }
  int clicks = 0;
  int picks = 0;
  // Copied into cancel when the form is asked to close; true keeps it loaded.
  bool refuse_close = false;
  int query_unloads = 0;

  Label lbl{*this, "lbl", {.at = {120, 120, 2400, 300}, .caption = "Cancel", .auto_size = true}};
  TextBox txt{*this, "txt", {.at = {120, 600, 2400, 300}}};
  CommandButton cmdOk{*this, "cmdOk", {.at = {120, 1200, 1200, 375}, .caption = "OK"}};
  // At 96 DPI the box is 160 by 32 pixels, too narrow for the 47 characters on one line but with
  // height for a second.
  CheckBox chkLong{
      *this,
      "chkLong",
      {.at = {120, 1800, 2400, 480}, .caption = "A caption far too long for one line of this box"}};
  ComboBox cmb{*this, "cmb", {.at = {120, 2400, 2400, 315}, .rows = {"one", "two", "three"}}};

 protected:
  void Form_QueryUnload(bool& cancel, int16_t mode) override {
    (void)mode;
    // Counted before the answer is given, so refused closes count too.
    ++query_unloads;
    cancel = refuse_close;
  }
};

// The backend is declared last because it is built from the Ui of pc_, which in turn comes from
// lan_. Members go in reverse order, so the backend is gone before the machine and network it
// uses.
class QtBackendTest : public ::testing::Test {
 protected:
  QtBackendTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), backend_(ui()) {
    os::testing::FailOnUncaught(pc_.loop());
  }
  ~QtBackendTest() override {
    // Runs while backend_ still exists, so the windows close through it. The loop walks a copy
    // because unloading may change the list of open forms.
    for (Form* f : std::vector<Form*>(ui().Forms())) f->Unload();
    lan_.Advance(0);
  }
  Ui& ui() { return pc_.Service<Ui>(); }
  // One yield of the machine's loop, which runs posted input and brings changed windows up to
  // date.
  void Pump() { pc_.loop().DoEvents(); }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  QtBackend backend_;
};

TEST_F(QtBackendTest, AClickRunsTheFormsClickOnlyAtTheNextYield) {
  auto frm = std::make_shared<frmQt>(ui());
  frm->Show();
  Pump();
  // The widget is there to find only once the window has been built. The cast gives null for
  // another widget class, which the assertion stops before text() is called.
  auto* button = qobject_cast<QPushButton*>(backend_.WidgetOf(frm->cmdOk));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "OK");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(frm->clicks, 0);  // posted, not run inside Qt
  Pump();
  EXPECT_EQ(frm->clicks, 1);
}

TEST_F(QtBackendTest, ALongCheckBoxCaptionWrapsAndTakesTheClick) {
  auto frm = std::make_shared<frmQt>(ui());
  frm->Show();
  Pump();
  QWidget* box = backend_.WidgetOf(frm->chkLong);
  // The wrapped text is a child label found by its object name, not the check box's own text.
  auto* caption = box->findChild<QLabel*>("caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->isVisibleTo(box));
  EXPECT_EQ(caption->text(), "A caption far too long for one line of this box");
  // The click goes to the box itself, at a point over the caption, so the box has to accept
  // presses there and not only on its indicator.
  QTest::mouseClick(box, Qt::LeftButton, {}, caption->geometry().center());
  Pump();
  EXPECT_EQ(frm->chkLong.Value(), vbChecked);
  // The pump before ran the click on the model; this one lets the widget follow before its state
  // is read.
  Pump();
  EXPECT_EQ(qobject_cast<QCheckBox*>(box)->checkState(), Qt::Checked);
}

TEST_F(QtBackendTest, ACaptionSetInCodeShowsAfterOnePump) {
  auto frm = std::make_shared<frmQt>(ui());
  frm->Show();
  frm->Caption("Changed");
  frm->lbl.Caption("A new text");
  Pump();
  EXPECT_EQ(backend_.WindowOf(*frm)->windowTitle(), "Changed");
  EXPECT_EQ(qobject_cast<QLabel*>(backend_.WidgetOf(frm->lbl))->text(), "A new text");
}

TEST_F(QtBackendTest, AComboShowsTheModelsRowsAndPostsThePersonsPick) {
  auto frm = std::make_shared<frmQt>(ui());
  frm->cmb.ListIndex(0);
  // Choosing a row in code may run Click as well, so the count starts again before the person's
  // pick.
  frm->picks = 0;
  frm->Show();
  Pump();
  auto* combo = qobject_cast<QComboBox*>(backend_.WidgetOf(frm->cmb));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), "three");
  EXPECT_EQ(combo->currentIndex(), 0);

  // The pick runs the combo's Click only at the next yield.
  combo->setFocus();
  // Qt moves its own box from row 0 to row 1 at once, while the model stays on 0 until the pump.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(frm->cmb.ListIndex(), 0);
  EXPECT_EQ(frm->picks, 0);
  Pump();
  EXPECT_EQ(frm->cmb.ListIndex(), 1);
  EXPECT_EQ(frm->picks, 1);

  // A pick the model does not take leaves the box on the model's row.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(combo->currentIndex(), 2);
  // The pick of row 2 is already posted but has not run. Disabling the combo now makes the model
  // turn it down, so the box must go back from 2 to 1.
  frm->cmb.Enabled(false);
  Pump();
  Pump();
  EXPECT_EQ(frm->cmb.ListIndex(), 1);
  EXPECT_EQ(frm->picks, 1);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_FALSE(combo->isEnabled());

  // Rows and the pick changed in code show after one pump.
  frm->cmb.Enabled(true);
  // Removing "one" and adding "four" leaves three rows again, so a refresh that compared only the
  // counts would miss the change.
  frm->cmb.RemoveItem(0);
  frm->cmb.AddItem("four");
  frm->cmb.ListIndex(-1);
  Pump();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "two");
  EXPECT_EQ(combo->itemText(2), "four");
  EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(QtBackendTest, TypingGoesThroughKeyPressAndTheModelKeepsTheText) {
  auto frm = std::make_shared<frmQt>(ui());
  frm->Show();
  Pump();
  auto* edit = qobject_cast<QLineEdit*>(backend_.WidgetOf(frm->txt));
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, "abc");
  Pump();
  EXPECT_EQ(frm->txt.Text(), "ac");
  Pump();
  EXPECT_EQ(edit->text(), "ac");
  // Getting "a" from "ac" also needs the caret to stay after the "c" when the model's text is put
  // back; at the start, Backspace would remove nothing.
  QTest::keyClick(edit, Qt::Key_Backspace);
  Pump();
  Pump();
  EXPECT_EQ(edit->text(), "a");
}

TEST_F(QtBackendTest, TheCloseBoxAsksQueryUnloadAndACancelKeepsTheWindow) {
  auto frm = std::make_shared<frmQt>(ui());
  frm->refuse_close = true;
  frm->Show();
  Pump();
  // Only asks: the form answers at the pump, and a refusal must leave the window both present and
  // visible.
  backend_.WindowOf(*frm)->close();
  Pump();
  EXPECT_EQ(frm->query_unloads, 1);
  EXPECT_TRUE(frm->IsShown());
  ASSERT_NE(backend_.WindowOf(*frm), nullptr);
  EXPECT_TRUE(backend_.WindowOf(*frm)->isVisible());
  frm->refuse_close = false;
  backend_.WindowOf(*frm)->close();
  Pump();
  // The shared_ptr keeps the form object alive after it unloads, so it can still be asked about
  // its state.
  EXPECT_FALSE(frm->IsLoaded());
  EXPECT_EQ(backend_.WindowOf(*frm), nullptr);
}

TEST_F(QtBackendTest, ModalFormsAndMessageBoxesLetTheMachinesTimersRun) {
  int ticks = 0;
  os::LoopClient clock(pc_.loop(), "clock");
  clock.SetTimer(0, 0, 100, [&](int32_t, uint32_t, int32_t, uint32_t) { ++ticks; });
  os::LoopClient person(pc_.loop(), "person");
  // The person answers after 350 ms, through Qt.
  auto frm = std::make_shared<frmQt>(ui());
  // Replaces the counting handler. It captures frm by reference, since a copy of the shared_ptr
  // stored in the form's own button would keep the form alive for good.
  frm->cmdOk.OnClick = [&] { frm->Unload(); };
  person.SetTimer(0, 0, 350, [&](int32_t, uint32_t, int32_t id, uint32_t) {
    // The timer would fire again every 350 ms, so it is stopped before the one answer is given.
    person.KillTimer(0, id);
    if (QWidget* box = backend_.OpenDialog()) {
      auto* mb = qobject_cast<QMessageBox*>(box);
      QTest::mouseClick(mb->button(QMessageBox::Ok), Qt::LeftButton);
    } else {
      QTest::mouseClick(qobject_cast<QPushButton*>(backend_.WidgetOf(frm->cmdOk)), Qt::LeftButton);
    }
  });
  frm->Show(vbModal);
  // Show returns only after the form has unloaded. Ticks at 100, 200 and 300 ms come before the
  // answer at 350, hence three.
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(frm->IsLoaded());

  ticks = 0;
  clock.Close();  // the count starts again with the box
  os::LoopClient clock2(pc_.loop(), "clock2");
  clock2.SetTimer(0, 0, 100, [&](int32_t, uint32_t, int32_t, uint32_t) { ++ticks; });
  person.SetTimer(0, 0, 350, [&](int32_t, uint32_t, int32_t id, uint32_t) {
    person.KillTimer(0, id);
    auto* mb = qobject_cast<QMessageBox*>(backend_.OpenDialog());
    ASSERT_NE(mb, nullptr);
    QTest::mouseClick(mb->button(QMessageBox::Cancel), Qt::LeftButton);
  });
  // Blocks until the timer above presses Cancel, whose code becomes the return value.
  EXPECT_EQ(ui().MsgBox("Go on?", vbOKCancel, "Tovimer"), vbCancel);
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtBackendTest, ShowNoActivateLeavesTheActiveWindowActive) {
  auto first = std::make_shared<frmQt>(ui(), "frmFirst");
  auto second = std::make_shared<frmQt>(ui(), "frmSecond");
  first->Show();
  Pump();
  QWidget* first_window = backend_.WindowOf(*first);
  // Activation reaches Qt as an event, so the test waits up to 200 ms for it; otherwise the later
  // check could not tell a kept active window from one not yet active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(first_window, 200));
  second->ShowNoActivate();
  Pump();
  EXPECT_TRUE(backend_.WindowOf(*second)->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), first_window);
  EXPECT_EQ(ui().ActiveForm(), first.get());
}

TEST_F(QtBackendTest, AnAutoSizedLabelFitsItsTextInTheDrawnFont) {
  auto frm = std::make_shared<frmQt>(ui());
  const int32_t english = frm->lbl.Width();
  // With auto_size on, a new caption resizes the label at once, before any window exists, so no
  // pump is needed between the two widths.
  frm->lbl.Caption("Abbrechen");
  const int32_t german = frm->lbl.Width();
  EXPECT_GT(german, english);
  frm->Show();
  Pump();
  auto* label = qobject_cast<QLabel*>(backend_.WidgetOf(frm->lbl));
  EXPECT_GE(label->width(), label->sizeHint().width());
  // Not the headless measure: half the size in points for each character.
  EXPECT_NE(german, 9 * 83);
}

// The programs' choice of windows, from the environment they start in.
class frmDirs : public Form {
 public:
  explicit frmDirs(Ui& ui) : Form(ui, "frmDirs", {.caption = "Folders", .at = {0, 0, 4800, 3600}}) {}
  DirListBox dir{*this, "dir", {.at = {120, 120, 3600, 2400}}};
};

TEST_F(QtBackendTest, AFolderListFollowsItsOpenFolderAndTakesClicksAndDoubleClicks) {
  // Gives the host path behind the machine's C: drive, so the folders made below it appear in the
  // list.
  const std::filesystem::path c = pc_.files().Resolve("C:\\");
  std::filesystem::create_directories(c / "Data" / "Sub");
  std::filesystem::create_directories(c / "Other");
  auto frm = std::make_shared<frmDirs>(ui());
  frm->Show();
  Pump();
  auto* list = qobject_cast<QListWidget*>(backend_.WidgetOf(frm->dir));
  ASSERT_NE(list, nullptr);
  const auto rows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  };
  // The rectangle is in the viewport's coordinates, which is why the clicks go to
  // list->viewport(). A missing row records a failure and returns an empty rectangle, and the test
  // goes on.
  const auto row_of = [&](const std::string& text) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().toStdString() == text) return list->visualItemRect(list->item(i));
    ADD_FAILURE() << "no row " << text;
    return QRect();
  };
  // The root, Data and Other. Sub is not listed because Data is not open.
  ASSERT_EQ(rows().size(), 3u);
  EXPECT_EQ(rows()[0], "C:\\");

  // Set in code to a folder with as many rows as before: the rows change.
  std::filesystem::create_directories(c / "Other" / "Inner");
  frm->dir.Path("C:\\Other");
  Pump();
  EXPECT_EQ(rows(), (std::vector<std::string>{"C:\\", "  Other", "    Inner"}));

  // A click on a sub-folder highlights it in the model; a double click on
  // the root opens the root.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_of("    Inner").center());
  Pump();
  EXPECT_EQ(frm->dir.ListIndex(), 0);
  EXPECT_EQ(frm->dir.Path(), "C:\\Other");
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_of("C:\\").center());
  Pump();
  EXPECT_EQ(frm->dir.Path(), "C:\\");
  // The rows must follow the newly opened root before "  Data" can be found and clicked.
  Pump();
  EXPECT_EQ(rows().size(), 3u);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_of("  Data").center());
  Pump();
  EXPECT_EQ(frm->dir.Path(), "C:\\Data");
}

TEST(QtSessionChoice, RealWindowsOnlyWhenAskedForAndTheDisplayAnswers) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;  // null: unset
    bool wanted;
    std::string why;
  };
  // Variables set by one case stay set for the next, so a case names those it depends on, with
  // null to clear them. No display named at all gives false with an empty reason; one that is
  // named but does not answer gives a reason.
  const std::vector<Case> cases = {
      {{{"TOVIMER_UI", nullptr}, {"QT_QPA_PLATFORM", "offscreen"}}, true, ""},
      {{{"TOVIMER_UI", "headless"}, {"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
      {{{"TOVIMER_UI", nullptr},
        {"QT_QPA_PLATFORM", nullptr},
        {"DISPLAY", nullptr},
        {"WAYLAND_DISPLAY", nullptr}},
       false,
       ""},
      {{{"TOVIMER_UI", nullptr},
        {"QT_QPA_PLATFORM", nullptr},
        {"WAYLAND_DISPLAY", nullptr},
        {"DISPLAY", ":97"}},
       false,
       "the display :97 cannot be reached"},
      {{{"TOVIMER_UI", nullptr},
        {"QT_QPA_PLATFORM", nullptr},
        {"DISPLAY", nullptr},
        {"XDG_RUNTIME_DIR", "/nonexistent"},
        {"WAYLAND_DISPLAY", "wayland-9"}},
       false,
       "the Wayland display wayland-9 cannot be reached"},
  };
  const char* names[] = {"TOVIMER_UI", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                         "XDG_RUNTIME_DIR"};
  // The optional keeps an unset variable apart from one set to empty. The value is copied because
  // later setenv calls may invalidate the pointer from getenv.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
  for (const Case& c : cases) {
    for (const auto& [name, value] : c.env) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    std::string why;
    // These are EXPECT and not ASSERT, so a failing case still reaches the restore below and later
    // tests keep their offscreen platform.
    EXPECT_EQ(QtSession::Wanted(why), c.wanted) << c.why;
    EXPECT_EQ(why, c.why);
  }
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

TEST(QtFonts, TheDesignsFacesAreDrawnInTheirMetricTwins) {
  EXPECT_EQ(MappedFamily("MS Sans Serif"), "Liberation Sans");
  EXPECT_EQ(MappedFamily("Arial"), "Liberation Sans");
  EXPECT_EQ(MappedFamily("Courier New"), "Liberation Mono");
  EXPECT_EQ(MappedFamily("Times New Roman"), "Liberation Serif");
  const QFont f = QtFont({.name = "Arial", .size = 10, .bold = true});
  EXPECT_TRUE(f.bold());
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 10);
  // QFontInfo reports the font really found, where QFont repeats the one asked for, so this line
  // needs Liberation Sans installed.
  EXPECT_EQ(QFontInfo(f).family(), "Liberation Sans");
}

}  // namespace
}  // namespace tov::forms::qt

int main(int argc, char** argv) {
  // The tests draw into memory, with or without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Reads the platform when it is built, so the variable has to be set first. It must outlive the
  // tests, since widgets cannot exist without it.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The answer protocol every conflict window keeps: OK turns the marked
// options into the codes, Cancel stops only after Yes, the close box leaves
// the harmless answer, and each window beeps once as it opens.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/Control_testing.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/dialogs/frmCntDiffProp.h"
#include "engine/dialogs/frmCntImpPDA.h"
#include "engine/dialogs/frmCntOtherFnd.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/dialogs/frmDiffBody.h"
#include "engine/dialogs/frmFldCmp.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

// What a test reads of any conflict window.
struct Results {
  // A code of -1 stands for a Results nobody filled. Read starts now and always at 0 instead, so a
  // window without such a field reports 0 and the same expectations fit all rows of the table.
  int32_t choice = -1, now = -1, always = -1;
  bool closed = false;
};

// One row of the table the tests loop over: how to make a window, how to read its answer back
// through the plain Form, and which codes to expect from it.
struct Dialog {
  const char* name;
  std::function<std::shared_ptr<forms::Form>(SrvGlobals&, const ol::Object&)> make;
  std::function<Results(forms::Form&)> read;
  // Each action option and the code OK gives for it.
  std::vector<std::pair<const char*, int32_t>> options;
  // The option for "the same choice during this run", and for every later
  // compare; empty where the window has none.
  const char* run_option;
  const char* future_option;
  // The code Choice must hold after the close box. Where cancel_asks is false, Cancel has to give
  // this code too.
  int32_t close_box;
  bool cancel_asks = true;
};

// The requires checks are settled for each window type at compile time, so one template reads
// windows with different fields. ChoiceDiffNow and IsSameForNextImports both land in now; a window
// with both would report the second, which is assigned last.
template <typename F>
Results Read(forms::Form& f) {
  // A cast to a reference throws when the form is of another type, so a table row that pairs the
  // wrong Make and Read fails at once instead of reading wrong fields.
  auto& d = dynamic_cast<F&>(f);
  Results r{d.Choice, 0, 0, d.UserClosedDialog};
  if constexpr (requires { d.ChoiceDiffNow; }) r.now = d.ChoiceDiffNow;
  if constexpr (requires { d.ChoiceDiffAlways; }) r.always = d.ChoiceDiffAlways;
  if constexpr (requires { d.IsSameForNextImports; }) r.now = d.IsSameForNextImports;
  return r;
}

// Fills just what a window needs to open, again by the fields its type has. The name PC2 comes
// back in the question that Cancel asks.
template <typename F>
std::shared_ptr<forms::Form> Make(SrvGlobals& g, const ol::Object& item) {
  auto d = std::make_shared<F>(g);
  d->CompName = "PC2";
  // Both sides get the same item: the tests look at the answers, not at the differences shown.
  if constexpr (requires { d->redObjOnThis; }) d->redObjOnThis = d->redObjOnOther = item;
  if constexpr (requires { d->redCntOnThis; }) {
    d->redCntOnThis.Item(item);
    d->redCntOnOther.Item(item);
  }
  if constexpr (requires { d->DisplayMode; }) d->DisplayMode = 1;
  return d;
}

// The order of the options matters. The close box test marks the first one, whose code differs
// from close_box in each row (0 against 2, 14 against 19), so a mark that leaked into the answer
// would show. The Cancel test marks the last one before it asks.
std::vector<Dialog> Dialogs() {
  return {
      {"frmAppDiffProp",
       Make<frmAppDiffProp>,
       Read<frmAppDiffProp>,
       {{"optUpdThis", 0}, {"optUpdOther", 1}, {"optSkip", 2}},
       "optDiffNowSame",
       "",
       2},
      {"frmCntDiffProp",
       Make<frmCntDiffProp>,
       Read<frmCntDiffProp>,
       {{"optUpdThis", 0}, {"optUpdOther", 1}, {"optSkip", 2}},
       "optDiffNowSame",
       "",
       2},
      {"frmCntOtherFnd",
       Make<frmCntOtherFnd>,
       Read<frmCntOtherFnd>,
       {{"optMovThis", 0},
        {"optCpyThis", 1},
        {"optMovOther", 2},
        {"optCpyOther", 3},
        {"optSkip", 4}},
       "optDiffNowSame",
       "optFutureSame",
       4},
      {"frmDelOrCreate",
       Make<frmDelOrCreate>,
       Read<frmDelOrCreate>,
       {{"optCreate", 0}, {"optDelete", 1}, {"optSkip", 2}},
       "optDiffNowSame",
       "optFutureSame",
       2},
      {"frmFldCmp", Make<frmFldCmp>, Read<frmFldCmp>, {{"optZero", 0}, {"optTwo", 2}}, "", "", 2},
      {"frmCntImpPDA",
       Make<frmCntImpPDA>,
       Read<frmCntImpPDA>,
       {{"optImport", 14}, {"optIgnore", 15}},
       "",
       "",
       19,
       false},
  };
}

class ConflictDialogTest : public ::testing::Test {
 protected:
  ConflictDialogTest()
      : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_), world_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    g_.InitSharedGlobals(false, "");
    const ol::testing::Standard s = world_.StandardProfile();
    contact_ = world_.NewItem(s.contacts).Set("FirstName", "Ann").Save();
  }
  // Shown and waited for, as the compare does.
  Results Ask(const Dialog& d, std::shared_ptr<forms::Form>* kept = nullptr) {
    // The window waits until it is closed, so the clicks must be queued with ui_.On before Ask is
    // called.
    const std::shared_ptr<forms::Form> w = d.make(g_, contact_);
    g_.ShowToviWindow(*w, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    if (kept) *kept = w;
    // The shared pointer keeps the form object alive after its window has closed, so its fields
    // can still be read.
    return d.read(*w);
  }

  // The order of these members is binding: lan_ takes the path of tmp_, pc_ is a machine of lan_,
  // and ui_, world_ and g_ are built on pc_. They are destroyed in reverse.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  ol::testing::OutlookWorld world_;
  ol::mapi::Message contact_;
  SrvGlobals g_{pc_, std::make_shared<testing::FakeServices>()};
};

TEST_F(ConflictDialogTest, OkGivesTheCodeOfTheMarkedOptionAndTheKeptAnswers) {
  for (const Dialog& d : Dialogs()) {
    for (const auto& [option, code] : d.options) {
      ui_.On(d.name).Click(option).Click("cmdOK");
      // The counter runs on from window to window, so the test compares the difference rather than
      // the total.
      const int beeps = ui_.beeps();
      const Results r = Ask(d);
      EXPECT_EQ(r.choice, code) << d.name << " " << option;
      EXPECT_TRUE(r.closed) << d.name;
      // Just an action option was marked, so neither kept answer may be set.
      EXPECT_EQ(r.now, 0) << d.name;
      EXPECT_EQ(r.always, 0) << d.name;
      EXPECT_EQ(ui_.beeps() - beeps, 1) << d.name;
    }
    // An empty name starts with the terminating zero, so this skips windows without the option.
    if (*d.run_option) {
      ui_.On(d.name).Click(d.run_option).Click("cmdOK");
      EXPECT_EQ(Ask(d).now, 1) << d.name;
    }
    if (*d.future_option) {
      ui_.On(d.name).Click(d.future_option).Click("cmdOK");
      const Results r = Ask(d);
      EXPECT_EQ(r.always, 1) << d.name;
      // The two kept answers are separate: marking the future option must not set the one for this
      // run as well.
      EXPECT_EQ(r.now, 0) << d.name;
    }
  }
}

TEST_F(ConflictDialogTest, CancelStopsOnlyAfterYesAndTheCloseBoxChoosesNothingHarmful) {
  for (const Dialog& d : Dialogs()) {
    if (d.cancel_asks) {
      // No leaves the window open and its marks as they were.
      ui_.On(d.name)
          .Click(d.options.back().first)
          .Click("cmdCancel")
          .Do("still open",
              [&](forms::Form& f) {
                // The option is looked up by name on the open form, and its mark must have
                // survived the question answered with No.
                auto* marked =
                    dynamic_cast<forms::OptionButton*>(f.FindControl(d.options.back().first));
                return f.IsShown() && !d.read(f).closed && marked && marked->Value();
              })
          .Click("cmdCancel");
      // These two scripts answer the two questions in turn: No to the first Cancel, Yes to the
      // second.
      ui_.On("frmMessage").Click("cmdCancel");
      ui_.On("frmMessage").Click("cmdOk");
      const Results r = Ask(d);
      // Stopping gives 9 whichever option is marked.
      EXPECT_EQ(r.choice, 9) << d.name;
      EXPECT_TRUE(r.closed) << d.name;
      EXPECT_EQ(ui_.ShownNamed("frmMessage").back().Text("lblMessage"),
                "Are you sure you want Tovimer to stop comparing items with computer PC2?");
    } else {
      // Without a question Cancel closes at once, and the marked first option must not become the
      // answer.
      ui_.On(d.name).Click(d.options.front().first).Click("cmdCancel");
      EXPECT_EQ(Ask(d).choice, d.close_box) << d.name;
    }

    // Whatever is marked, the close box gives the first answer again.
    auto& script = ui_.On(d.name).Click(d.options.front().first);
    // The kept answers are marked as well, to show that without OK they stay 0.
    if (*d.run_option) script.Click(d.run_option);
    if (*d.future_option) script.Click(d.future_option);
    script.Close();
    const Results r = Ask(d);
    EXPECT_EQ(r.choice, d.close_box) << d.name;
    EXPECT_TRUE(r.closed) << d.name;
    EXPECT_EQ(r.now, 0) << d.name;
    EXPECT_EQ(r.always, 0) << d.name;
  }
}

TEST_F(ConflictDialogTest, AWindowThatCannotLoadIsUnloadedAndAPollingCallerGoesOn) {
  // The exception layout needs its series; without one the load fails.
  auto w = std::make_shared<frmAppDiffProp>(g_);
  w->ExceptionCode = 3;
  g_.ShowToviWindow(*w, WindowWait::kNo, WindowOnTop::kBriefly);
  // The limit keeps a window that never unloads from hanging the test: the loop then ends with
  // rounds at 10 and the next expectation fails.
  int rounds = 0;
  while (!w->UserClosedDialog && w->IsLoaded() && ++rounds < 10) pc_.loop().DoEvents();
  EXPECT_LT(rounds, 10);
  EXPECT_FALSE(w->IsLoaded());
  // A caller that reads the answer after the failed load finds 2, the same harmless code the close
  // box gives.
  EXPECT_EQ(w->Choice, 2);
  EXPECT_TRUE(ui_.ShownNamed("frmAppDiffProp").empty());
}

}  // namespace
}  // namespace tov

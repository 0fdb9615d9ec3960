/*
 * Runs the note processor's compare against partner data and checks what becomes of the folder,
 * the outgoing messages and the user's questions. Each test sets the standing answers on pc2_,
 * puts notes in the folder and scripts the windows before the call, because the call itself opens
 * them. Partner data then goes in through Compare, while a note that exists only here goes
 * straight to CompareNoteFound. The run object is shared with the globals, so a stop chosen in one
 * window shows there afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/dialogs/ConflictAnswers_testing.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/items/notes/Notes_testing.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The compare progress window the run shows for a folder.
class RecordingProgress : public frmProgressComp {
 public:
  void ProgBar(int32_t) override {}
  void Show() override { ++shown; }
  int shown = 0;
};

class NoteCompareTest : public testing::NotesWorldTest {
 protected:
  NoteCompareTest() : NotesWorldTest(true) {
    std::filesystem::create_directories(tmp_.path() / "server" / "PC2" / "PC1" / "Compare");
    pc2_->RemotePathLAN("\\\\SERVER\\ToviServer\\PC2\\PC1");
    pc2_->RemotePath("\\\\SERVER\\ToviServer\\PC2\\PC1");
    // The run is reachable both from the fixture and through the globals, so the tests see the
    // cancel state that the processor leaves behind.
    run_->Computer(pc2_);
    g_->goCompareRun = run_;
    // The window is made only when the run asks for one, so progress_ stays null until then and
    // must be checked before it is used.
    machine_.Service<ProgressCompWindows>().make = [this] {
      progress_ = std::make_shared<RecordingProgress>();
      return progress_;
    };
    // As read from a registry without standing answers.
    pc2_->ChoiceNoteNotFound(9);
    pc2_->ChoiceNoteFound(9);
    pc2_->ChoiceNoteDiffProp(0);
  }
  // The globals drop their share of the run here, before the fixture's own members and the base
  // go.
  ~NoteCompareTest() override { g_->goCompareRun.reset(); }

  // A partner's compare data of one note.
  std::string CmpFile(const std::string& id, int32_t color, const std::string& body,
                      const std::string& cats = "", const std::string& subject = "Shop") {
    // The ID decides the message type: with one the note travels as CMPNTE, without one as CMPNTN.
    return Received(Header(id.empty() ? "CMPNTN" : "CMPNTE", id),
                    Lines(color, cats, subject, body));
  }
  // Gives the number of the error that the compare raises, or 0 when it ends normally.
  int32_t Compare(const std::string& file) {
    return os::testing::ErrorOf([&] { notes_->pmsgCompareNote(file, *pc2_); });
  }
  // The next difference window is read, then answered by a click and OK.
  void AnswerDiff(const std::string& click) {
    // The values are read before the click, in the order label, this computer, other computer. The
    // cast is to a reference, so a window of another class throws instead of being read wrongly.
    user_.On("frmAppDiffProp")
        .Do("read the question",
            [this](forms::Form& f) {
              auto& d = dynamic_cast<frmAppDiffProp&>(f);
              shown_ = {d.PropName, d.PropThis.ToString(), d.PropOther.ToString()};
              return true;
            })
        .Click(click)
        .Click("cmdOK");
  }

  forms::testing::ScriptedUi user_{machine_};
  std::shared_ptr<clsCompareRun> run_ = std::make_shared<clsCompareRun>(*g_);
  std::shared_ptr<RecordingProgress> progress_;
  // The user's answers to the next not-found questions, in order.
  void Answer(std::initializer_list<int32_t> choices) {
    // Each choice is queued as an answer of its own, so two choices serve two successive
    // questions, which may come from different Compare calls.
    for (const int32_t c : choices) testing::AnswerDelOrCreate(user_, {c});
  }
  // The records add up over the whole test and are not reset between compares.
  std::vector<forms::testing::ShownRecord> Asked() const {
    return user_.ShownNamed("frmDelOrCreate");
  }
  std::vector<std::string> shown_;
};

TEST_F(NoteCompareTest, ANoteMissingHereIsSettledByTheStandingAnswerOrTheUser) {
  // Standing answer 0: made here, unasked, with the partner's ID.
  pc2_->ChoiceNoteNotFound(0);
  EXPECT_EQ(Compare(CmpFile("PC2_000001", 3, "milk")), 0);
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|milk|3|PC2_000001"));
  EXPECT_THAT(Asked(), IsEmpty());
  ASSERT_NE(progress_, nullptr);
  EXPECT_EQ(progress_->shown, 1);

  // Asked: delete it on the others, then stop.
  pc2_->ChoiceNoteNotFound(9);
  Answer({frmDelOrCreate::kDelete, frmDelOrCreate::kStop});
  EXPECT_EQ(Compare(CmpFile("PC2_000002", 1, "a long text of more than twenty-five")), 0);
  ASSERT_THAT(Asked(), SizeIs(1));
  // The text stands in for a name, cut to 25 characters: 22 of the text and three dots.
  EXPECT_EQ(Asked()[0].Text("lblItemDisplayName"), "a long text of more th...");
  EXPECT_EQ(Asked()[0].caption, "Tovimer note not found");
  EXPECT_EQ(Asked()[0].Text("lblDiff2"), "is NOT found on this computer");
  // There is nothing to delete here, so the deletion shows only as a call to the monitor.
  EXPECT_THAT(mon_->calls, ::testing::Contains("ITMDEL(PC2_000002)"));
  // A stop is not an error: the call still gives 0, and only the run tells that it was cancelled.
  EXPECT_EQ(Compare(CmpFile("PC2_000003", 1, "x")), 0);
  EXPECT_TRUE(run_->IsCanceled());
  EXPECT_THAT(Notes(s_.notes), SizeIs(1)) << "no temporary note stays";
  EXPECT_EQ(s_.deleted.Items().Count(), 0);
}

TEST_F(NoteCompareTest, TheFirstDifferenceIsShownInItsOwnWords) {
  const struct {
    const char* what;
    int32_t color_here, color_there;
    std::string body_here, body_there;
    std::vector<std::string> shown;  // label, here, there; none: no question
  } cases[] = {
      {"colours by name", 3, 4, "milk", "milk", {"Color", "yellow", "white"}},
      {"a line break against a blank", 3, 3, "milk\r\neggs", "milk eggs", {}},
      {"a long text cut",
       3,
       3,
       std::string(200, 'a'),
       std::string(200, 'b'),
       {"Notes", std::string(110, 'a') + "...", std::string(110, 'b') + "..."}},
      {"the text before the colour", 1, 2, "milk", "tea", {"Notes", "milk", "tea"}},
  };
  // Notes of earlier cases stay in the folder, so each case takes its own ID, PC2_000100 to
  // PC2_000103; a repeated one would end in error 900.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "PC2_00010" + std::to_string(n++);
    Note("Shop", c.body_here, c.color_here, id);
    // Only the scripted window fills shown_, so after this a case without a question must leave it
    // empty.
    shown_.clear();
    if (!c.shown.empty()) AnswerDiff("optSkip");
    EXPECT_EQ(Compare(CmpFile(id, c.color_there, c.body_there)), 0);
    EXPECT_EQ(shown_, c.shown);
  }
  EXPECT_THAT(Files("PC2"), IsEmpty()) << "skipped";
}

TEST_F(NoteCompareTest, StandingRulesForADifference) {
  // 1, on a folder never compared: asked, however new the other version.
  pc2_->ChoiceNoteDiffProp(1);
  const ol::mapi::Message note = Note("Shop", "milk", 3, "PC2_000001");
  // This option takes the partner's version, so "milk" becomes "tea" here.
  AnswerDiff("optUpdThis");
  EXPECT_EQ(Compare(Received(Header("CMPNTE", "PC2_000001", "PC1_F000003", "1/1/2099 8:00:00 AM"),
                             Lines(3, "", "Shop", "tea"))),
            0);
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|tea|3|PC2_000001"));

  // 3: this computer's note goes to every computer the folder is synced
  // with, not only to the sender.
  pc2_->ChoiceNoteDiffProp(3);
  EXPECT_EQ(Compare(CmpFile("PC2_000001", 3, "coffee")), 0);
  // A single NTEUPD also shows that the first compare, which changed only this computer, sent
  // nothing.
  EXPECT_THAT(Types("PC2"), ElementsAre("NTEUPD"));
  EXPECT_THAT(Types("PC3"), ElementsAre("NTEUPD"));
  EXPECT_THAT(Files("PC4"), IsEmpty());
  EXPECT_EQ(ByID("PC2_000001").Body(), "tea");
}

// The not-found answer is still 9, which would bring up a question in a writable folder; being
// read-only overrides it for both the changed and the missing note.
TEST_F(NoteCompareTest, AReadOnlyFolderTakesEveryNoteUnasked) {
  mon_->read_only.insert(s_.notes.EntryID());
  Note("Shop", "milk", 3, "PC2_000001");
  EXPECT_EQ(Compare(CmpFile("PC2_000001", 4, "tea")), 0);
  EXPECT_EQ(Compare(CmpFile("PC2_000002", 1, "new")), 0);
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|tea|4|PC2_000001", "Shop|new|1|PC2_000002"));
  EXPECT_THAT(Asked(), IsEmpty());
  EXPECT_EQ(g_->giSyncItemsImported, 0) << "no sync import";
}

// With two candidates the processor cannot tell which one is meant, so it shows a message, raises
// 900 and gives neither the text "tea".
TEST_F(NoteCompareTest, TwoNotesWithTheIDAre900) {
  Note("Shop", "milk", 3, "PC2_000001");
  Note("Shop", "milk", 3, "PC2_000001");
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Compare(CmpFile("PC2_000001", 3, "tea")), 900);
  for (const std::string& n : Notes(s_.notes)) EXPECT_EQ(n, "Shop|milk|3|PC2_000001");
}

TEST_F(NoteCompareTest, ANoteOnlyHere) {
  // Without an ID it goes unasked, with the ID it gets first.
  ol::mapi::Message fresh = Note("Fresh", "new", 1);
  // The same flag goes through all three calls: it is still false after the delete and turns true
  // only with the stop.
  bool cancel = false;
  notes_->CompareNoteFound(fresh, "", *pc2_, cancel);
  EXPECT_THAT(Types("PC2"), ElementsAre("CPNWNT"));
  EXPECT_THAT(Types("PC3"), ElementsAre("CPNWNT"));
  // The new ID is in the header that goes out, so the partner can store the note under the same
  // one.
  EXPECT_THAT(FirstLines("PC2")[0], ::testing::HasSubstr("CPNWNT#$SYN#$PC1_000001#%"));
  EXPECT_THAT(Asked(), IsEmpty());

  // With one, the user is asked; stop cancels the rest of the folder.
  ol::mapi::Message known = Note("Known", "old", 1, "PC1_000077");
  Answer({frmDelOrCreate::kDelete, frmDelOrCreate::kStop});
  notes_->CompareNoteFound(known, "PC1_000077", *pc2_, cancel);
  // Here the note does exist, so the delete answer moves it to the deleted items.
  EXPECT_EQ(s_.deleted.Items().Count(), 1);
  EXPECT_FALSE(cancel);
  ol::mapi::Message other = Note("Other", "x", 1, "PC1_000078");
  notes_->CompareNoteFound(other, "PC1_000078", *pc2_, cancel);
  EXPECT_TRUE(cancel);
  EXPECT_TRUE(run_->IsCanceled());
  // The first record is for "Known", since "Fresh" raised no question.
  ASSERT_THAT(Asked(), SizeIs(2));
  EXPECT_EQ(Asked()[0].Text("lblDiff2"),
            "is found on this computer but does NOT exist on computer PC2");
  EXPECT_EQ(Asked()[0].Text("lblItemDisplayName"), "Known");
}

}  // namespace
}  // namespace tov

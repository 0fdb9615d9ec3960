/*
 * Drives log files on a simulated machine whose disk is a temporary folder, and compares what
 * lands there with what was written. LoggingTest supplies the machine, its clock and a context
 * that records message boxes; a test binds a log with LogFile, writes, and reads the file back
 * while the log still holds it open. Turns of the machine's message loop decide when waiting lines
 * reach the disk. CopyLogTest adds a server folder and a bound main log; a test that wants a copy
 * made puts a previous log in place before it calls CopyLogToServer.
 */
#include "engine/foundation/clsLogging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/foundation/Foundation_testing.h"
#include "platform/core/Error.h"
#include "platform/os/MessageLoop.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using testing::ReadLines;

constexpr int64_t kDec10_2024 = 1733821200000;  // 10 December 2024 09:00 UTC

// The members depend on each other in the order they are declared: the LAN lives in the temporary
// folder, the machine on the LAN, the context on the machine. They are destroyed in reverse, so
// the folder goes last.
class LoggingTest : public ::testing::Test {
 protected:
  // The start time in milliseconds sets the machine's clock and so the stamp that the tests expect
  // in front of an entry. CopyLogTest passes another one, since the age of a copy is counted from
  // this clock.
  explicit LoggingTest(int64_t start = 1709283600000)
      : lan_(tmp_.path(), start), pc_(lan_.AddMachine({.name = "PC1"})), ctx_(pc_) {
    ctx_.logFolder = "C:\\Logs";
    ctx_.computerName = "PC1";
  }

  // Turns a path of the simulated machine into one of the host, so that a test can touch a file
  // behind the log's back.
  std::string Native(const std::string& path) { return pc_.files().Resolve(path).string(); }
  // Binary mode keeps CR LF and the byte count as given. The stream creates no folder, so the
  // folder must exist before the call.
  void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(Native(path), std::ios::binary) << content;
  }
  // A missing file reads as an empty string, the same as an empty log; where the difference
  // matters a test asks FileExists.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  testing::TestContext ctx_;
};

TEST_F(LoggingTest, LinesCarryTheStampAndRespectTheSwitch) {
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "--- first", false);
  log.WriteToLog("clsX.Proc: one");
  // Lines written while the switch is off are dropped, not held back: neither "hidden" nor the
  // empty line turns up once it is on again.
  log.PrintToLogFile(false);
  log.WriteToLog("hidden");
  log.WriteEmptyLine();
  log.PrintToLogFile(true);
  log.WriteToLogSpaced("two");
  // No Flush is needed before reading, because outside a turn a line goes to disk at once. The
  // first line stands in quotes without a stamp, and the spaced entry is followed by an empty
  // line.
  EXPECT_EQ(ReadFile("C:\\Logs\\PC1_Tovimer.log"),
            "\"--- first\"\r\n3/1/2024 9:00:00 AM  clsX.Proc: one\r\n\r\n"
            "3/1/2024 9:00:00 AM  two\r\n\r\n");
  EXPECT_EQ(log.LogFileName(), "PC1_Tovimer.log");
  EXPECT_TRUE(ctx_.boxes.empty());
}

// A line quoting a partner's or a server's input is cut at 1,000
// characters, counted as characters of UTF-8, with its length shown.
TEST_F(LoggingTest, LongLinesAreCutWithTheirLengthShown) {
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
  const std::string prefix = "clsX.Proc: value ";
  const std::string cyrillic = "\xd0\x96";  // one character, two bytes
  // The first two cases sit on either side of the limit: 1000 characters stay whole, 1001 are cut.
  // In the third the prefix takes 17 characters, so 983 of the x's remain and the length shown is
  // 17 + 16777216 = 16777233.
  struct Case {
    std::string entry, logged;
  } cases[] = {
      {std::string(1000, 'a'), std::string(1000, 'a')},
      {std::string(1001, 'a'), std::string(1000, 'a') + "... [cut, 1001 characters]"},
      {prefix + std::string(16 << 20, 'x'),
       prefix + std::string(1000 - prefix.size(), 'x') + "... [cut, " +
           std::to_string(prefix.size() + (16 << 20)) + " characters]"},
      {[&] {
         // 1200 letters are 2400 bytes. Counting bytes would keep 500 letters and show 2400;
         // counting characters keeps 1000 letters, and no letter is split between its two bytes.
         std::string s;
         for (int i = 0; i < 1200; ++i) s += cyrillic;
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += cyrillic;
         return s + "... [cut, 1200 characters]";
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clsLogging::CutLongLine(c.entry), c.logged);
    log.WriteToLog(c.entry);
  }
  const std::vector<std::string> lines = ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true);
  ASSERT_GE(lines.size(), 4u);
  // The four cut entries with their stamps come to a little over 5000 bytes, so this bound fails
  // as soon as the 16 MiB entry gets through whole.
  EXPECT_LT(ReadFile("C:\\Logs\\PC1_Tovimer.log").size(), 16000u);
  EXPECT_THAT(lines.back(), ::testing::EndsWith("... [cut, 1200 characters]"));
}

TEST_F(LoggingTest, ContinuedLogsRestartPastTheSizeLimit) {
  pc_.files().MkDir("C:\\Logs");
  // The limit is exact: a log of 1000000 bytes is continued as it is, one of 1000001 is emptied.
  // Being emptied this way leaves no "Previous_" copy.
  for (int64_t extra : {0, 1}) {
    WriteFile("C:\\Logs\\PC1_Tovimer.log", std::string(1000000 + extra, 'x'));
    clsLogging log(ctx_);
    log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", true);
    EXPECT_EQ(ReadFile("C:\\Logs\\PC1_Tovimer.log").size(), extra ? 0u : 1000000u) << extra;
    EXPECT_FALSE(pc_.files().FileExists("C:\\Logs\\Previous_PC1_Tovimer.log"));
  }
}

TEST_F(LoggingTest, OnlyFtpAndAddinLogsGetTheRunSeparator) {
  pc_.files().MkDir("C:\\Logs");
  for (const char* name : {"PC1_FTP.log", "PC1_zoraddin.log", "PC1_Tovimer.log"}) {
    WriteFile(std::string("C:\\Logs\\") + name, "old\r\n");
    clsLogging log(ctx_);
    log.LogFile("C:\\Logs", name, "", true);
    // The separator is two lines holding just a pair of quotes, written although the first line
    // passed is empty. The main log is continued without a mark.
    bool separated = std::string(name) != "PC1_Tovimer.log";
    EXPECT_EQ(ReadFile(std::string("C:\\Logs\\") + name),
              separated ? "old\r\n\"\"\r\n\"\"\r\n" : "old\r\n")
        << name;
  }
}

TEST_F(LoggingTest, FreshStartKeepsOrDropsThePreviousRun) {
  pc_.files().MkDir("C:\\Logs");
  WriteFile("C:\\Logs\\PC1_Tovimer.log", "run 2\r\n");
  // An older copy is already there, so the fresh start has to replace "run 1" with "run 2" and not
  // fail on the existing name.
  WriteFile("C:\\Logs\\Previous_PC1_Tovimer.log", "run 1\r\n");
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "header", false);
  EXPECT_EQ(ReadFile("C:\\Logs\\Previous_PC1_Tovimer.log"), "run 2\r\n");
  EXPECT_EQ(ReadFile("C:\\Logs\\PC1_Tovimer.log"), "\"header\"\r\n");

  // With the switch off the log is started afresh without touching the copy: it still holds "run
  // 2", not the header of the log just dropped. The same object is bound a second time here, and
  // an empty first line writes nothing.
  ctx_.keepPreviousLog = false;
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
  EXPECT_EQ(ReadFile("C:\\Logs\\Previous_PC1_Tovimer.log"), "run 2\r\n");
  EXPECT_EQ(ReadFile("C:\\Logs\\PC1_Tovimer.log"), "");
}

TEST_F(LoggingTest, FailuresAreShownOrRaised) {
  // LogFile was not called, so there is no file to write to and the name in the box is empty. The
  // entry is quoted there, so its text still reaches the user.
  clsLogging unbound(ctx_);
  unbound.WriteToLog("lost entry");
  ASSERT_EQ(ctx_.boxes.size(), 1u);
  EXPECT_EQ(ctx_.boxes[0].prompt,
            "Writing of an entry in the errorlogfile '' has failed\r\n\r\n"
            "The following entry could not be written:\r\nlost entry");
  EXPECT_EQ(ctx_.boxes[0].buttons, vbCritical);

  clsLogging log(ctx_);
  try {
    log.LogFile("C:\\No\\Such", "PC1_Tovimer.log", "", false);  // one level is created, not two
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 76);
    EXPECT_EQ(e.Source(), "clsLogging.Logfile");
  }
  // The same failing call under this system name raises nothing and shows an information message
  // instead; a raised error would end the test here.
  ctx_.osVersionName = "Vista";
  log.LogFile("C:\\No\\Such", "PC1_Tovimer.log", "", false);
  ASSERT_EQ(ctx_.infos.size(), 1u);
  EXPECT_NE(ctx_.infos[0].find("Goto Quenby's techical support page|https://www.tovimer.example"),
            std::string::npos);
}

// Inside a grouped turn lines wait for its barrier or its end; a line that
// tells of an error, and everything before it, goes at once; a log deleted
// under the open handle comes back.
TEST_F(LoggingTest, LinesWaitForTheTurnsBarrierButErrorsGoAtOnce) {
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
  // Reads the file anew at each call, so it sees what is on disk and not what still waits in the
  // log's buffer.
  const auto lines = [&] { return ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true); };
  os::CommitGroup& group = pc_.loop().commits();
  {
    os::CommitGroup::Turn turn(&group, true);
    log.WriteToLog("one");
    log.WriteEmptyLine();
    EXPECT_THAT(lines(), ::testing::IsEmpty());
    group.Barrier();
    EXPECT_THAT(lines(), ElementsAre("one", ""));
    log.WriteToLog("two");
    // "two" was still waiting; it is written ahead of the error line, so the file keeps the order
    // of the calls.
    log.WriteToLog("clsX.Proc: error# 53 File not found");
    EXPECT_THAT(lines(), ElementsAre("one", "", "two", "clsX.Proc: error# 53 File not found"));
    log.WriteToLog("three");
    {
      // A delivery that is not grouped has no barrier to wait for.
      os::CommitGroup::Turn inner(&group, false);
      log.WriteToLog("four");
    }
    // "three" waited in the outer turn and goes out with "four": the four lines from before and
    // these two make six.
    EXPECT_EQ(lines().size(), 6u);
    // A pause inside the turn (a window waited on) writes what waits.
    log.WriteToLog("paused");
    pc_.loop().Sleep(1);
    EXPECT_EQ(lines().back(), "paused");
    // The log still has the deleted file open, and writing to that handle would succeed without
    // anybody finding the line. The turn's end has to notice this and create the file again, which
    // then holds "five" alone.
    std::filesystem::remove(Native("C:\\Logs\\PC1_Tovimer.log"));
    log.WriteToLog("five");
    turn.End();
  }
  EXPECT_THAT(lines(), ElementsAre("five"));
  EXPECT_TRUE(ctx_.boxes.empty());
}

// Outside a turn each line goes at once; whether the file is still the
// log is looked at by an error line, a barrier, and a second after the last
// look: a log deleted or replaced under the program comes back.
TEST_F(LoggingTest, ALogDeletedOrReplacedOutsideATurnComesBack) {
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
  const std::string path = Native("C:\\Logs\\PC1_Tovimer.log");
  const auto lines = [&] { return ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true); };
  // The cases share one log and run in order, so each starts with the file that the case before it
  // brought back.
  struct Case {
    const char* what;
    std::function<void()> away;  // what happens to the log
    std::function<void()> next;  // what writes the line that must reach it
    std::string line;
  } cases[] = {
      {"deleted, an error line", [&] { std::filesystem::remove(path); },
       [&] { log.WriteToLog("clsX.Proc: error# 53 File not found"); },
       "clsX.Proc: error# 53 File not found"},
      {"replaced, a line a second on",
       [&] {
         // Here the path exists again, but the open handle leads to the old file. A mere test for
         // the path's existence would not notice the change.
         std::filesystem::rename(path, path + ".old");
         WriteFile("C:\\Logs\\PC1_Tovimer.log", "");
         std::filesystem::remove(path + ".old");
       },
       [&] {
         // Moves the clock a full second past the last look, which makes even a plain line check
         // the file.
         lan_.Advance(1000);
         log.WriteToLog("a second on");
       },
       "a second on"},
      {"deleted, a barrier",
       [&] { std::filesystem::remove(path); },
       [&] {
         os::CommitGroup::Turn turn(&pc_.loop().commits(), true);
         log.WriteToLog("at the barrier");
         pc_.loop().commits().Barrier();
       },
       "at the barrier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Shows that the log is in working order before the file goes away. It also means that the
    // final comparison fails if the old content survives.
    log.WriteToLog("before");
    EXPECT_EQ(lines().back(), "before");
    c.away();
    c.next();
    EXPECT_THAT(lines(), ElementsAre(c.line));
  }
  EXPECT_TRUE(ctx_.boxes.empty());
}

// A dead process takes its waiting lines along; a crash handler writes them.
TEST_F(LoggingTest, WaitingLinesDieWithTheProcessUnlessTheCrashHandlerWritesThem) {
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
  // Declared after the log, so the turn ends while the log still exists. Being grouped, it keeps
  // both lines waiting until something writes or drops them.
  os::CommitGroup::Turn turn(&pc_.loop().commits(), true);
  log.WriteToLog("written by the crash handler");
  clsLogging::FlushAllForCrash();
  log.WriteToLog("lost");
  clsLogging::DropFiles(pc_);
  // Nothing is left to write: the buffer went with DropFiles, so "lost" must not appear even after
  // an explicit flush.
  log.Flush();
  EXPECT_THAT(ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true),
              ElementsAre("written by the crash handler"));
}

class CopyLogTest : public LoggingTest {
 protected:
  // The main log is opened for continuing, so this set-up leaves no "Previous_" copy of its own
  // and each test decides what the previous run left.
  CopyLogTest() : LoggingTest(kDec10_2024) {
    ctx_.logCopyOnServer = true;
    ctx_.server_path = "C:\\Server";
    pc_.files().MkDir("C:\\Logs");
    pc_.files().MkDir("C:\\Server");
    main_.LogFile("C:\\Logs", "PC1_Tovimer.log", "", true);
    ctx_.mainLog = &main_;
  }
  std::vector<std::string> ServerLogs() { return pc_.files().List("C:\\Server\\Logs\\*.*"); }
  clsLogging main_{ctx_};
};

TEST_F(CopyLogTest, CopiesUnderThePreviousRunsDateAndPurgesOldCopies) {
  // The date for the copy's name is taken from the second line, as the first is the header: this
  // one gives Dec08.
  WriteFile("C:\\Logs\\Previous_PC1_Tovimer.log", "\"header\"\r\n12/8/2024 8:00:00 AM  line\r\n");
  pc_.files().MkDir("C:\\Server\\Logs");
  // OTHER_Dec01.log is as old as the copy that is purged but does not begin with this log's name,
  // so it stays. Dec04 is six days old and stays too.
  for (const char* name : {"PC1_Tovimer_Dec01.log", "PC1_Tovimer_Dec04.log", "PC1_Tovimer.txt",
                           "PC1_Tovimer_Dec28.log", "PC1_Tovimer_Dec08.log", "OTHER_Dec01.log"})
    WriteFile(std::string("C:\\Server\\Logs\\") + name, "x");
  main_.CopyLogToServer();
  // Dec01 is 9 days old, the stem without a date never reads as one; Dec28
  // is read in this year and is still ahead; today's copy gets a counter.
  EXPECT_THAT(ServerLogs(),
              ElementsAre("OTHER_Dec01.log", "PC1_Tovimer_Dec04.log", "PC1_Tovimer_Dec08.log",
                          "PC1_Tovimer_Dec08_2.log", "PC1_Tovimer_Dec28.log"));
  EXPECT_EQ(ReadFile("C:\\Server\\Logs\\PC1_Tovimer_Dec08_2.log"),
            "\"header\"\r\n12/8/2024 8:00:00 AM  line\r\n");
}

// Partners write to the server's folder too: a name holding "\" there is no
// way out of "Logs".
TEST_F(CopyLogTest, PurgeDeletesNothingOutsideTheLogsFolder) {
  WriteFile("C:\\Logs\\Previous_PC1_Tovimer.log", "\"header\"\r\n12/8/2024 8:00:00 AM  line\r\n");
  pc_.files().MkDir("C:\\Server\\Logs");
  WriteFile("C:\\Server\\Keep.txt", "x");
  // To the host "\" is an ordinary character, so this makes one oddly named file inside "Logs".
  // Read as a path of the simulated machine, the same name climbs out to Keep.txt.
  std::ofstream(Native("C:\\Server\\Logs") + "/PC1_Tovimer\\..\\..\\Keep.txt") << "x";
  main_.CopyLogToServer();
  EXPECT_TRUE(pc_.files().FileExists("C:\\Server\\Keep.txt"));
  auto lines = ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "clsLogToCopyging.CopyLogToServer: error#(NS) 52 while copying previous log to server. "
            "Error= Bad file name or number");
}

TEST_F(CopyLogTest, LocalModeCopiesWaitAndMoveLater) {
  WriteFile("C:\\Logs\\Previous_PC1_Tovimer.log", "\"header\"\r\nno date here at all\r\n");
  ctx_.gbLocalModeLAN = true;
  // Two runs without the server leave two waiting copies in the local log folder, the second with
  // a counter. The previous log has no date in its second line, so today's, Dec10, is used.
  main_.CopyLogToServer();
  main_.CopyLogToServer();
  EXPECT_TRUE(pc_.files().FileExists("C:\\Logs\\PC1_Tovimer_lm_Dec10.log"));
  EXPECT_TRUE(pc_.files().FileExists("C:\\Logs\\PC1_Tovimer_lm_Dec10_2.log"));
  auto lines = ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0],
      "clsLogging.CopyLogToServer: invalid date no date here at all so usings today date for the "
      "copy filename");

  ctx_.gbLocalModeLAN = false;
  // One call does both jobs: the two waiting copies move over and lose the "_lm" in their names,
  // and the copy of this run makes the third.
  main_.CopyLogToServer();
  EXPECT_THAT(ServerLogs(), ElementsAre("PC1_Tovimer_Dec10.log", "PC1_Tovimer_Dec10_2.log",
                                        "PC1_Tovimer_Dec10_3.log"));
  EXPECT_EQ(pc_.files().List("C:\\Logs\\PC1_Tovimer_lm_*.*").size(), 0u);
}

TEST_F(CopyLogTest, MissingPreviousLogIsLoggedAsError53) {
  main_.CopyLogToServer();
  auto lines = ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "clsLogToCopyging.CopyLogToServer: error#(NS) 53 while copying previous log to server. "
            "Error= File not found");
  // With copying switched off the call returns without looking for the previous log; otherwise a
  // second error line would raise the count to two.
  ctx_.logCopyOnServer = false;
  main_.CopyLogToServer();
  EXPECT_EQ(ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log").size(), 1u);
}

}  // namespace
}  // namespace tov

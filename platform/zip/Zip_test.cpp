/*
 * Runs ZipAndRemove and Unzip against a FileSystem whose drive C: is a temporary folder. A test
 * lays out files through native paths, calls the code with "C:\\" paths, and then looks at the
 * same folder natively, so every result is checked without going through the code under test.
 * WriteRaw goes to libzip directly for the archives that need odd names, a plain entry or damaged
 * bytes. A failure test compares the error number and also what is left on disk, because a refusal
 * must not leave half its work behind.
 */
#include "platform/zip/Zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/os/FileErrors.h"
#include "platform/os/Machine_testing.h"

namespace tov::os::zip {
namespace {

namespace fs = std::filesystem;
using os::testing::ErrorOf;
using os::testing::ReadFile;
using os::testing::WriteFile;

// Sorted, because a directory iterator gives no fixed order. A missing folder gives an empty list
// instead of an exception, since the iterator reports through ec and then equals the end.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ZipTest : public ::testing::Test {
 protected:
  // The drive map reads tmp_.path(), so tmp_ has to be constructed before files_; the order of the
  // two fields below ensures that.
  ZipTest() : files_(FileSystem::Options{.drives = {{'C', tmp_.path()}}}) {}

  fs::path Native(const std::string& rest) { return tmp_.path() / rest; }

  // A raw archive: each entry under the name given, AES-256 unless plain.
  void WriteRaw(const std::string& archive_name,
                const std::vector<std::pair<std::string, std::string>>& entries,
                bool plain_last = false) {
    int code = 0;
    // ZIP_TRUNCATE drops what an earlier archive of this name held, so the cases of one test can
    // all use a.zip.
    zip_t* archive = zip_open(Native(archive_name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string& data = entries[i].second;
      // The source refers to the caller's bytes and does not own them (last argument 0). libzip
      // reads them in zip_close, so entries has to stay alive and unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
      const zip_int64_t index = zip_file_add(archive, entries[i].first.c_str(), source, 0);
      ASSERT_GE(index, 0);
      // With two entries and plain_last set, index 0 is enciphered and index 1 (1 + 1 == 2) stays
      // plain.
      if (!(plain_last && i + 1 == entries.size()))
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                "Secret1");
    }
    // The archive reaches the disk here, not in the loop; compressing and enciphering happen in
    // this call too.
    ASSERT_EQ(zip_close(archive), 0);
  }

  os::testing::TempDir tmp_;
  FileSystem files_;
};

TEST_F(ZipTest, RoundTripRemovesTheOriginalsAndKeepsHiddenFiles) {
  WriteFile(Native("out/000001.txt"), "first");
  WriteFile(Native("out/000001.msg"), std::string(50000, 'm'));
  WriteFile(Native("out/.ftpjournal"), "own");
  fs::create_directories(Native("zip"));
  // Three files lie in the folder but the count is 2: the hidden one is neither packed nor
  // removed.
  EXPECT_EQ(ZipAndRemove(files_, "C:\\out", "C:\\zip\\000001.zip", "Secret1"), 2);
  EXPECT_EQ(Names(Native("out")), std::vector<std::string>{".ftpjournal"});
  EXPECT_EQ(Names(Native("zip")), std::vector<std::string>{"000001.zip"});
  // A second archive of the same name is never written over.
  WriteFile(Native("out/000002.txt"), "second");
  EXPECT_EQ(ErrorOf([&] { ZipAndRemove(files_, "C:\\out", "C:\\zip\\000001.zip", "Secret1"); }),
            err::kFileExists);
  // The refusal has to come before the removal, or the second file would be lost with no archive
  // holding it.
  EXPECT_TRUE(fs::exists(Native("out/000002.txt")));

  // C:\in\temp does not exist yet; Unzip is expected to make it.
  const Unpacked got = Unzip(files_, "C:\\zip\\000001.zip", "C:\\in\\temp", "Secret1");
  // The names are expected sorted, ".msg" before ".txt", so the next check can compare them with
  // Names as they are.
  EXPECT_EQ(got.names, (std::vector<std::string>{"000001.msg", "000001.txt"}));
  EXPECT_TRUE(got.skipped.empty());
  EXPECT_EQ(Names(Native("in/temp")), got.names);
  EXPECT_EQ(ReadFile(Native("in/temp/000001.txt")), "first");
  EXPECT_EQ(ReadFile(Native("in/temp/000001.msg")), std::string(50000, 'm'));
}

TEST_F(ZipTest, EmptyPasswordsAreRefusedAndAnEmptyFolderMakesNoArchive) {
  WriteFile(Native("out/000001.txt"));
  EXPECT_EQ(ErrorOf([&] { ZipAndRemove(files_, "C:\\out", "C:\\a.zip", ""); }), err::kInvalidCall);
  // No a.zip was made, so the password has to be checked before the archive is looked for;
  // otherwise kFileNotFound would come instead.
  EXPECT_EQ(ErrorOf([&] { Unzip(files_, "C:\\a.zip", "C:\\in", ""); }), err::kInvalidCall);
  fs::create_directories(Native("empty"));
  EXPECT_EQ(ZipAndRemove(files_, "C:\\empty", "C:\\b.zip", "pw"), 0);
  EXPECT_FALSE(fs::exists(Native("b.zip")));
}

TEST_F(ZipTest, TheOriginalsStayWhenTheArchiveCannotBeWritten) {
  WriteFile(Native("out/000001.txt"));
  // The archive's folder is missing.
  EXPECT_NE(ErrorOf([&] { ZipAndRemove(files_, "C:\\out", "C:\\nowhere\\a.zip", "pw"); }), 0);
  EXPECT_TRUE(fs::exists(Native("out/000001.txt")));
}

// Each refused archive leaves the target as it was, also the entries that
// read well before the bad one.
TEST_F(ZipTest, RefusedArchivesLeaveTheTargetUnchanged) {
  const std::string big(4000, 'q');
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* password;
  };
  // The lambdas capture by reference and run later, in the loop, once the target folder has been
  // set up afresh for the case.
  const std::vector<Case> cases = {
      {"wrong password",
       [&] {
         WriteRaw("a.zip", {{"000001.txt", "x"}});
       },
       "Other"},
      {"one entry plain",
       [&] {
         WriteRaw("a.zip", {{"000001.txt", "x"}, {"000002.txt", "y"}}, true);
       },
       "Secret1"},
      {"one byte changed",
       [&] {
         WriteRaw("a.zip", {{"000001.txt", "fine"}, {"000002.txt", big}});
         std::fstream f(Native("a.zip"), std::ios::in | std::ios::out | std::ios::binary);
         // Inside the second entry's enciphered data.
         const auto size = fs::file_size(Native("a.zip"));
         // The offset is taken from the finished file, and one byte is overwritten in place, so
         // the length and all the other bytes stay the same.
         f.seekg(static_cast<std::streamoff>(size / 2));
         char c = 0;
         f.read(&c, 1);
         // A file stream has one position for reading and writing. The read moved it on by one, so
         // it is set back to hit the same byte; a seek is also required between a read and a
         // write.
         f.seekp(static_cast<std::streamoff>(size / 2));
         // Flips a single bit, so the byte is sure to differ from what it was.
         c = static_cast<char>(c ^ 0x20);
         f.write(&c, 1);
       },
       "Secret1"},
      {"not an archive", [&] { WriteFile(Native("a.zip"), std::string(100, 'z')); }, "Secret1"},
      {"a directory size that needs a missing zip64 field",
       [&] {
         WriteRaw("a.zip", {{"000001.txt", "fine"}});
         std::string bytes = ReadFile(Native("a.zip"));
         // The signature of a central directory header. The compressed size is the four bytes at
         // offset 20 of that header, and all ones there mean that the real size is in a zip64
         // extra field, which this small archive does not have.
         const size_t entry = bytes.find("PK\x01\x02");
         ASSERT_NE(entry, std::string::npos);
         bytes.replace(entry + 20, 4, "\xFF\xFF\xFF\xFF");  // the compressed size
         WriteFile(Native("a.zip"), bytes);
       },
       "Secret1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from a folder with one known file, so that a leftover of an earlier case
    // cannot hide or cause a failure.
    fs::remove_all(Native("in"));
    WriteFile(Native("in/keep.txt"), "kept");
    c.make();
    // All five kinds of damage give the same number, so a caller cannot tell a wrong password from
    // a broken archive by it.
    EXPECT_EQ(ErrorOf([&] { Unzip(files_, "C:\\a.zip", "C:\\in", c.password); }), kArchiveRefused);
    EXPECT_EQ(Names(Native("in")), std::vector<std::string>{"keep.txt"});
    // A refused archive stays where it is.
    EXPECT_TRUE(fs::exists(Native("a.zip")));
  }
  // An archive that is not there has its own number, apart from the refusal.
  fs::remove(Native("a.zip"));
  EXPECT_EQ(ErrorOf([&] { Unzip(files_, "C:\\a.zip", "C:\\in", "Secret1"); }), err::kFileNotFound);
}

TEST_F(ZipTest, EntriesThatAreNoPlainFileNamesAreSkipped) {
  // A hidden name is the receiver's own kind of file (a journal, a staging
  // file), never a message.
  WriteRaw("a.zip", {{"../x", "up"},
                     {"a/b", "deep"},
                     {"000001.txt", "one"},
                     {"/abs", "root"},
                     {".ftpjournal", "j"},
                     {".staging.x", "s"}});
  const Unpacked got = Unzip(files_, "C:\\a.zip", "C:\\in", "Secret1");
  EXPECT_EQ(got.names, std::vector<std::string>{"000001.txt"});
  // The skipped names keep the archive's order and spelling. One odd name does not make Unzip
  // refuse the rest.
  EXPECT_EQ(got.skipped,
            (std::vector<std::string>{"../x", "a/b", "/abs", ".ftpjournal", ".staging.x"}));
  EXPECT_EQ(Names(Native("in")), std::vector<std::string>{"000001.txt"});
  EXPECT_EQ(ReadFile(Native("in/000001.txt")), "one");
  // "../x" taken from C:\in would land here, beside the target folder.
  EXPECT_FALSE(fs::exists(tmp_.path() / "x"));
}

TEST_F(ZipTest, AnExistingNameIsNeverWrittenOver) {
  WriteRaw("a.zip", {{"000001.txt", "new"}, {"000002.txt", "two"}});
  WriteFile(Native("in/000002.txt"), "old");
  EXPECT_EQ(ErrorOf([&] { Unzip(files_, "C:\\a.zip", "C:\\in", "Secret1"); }), err::kFileExists);
  // 000001.txt comes first and is free, yet it must not appear either: one taken name stops the
  // whole archive.
  EXPECT_EQ(Names(Native("in")), std::vector<std::string>{"000002.txt"});
  EXPECT_EQ(ReadFile(Native("in/000002.txt")), "old");
}

// An entry may not take a staging file's name, nor a name that another
// entry has without regard to case: on disk they are one file.
TEST_F(ZipTest, EntriesCannotTakeStagingNamesOrEachOthersNames) {
  WriteRaw("a.zip", {{"000001.txt", "one"}, {".unzip.1.part", "sneaky"}, {"000002.txt", "two"}});
  const Unpacked got = Unzip(files_, "C:\\a.zip", "C:\\in", "Secret1");
  EXPECT_EQ(got.names, (std::vector<std::string>{"000001.txt", "000002.txt"}));
  EXPECT_EQ(got.skipped, std::vector<std::string>{".unzip.1.part"});
  EXPECT_EQ(Names(Native("in")), (std::vector<std::string>{"000001.txt", "000002.txt"}));
  EXPECT_EQ(ReadFile(Native("in/000001.txt")), "one");
  EXPECT_EQ(ReadFile(Native("in/000002.txt")), "two");

  for (const auto& twins : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"000003.txt", "a"}, {"000003.TXT", "b"}}}) {
    WriteRaw("b.zip", twins);
    // A case-sensitive disk would take both names, so the clash has to be found by comparing the
    // names, not by a failed write.
    EXPECT_EQ(ErrorOf([&] { Unzip(files_, "C:\\b.zip", "C:\\in", "Secret1"); }), kArchiveRefused)
        << twins[1].first;
    // The two files come from the first archive; the refused one adds nothing to them.
    EXPECT_EQ(Names(Native("in")), (std::vector<std::string>{"000001.txt", "000002.txt"}));
  }
}

TEST_F(ZipTest, ALinkInPlaceOfTheFolderIsRefusedInsideAGuardedFolder) {
  fs::create_directories(Native("Zip"));
  WriteRaw("Zip/a.zip", {{"000001.txt", "one"}});
  fs::create_directories(Native("outside"));
  // The link takes the place of the target folder itself, so a plain write to C:\Zip\temp would
  // end up in outside.
  fs::create_directory_symlink(Native("outside"), Native("Zip/temp"));
  files_.GuardFolder("C:\\Zip");
  EXPECT_EQ(ErrorOf([&] { Unzip(files_, "C:\\Zip\\a.zip", "C:\\Zip\\temp", "Secret1"); }),
            os::kLinkOnPath);
  EXPECT_TRUE(Names(Native("outside")).empty());
}

TEST_F(ZipTest, DescriptionsMaskThePassword) {
  // Neither function is given the password, so the eight stars say nothing of its length.
  // DescribeZip adds the \*.* to the folder itself.
  EXPECT_EQ(DescribeZip("C:\\OUT\\zip\\000001.zip", "C:\\OUT"),
            "\"wzzip\" -m -s******** -ycAES256 \"C:\\OUT\\zip\\000001.zip\" \"C:\\OUT\\*.*\"");
  EXPECT_EQ(DescribeUnzip("C:\\IN\\Zip\\000001.zip", "C:\\IN\\Zip\\temp"),
            "\"wzunzip\" -s******** \"C:\\IN\\Zip\\000001.zip\" \"C:\\IN\\Zip\\temp\"");
}

}  // namespace
}  // namespace tov::os::zip

/*
 * Packs a folder's files into an AES-256 zip and unpacks such a zip, using libzip for the format.
 * Both directions work under hidden part names and rename at the end, with the files' barrier
 * called just before the renaming. ZipAndRemove deletes its sources after the archive has its
 * name. Unzip first checks the archive's directory, then extracts each accepted entry, and gives
 * out names once the last one has been read; on an exception it removes what it made. The Describe
 * functions only build log text.
 */
#include "platform/zip/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileErrors.h"
#include "platform/os/PartFile.h"

namespace tov::os::zip {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSource = "os::zip";
constexpr const char* kMask = "********";

struct ArchiveCloser {
  // Discarding frees the archive without writing anything, so an early exit never produces a zip;
  // writing takes an explicit zip_close.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

[[noreturn]] void Refuse(const std::string& why) { Raise(kArchiveRefused, kSource, why); }

void SyncPath(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Uses the error_code form so that a failed removal cannot replace the error the caller is about
// to raise.
void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Hidden ".x.part" names are the staging files' own: no entry may take one.
bool IsPartName(std::string_view name) {
  // The length test keeps the substr in range and wants something before the ending: ".x.PART"
  // matches by its last five characters, ".part" alone does not.
  return name.starts_with('.') && name.size() > 5 &&
         os::text::Fold(name.substr(name.size() - 5)) == ".part";
}

// Not copyable, since two owners would close the same descriptor twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int32_t ZipAndRemove(FileSystem& files, std::string_view folder, std::string_view zip,
                     std::string_view password) {
  if (password.empty()) Raise(err::kInvalidCall, kSource, "An archive needs a password");
  const std::string base(folder);
  // This one list drives both the packing and the deletion at the end, so a file that arrives in
  // between is neither packed nor deleted.
  const std::vector<std::string> names = files.List(base + "\\*.*");
  if (names.empty()) return 0;
  const fs::path target = files.ResolveForWriting(zip, kSource);
  std::error_code ec;
  if (fs::exists(target, ec)) Raise(err::kFileExists, kSource, "File already exists");
  // A fresh hidden name, made exclusively and never through a link.
  fs::path temp;
  const int reserved = os::CreatePartFile(target, &temp, 0644);
  if (reserved < 0) Raise(err::kPathFileAccess, kSource, "The archive cannot be made");
  ::close(reserved);
  // The library takes C strings, and a string_view need not end in a null.
  const std::string secret(password);

  int code = 0;
  Archive archive(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    RemoveQuietly(temp);
    Raise(err::kPathFileAccess, kSource, "The archive cannot be made");
  }
  try {
    for (const std::string& name : names) {
      const std::string native = files.Resolve(base + "\\" + name).string();
      // Nothing is read yet: libzip reads the sources during zip_close, so the files must stay in
      // place until then.
      zip_source_t* source = zip_source_file(archive.get(), native.c_str(), 0, -1);
      if (source == nullptr) Raise(err::kPathFileAccess, kSource, name + " cannot be read");
      const zip_int64_t index =
          zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        // The archive owns the source only once zip_file_add has succeeded; after a failure it is
        // still ours to free.
        zip_source_free(source);
        Raise(err::kPathFileAccess, kSource, name + " cannot be added");
      }
      if (zip_file_set_encryption(archive.get(), static_cast<zip_uint64_t>(index),
                                  ZIP_EM_AES_256, secret.c_str()) != 0)
        Raise(err::kPathFileAccess, kSource, name + " cannot be encrypted");
    }
  } catch (...) {
    archive.reset();
    RemoveQuietly(temp);
    throw;
  }
  // Reading, encrypting and writing happen here, so an unreadable source or a full disk shows up
  // now. On failure the archive stays allocated: its message is copied out before reset frees it.
  if (zip_close(archive.get()) != 0) {
    const std::string why = zip_strerror(archive.get());
    archive.reset();
    RemoveQuietly(temp);
    Raise(err::kPathFileAccess, kSource, "The archive cannot be written: " + why);
  }
  // A successful zip_close has freed the handle, so the closer must not see it again.
  archive.release();  // closed
  // The order is the point: the content is synced, then renamed, then the folder is synced, and
  // only then are the originals deleted.
  SyncPath(temp, O_RDONLY);
  files.Barrier();
  fs::rename(temp, target, ec);
  if (ec) {
    RemoveQuietly(temp);
    Raise(err::kPathFileAccess, kSource, "The archive cannot be named: " + ec.message());
  }
  SyncPath(target.parent_path(), O_RDONLY | O_DIRECTORY);
  for (const std::string& name : names) files.Kill(base + "\\" + name);
  return static_cast<int32_t>(names.size());
}

Unpacked Unzip(FileSystem& files, std::string_view zip, std::string_view folder,
               std::string_view password) {
  if (password.empty()) Raise(err::kInvalidCall, kSource, "An archive needs a password");
  const std::string secret(password);
  const fs::path source = files.Resolve(zip);
  int code = 0;
  Archive archive(zip_open(source.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    // The library also gives "no such file" for a directory entry whose
    // sizes point to a missing zip64 field.
    std::error_code ec;
    if (code == ZIP_ER_OPEN || (code == ZIP_ER_NOENT && !fs::exists(source, ec)))
      Raise(err::kFileNotFound, kSource);
    Refuse("The archive is damaged");
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Tested before the loop, so the count also bounds the work below: 10000 entries pass, 10001 do
  // not.
  if (count < 0 || count > kMaxEntries) Refuse("The archive has too many entries");

  // The whole archive is checked before anything is read.
  struct Planned {
    // Kept because skipped entries shift the positions: if entry 1 is skipped, planned[1] stands
    // for archive entry 2.
    zip_uint64_t index;
    std::string name;
  };
  std::vector<Planned> planned;
  Unpacked result;
  std::set<std::string> taken;  // folded: names equal but for case collide on disk
  int64_t total = 0;
  const std::string base(folder);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks in st.valid which fields it filled in, so each one is tested before use. The
    // raw flag gives the name's bytes as stored, without conversion.
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0)
      Refuse("An entry is damaged");
    // A plain or weakly enciphered entry would be handed out under any
    // password: it makes the whole archive suspect.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || st.encryption_method != ZIP_EM_AES_256)
      Refuse("An entry is not AES-256");
    if ((st.valid & ZIP_STAT_SIZE) == 0) Refuse("An entry has no size");
    const std::string name = st.name;
    bool usable = true;
    // Called only for its check: the joined path is dropped, and an Error means the name cannot be
    // used. The entry has passed the AES-256 test by now, so a skipped entry can still refuse the
    // archive.
    try {
      JoinName(base, name);
    } catch (const Error&) {
      usable = false;
    }
    // A hidden name is one of the receiver's own files (a part file, the
    // transfer's journal), never a message.
    if (!usable || IsPartName(name) || name.starts_with(".")) {
      result.skipped.push_back(name);
      continue;
    }
    if (!taken.insert(os::text::Fold(name)).second) Refuse("Two entries have the same name");
    // The declared size is an unsigned 64-bit value that could turn negative in the cast. Capped
    // at the limit plus one, it still breaks the limit by itself, while the sum stays far from
    // overflow; exactly 1 GiB passes.
    total += static_cast<int64_t>(std::min<zip_uint64_t>(st.size, kMaxUnpackedBytes + 1));
    if (total > kMaxUnpackedBytes) Refuse("The archive unpacks to more than 1 GiB");
    planned.push_back({i, name});
  }

  // Made only after the directory checks, so an archive refused by them leaves no new folder
  // behind.
  if (!files.FolderExists(base)) fs::create_directories(files.ResolveForWriting(base, kSource));
  // The folder is held open: every staging file and name is made in it.
  const FileSystem::Place place = files.Locate(base, true, kSource);
  // O_PATH gives a handle that serves as the base for the calls below but cannot be synced, hence
  // the second open of "." at the end.
  const Fd dir(::openat(place.dir(), place.name(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC | (place.guarded() ? O_NOFOLLOW : 0)));
  if (dir.get() < 0) Raise(err::kPathFileAccess, kSource, "The folder cannot be written");
  for (const Planned& p : planned) {
    struct stat st;
    // Links are not followed, so even a dangling one counts as an existing name. Finding a clash
    // here saves the unpacking; the rename below checks again.
    if (::fstatat(dir.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      Raise(err::kFileExists, kSource, p.name + " exists already");
  }

  // Runs parallel to planned and holds the name each file has at the moment: first the temporary
  // one, then the final one. That is what lets cleanup find it at any stage.
  std::vector<fs::path> written;  // names in dir
  const auto cleanup = [&] {
    for (const fs::path& name : written) ::unlinkat(dir.get(), name.c_str(), 0);
  };
  try {
    std::array<char, 65536> buffer{};
    // Counts the bytes that really come out, since the sizes summed above are only what the
    // archive declares.
    int64_t unpacked = 0;
    for (size_t n = 0; n < planned.size(); ++n) {
      Entry entry(zip_fopen_index_encrypted(archive.get(), planned[n].index, 0, secret.c_str()));
      if (!entry) {
        const int why = zip_error_code_zip(zip_get_error(archive.get()));
        Refuse(why == ZIP_ER_WRONGPASSWD ? "Wrong password" : "An entry cannot be opened");
      }
      // A fresh hidden name (O_EXCL, never a link), of a shape no entry takes.
      fs::path temp;
      const int fd = os::CreatePartFileAt(dir.get(), ".unzip", &temp, 0644);
      if (fd < 0) Raise(err::kPathFileAccess, kSource, "The folder cannot be written");
      // Recorded as soon as the file exists, so any later throw removes it.
      written.push_back(temp);
      bool ok = true;
      // Read to the end: the entry's tag is checked only there.
      for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
          ok = false;
          break;
        }
        if (got == 0) break;
        unpacked += got;
        // The descriptor is a plain int here, so it has to be closed by hand before each throw.
        if (unpacked > kMaxUnpackedBytes) {
          ::close(fd);
          Refuse("The archive unpacks to more than 1 GiB");
        }
        for (zip_int64_t done = 0; done < got;) {
          const ssize_t put = ::write(fd, buffer.data() + done, static_cast<size_t>(got - done));
          if (put <= 0) {
            ::close(fd);
            Raise(err::kPathFileAccess, kSource, "The folder cannot be written");
          }
          done += put;
        }
      }
      const bool synced = ::fsync(fd) == 0;
      ::close(fd);
      // Released from its owner because the result of zip_fclose counts here, and the closer would
      // ignore it. Damage is reported ahead of a failed sync.
      if (zip_fclose(entry.release()) != 0) ok = false;
      if (!ok) Refuse("An entry is damaged");
      if (!synced) Raise(err::kPathFileAccess, kSource, "The folder cannot be written");
    }
    // Every entry checked out: the names appear.
    files.Barrier();
    // If the third rename fails, the first two files already carry their final names; written
    // knows them, so cleanup removes these along with the remaining temporary files.
    for (size_t n = 0; n < planned.size(); ++n) {
      // Never over a name that appeared meanwhile.
      if (::renameat2(dir.get(), written[n].c_str(), dir.get(), planned[n].name.c_str(),
                      RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) Raise(err::kFileExists, kSource, planned[n].name + " exists already");
        Raise(err::kPathFileAccess, kSource, "An entry cannot be named");
      }
      written[n] = planned[n].name;
      result.names.push_back(planned[n].name);
    }
    const int sync = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sync >= 0) {
      ::fsync(sync);
      ::close(sync);
    }
  } catch (...) {
    cleanup();
    throw;
  }
  return result;
}

// The password is not even a parameter, and the mask has a fixed length, so the text does not give
// away how long it is. A folder C:\in appears as "C:\in\*.*", quoted so that spaces do not split
// it.
std::string DescribeZip(std::string_view zip, std::string_view folder) {
  return Quoted("wzzip") + " -m -s" + kMask + " -ycAES256 " + Quoted(zip) + " " +
         Quoted(std::string(folder) + "\\*.*");
}

std::string DescribeUnzip(std::string_view zip, std::string_view folder) {
  return Quoted("wzunzip") + " -s" + kMask + " " + Quoted(zip) + " " + Quoted(folder);
}

}  // namespace tov::os::zip

/*
 * Replaces output files whole: bytes go into a fresh temporary beside the target, and a rename
 * then puts it in place. OutputFile holds that state, the temporary's name while it is uncommitted
 * and the descriptor until it is released or closed. The order is create, fill through fd(), then
 * commit; leaving early at any step lets the destructor unlink the temporary, so the old target
 * stays as it was. The two whole-file writers at the end follow this path and fold their failures
 * into one message.
 */
#include "sim/board/file_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace sim {

namespace fs = std::filesystem;

OutputFile::~OutputFile() {
  drop_temp();
  if (fd_ >= 0) close(fd_);
}

void OutputFile::drop_temp() {
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::create(const std::string &path, std::string *error) {
  static std::atomic<unsigned> serial{0};
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  path_ = path;
  // Exclusive and not through a link: a name someone put there first is
  // never opened, only passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For out/log.txt in process 812 the first name is out/.log.txt.tmp-812-0 and the next ends in
    // -1. Staying in the target's folder keeps the later rename within one directory.
    const std::string temp =
        (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
            .string();
    fd_ = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      temp_ = temp;
      return true;
    }
    // Only a taken name is worth another try, as the serial has moved on; other errors would just
    // repeat.
    if (errno != EEXIST) break;
  }
  if (error != nullptr) *error = path + ": cannot write";
  return false;
}

bool OutputFile::commit(std::string *error) {
  // rename replaces the name itself, so a link at path_ is swapped out and its target left alone.
  if (temp_.empty() || rename(temp_.c_str(), path_.c_str()) != 0) {
    drop_temp();
    if (error != nullptr) *error = path_ + ": cannot write";
    return false;
  }
  // The temporary name is gone now; forgetting it keeps the destructor from unlinking it.
  temp_.clear();
  return true;
}

int OutputFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool make_output_dir(const std::string &dir, std::string *error) {
  // The folder the user names may be a link to a folder; what sits inside
  // it is replaced, never written through. A FIFO is never opened.
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir + ": not a directory";
    return false;
  }
  // stat follows links and lstat does not, so a name only lstat finds is a link that leads
  // nowhere.
  if (lstat(dir.c_str(), &st) == 0) {
    *error = dir + ": a symbolic link to nothing";
    return false;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = dir + ": " + ec.message();
    return false;
  }
  return true;
}

bool write_file_bytes(const std::string &path, const void *data, size_t size, std::string *error) {
  OutputFile out;
  bool ok = out.create(path, nullptr);
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  // With size 0 the loop is skipped, so data may be null and an empty file is still committed.
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = write(out.fd(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // Closing before the rename lets a late write error reported by close stop the commit.
  ok = ok && close(out.release()) == 0 && out.commit(nullptr);
  if (!ok && error != nullptr) *error = path + ": cannot write";
  return ok;
}

bool copy_file_contents(int from, int to, size_t size) {
  if (ioctl(to, FICLONE, from) == 0) return true;
  loff_t in = 0, out = 0;
  while (static_cast<size_t>(in) < size) {
    const ssize_t n = copy_file_range(from, &in, to, &out, size - static_cast<size_t>(in), 0);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the source ended before size bytes, which counts as failure.
    if (n <= 0) return false;
  }
  return true;
}

bool copy_to_output(const std::string &source, const std::string &path, std::string *error) {
  const int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  OutputFile out;
  const bool ok = from >= 0 && fstat(from, &st) == 0 && S_ISREG(st.st_mode) && out.create(path, nullptr) &&
                  copy_file_contents(from, out.fd(), static_cast<size_t>(st.st_size)) && out.commit(nullptr);
  if (from >= 0) close(from);
  if (!ok) *error = path + ": cannot write";
  return ok;
}

}  // namespace sim

#include "tools/osfile/osfile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace osfile {

// Works bit by bit from the top, starting at 0 with no final inversion, so empty input gives 0.
// The single byte 0x01 is loaded as 0x0100, seven shifts make it 0x8000, and the eighth pushes the
// bit out and leaves 0x1021.
uint16_t crc16_xmodem(const uint8_t *data, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; i++) {
    crc ^= (uint16_t)(data[i] << 8);
    for (int bit = 0; bit < 8; bit++) {
      crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
  }
  return crc;
}

std::array<uint8_t, 32> sha256(const uint8_t *data, size_t len) {
  std::array<uint8_t, 32> out{};
  unsigned int out_len = 0;
  if (EVP_Digest(data, len, out.data(), &out_len, EVP_sha256(), nullptr) != 1 || out_len != 32) {
    throw std::runtime_error("sha256 failed");
  }
  return out;
}

std::string hex_upper(const uint8_t *data, size_t len) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < len; i++) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

uint32_t get_be32(const Bytes &b, size_t off) {
  // at() throws on an offset past the end, so a truncated file raises an exception instead of an
  // out-of-bounds read.
  return (uint32_t)b.at(off) << 24 | (uint32_t)b.at(off + 1) << 16 | (uint32_t)b.at(off + 2) << 8 | b.at(off + 3);
}

void put_be32(Bytes &b, size_t off, uint32_t v) {
  b.at(off) = (uint8_t)(v >> 24);
  b.at(off + 1) = (uint8_t)(v >> 16);
  b.at(off + 2) = (uint8_t)(v >> 8);
  b.at(off + 3) = (uint8_t)v;
}

void fix_crcs(Bytes &file) {
  if (file.size() < kHeadSize) {
    throw std::runtime_error("file shorter than its head");
  }
  uint64_t data_len = get_be32(file, kOffDataLen);
  // The stored data checksum is left alone when the length is all ones or exceeds what the file
  // holds. data_len is 64 bits wide so that the sum cannot wrap.
  if (data_len != 0xFFFFFFFFu && kHeadSize + data_len <= file.size()) {
    put_be32(file, kOffDataCrc, crc16_xmodem(file.data() + kHeadSize, data_len));
  }
  // This has to come last: it covers the head from byte 8 on, so a field changed there afterwards
  // would make it stale.
  put_be32(file, kOffHeadCrc, crc16_xmodem(file.data() + 8, kHeadSize - 8));
}

Bytes build_file(const FileSpec &spec) {
  if (spec.subs.size() > 8) {
    throw std::runtime_error("at most 8 sub-files");
  }
  Bytes file(kHeadSize, 0);
  put_be32(file, kOffKind, spec.kind);
  put_be32(file, kOffFileId, spec.file_id);
  put_be32(file, kOffSubNum, (uint32_t)spec.subs.size());
  // Offsets count from the end of the head, without padding: sub-files of 5 and 7 bytes get
  // offsets 0 and 5 and a data length of 12.
  uint64_t offset = 0;
  for (size_t i = 0; i < spec.subs.size(); i++) {
    const SubFile &s = spec.subs[i];
    put_be32(file, kOffSubs + 12 * i, s.id);
    put_be32(file, kOffSubs + 12 * i + 4, (uint32_t)offset);
    put_be32(file, kOffSubs + 12 * i + 8, (uint32_t)s.data.size());
    file.insert(file.end(), s.data.begin(), s.data.end());
    offset += s.data.size();
  }
  // The total is kept in 64 bits, so sizes that were cut to 32 bits in the entries above are still
  // caught here. All ones is refused too, because fix_crcs does not treat it as a real length.
  if (offset >= 0xFFFFFFFFu) {
    throw std::runtime_error("data too long for a head");
  }
  put_be32(file, kOffDataLen, (uint32_t)offset);
  fix_crcs(file);
  return file;
}

Bytes build_simple(const Bytes &payload, uint32_t sub_id, uint32_t kind, uint32_t file_id) {
  FileSpec spec;
  spec.kind = kind;
  spec.file_id = file_id;
  spec.subs.push_back({sub_id, payload});
  return build_file(spec);
}

Bytes build_package(const Bytes &kernel, const Bytes &initrd, const Bytes &dtb, uint32_t kind,
                    const std::vector<SubFile> &extra) {
  FileSpec spec;
  spec.kind = kind;
  // Each inner file brings its own head, so the outer length is kHeadSize plus the payload, and a
  // 100-byte kernel puts the initrd at kHeadSize + 100. The extra files are added as they are,
  // without a head. The limit of 8 leaves room for five of them with a dtb and six without.
  spec.subs.push_back({kKernelId, build_simple(kernel, kKernelId)});
  spec.subs.push_back({kInitrdId, build_simple(initrd, kInitrdId)});
  if (!dtb.empty()) {
    spec.subs.push_back({kDtbId, build_simple(dtb, kDtbId)});
  }
  spec.subs.insert(spec.subs.end(), extra.begin(), extra.end());
  return build_file(spec);
}

Bytes build_dtbn(const std::vector<DtbnTree> &trees) {
  if (trees.size() > kDtbnMaxTrees) {
    throw std::runtime_error(std::to_string(trees.size()) + " trees: a container holds at most " +
                             std::to_string(kDtbnMaxTrees) + " (the loader refuses more)");
  }
  // A 16-byte header, one 32-byte entry per tree, then the trees back to back. Entries hold no
  // offset, so a reader has to add up the lengths: with trees of 100 and 50 bytes the first starts
  // at 80 and the second at 180. The last 8 bytes of an entry stay zero.
  Bytes out(16 + 32 * trees.size(), 0);
  put_be32(out, 0, kDtbnMagic);
  put_be32(out, 4, (uint32_t)trees.size());
  for (size_t i = 0; i < trees.size(); i++) {
    size_t e = 16 + 32 * i;
    put_be32(out, e, kDtbEntryMagic);
    put_be32(out, e + 4, (uint32_t)trees[i].dtb.size());
    for (size_t k = 0; k < 4; k++) {
      put_be32(out, e + 8 + 4 * k, trees[i].select[k]);
    }
  }
  for (const DtbnTree &t : trees) {
    out.insert(out.end(), t.dtb.begin(), t.dtb.end());
  }
  return out;
}

uint64_t file_size(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  }
  // Callers rely on the size before they read, and st_size gives no usable length for pipes or
  // devices.
  if (!S_ISREG(st.st_mode)) {
    throw std::runtime_error(path + " is not a regular file");
  }
  return (uint64_t)st.st_size;
}

Bytes read_file(const std::string &path, uint64_t max_size) {
  const uint64_t size = file_size(path);
  // Checked before the buffer is allocated, so the limit also bounds the memory used.
  if (size > max_size) {
    throw std::runtime_error(path + " is " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(max_size) + " it may have");
  }
  std::ifstream in(path, std::ios::binary);
  Bytes data(size);
  in.read(reinterpret_cast<char *>(data.data()), (std::streamsize)size);
  if (!in || in.gcount() != (std::streamsize)size) {
    throw std::runtime_error("cannot read " + path);
  }
  return data;
}

namespace {

bool write_all(int fd, const uint8_t *p, size_t n, off_t at) {
  while (n > 0) {
    // pwrite may take fewer bytes than asked for, so the loop continues with the rest. A signal
    // just repeats the call, while a result of 0 counts as failure, which keeps the loop from
    // spinning.
    ssize_t done = pwrite(fd, p, n, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= (size_t)done;
    at += done;
  }
  return true;
}

// Copies the open file src into dst from the start; false on a failed read or write.
bool copy_all(int src, int dst) {
  // Static because 1 MiB is a lot for a stack; two copies must therefore not run at the same time.
  static uint8_t chunk[1 << 20];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(src, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(dst, chunk, (size_t)n, at)) return false;
    at += n;
  }
}

// The file a write to path replaces: the one a symbolic link names. A
// path that exists must be a regular file: a FIFO or a device is not
// replaced by renaming, and writing into one may block or lose the data.
std::string output_target(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  std::string target = path;
  if (S_ISLNK(st.st_mode)) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    target = real;
    std::free(real);
    if (stat(target.c_str(), &st) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("cannot write " + path + ": not a regular file");
  return target;
}

// Writes the file at path whole through a temporary file beside it, which
// fill writes, then renames over it: on any failure (a full filesystem, a
// file-size limit, a failed close) path is left as it was and the
// temporary is removed. mode is the new file's permission bits.
void replace_file(const std::string &path, mode_t mode, const std::function<bool(int fd)> &fill) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string tmp = dir + "/.osfile-XXXXXX";
  const int out = mkstemp(tmp.data());
  if (out < 0) {
    throw std::runtime_error("cannot write a copy of " + path + " in " + dir + ": " + std::strerror(errno));
  }
  const bool ok = fill(out) && fchmod(out, mode) == 0 && fsync(out) == 0;
  const int saved = errno;
  if (close(out) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
    const int why = ok ? errno : saved;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path + " (left as it was): " + std::strerror(why));
  }
}

}  // namespace

void write_file(const std::string &path, const Bytes &data) {
  const std::string target = output_target(path);
  struct stat st;
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    // Renaming would replace a file one may not write; opening it would not.
    if (access(target.c_str(), W_OK) != 0)
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  replace_file(target, mode, [&data](int fd) { return write_all(fd, data.data(), data.size(), 0); });
}

namespace {

// The image at path (a real path), open and locked for this writer alone
// until the descriptor is closed. The lock is the inode's: one taken on an
// image another writer has since renamed a new file over guards nothing,
// so then it is taken again on the file the path names now.
int lock_image(const std::string &path) {
  for (;;) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    if (locked != 0 || fstat(fd, &held) != 0) {
      const int saved = errno;
      close(fd);
      throw std::runtime_error("cannot lock " + path + ": " + std::strerror(saved));
    }
    if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    close(fd);
  }
}

}  // namespace

void place_into(const std::string &image, uint64_t offset, const Bytes &data) {
  (void)file_size(image);  // a regular file, not a FIFO to block on
  // The file a symbolic link names is replaced, not the link.
  char *real = realpath(image.c_str(), nullptr);
  if (real == nullptr) throw std::runtime_error("cannot read " + image + ": " + std::strerror(errno));
  const std::string path = real;
  std::free(real);
  // Held from the read through the rename: concurrent placements into one
  // image each land, none copies the image before another's rename.
  const int in = lock_image(path);
  struct stat st;
  if (fstat(in, &st) != 0) {
    const int saved = errno;
    close(in);
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(saved));
  }
  const uint64_t size = (uint64_t)st.st_size;
  if (offset > size || data.size() > size - offset) {
    close(in);
    throw std::runtime_error("the file (" + std::to_string(data.size()) + " bytes) does not fit into " + path + " (" +
                             std::to_string(size) + " bytes) at offset " + std::to_string(offset));
  }
  try {
    replace_file(path, st.st_mode & 07777,
                 [&](int out) { return copy_all(in, out) && write_all(out, data.data(), data.size(), (off_t)offset); });
  } catch (...) {
    close(in);
    throw;
  }
  close(in);
}

Bytes dtc_compile(const std::string &dts, const std::string &source_name, unsigned out_version) {
  const char *tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  std::string dir = base + "/osfile-dtc-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder in " + base + ": " + std::strerror(errno));
  }
  // Gone on every way out, a thrown failure included.
  struct RemoveDir {
    std::string dir;
    ~RemoveDir() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{dir};
  std::string src = dir + "/in.dts", dst = dir + "/out.dtb", err = dir + "/dtc.err";
  write_file(src, Bytes(dts.begin(), dts.end()));
  const std::string version = std::to_string(out_version);
  pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) dup2(fd, 2);
    execlp("dtc", "dtc", "-q", "-I", "dts", "-O", "dtb", "-V", version.c_str(), "-o", dst.c_str(), src.c_str(),
           (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(err);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      throw std::runtime_error(source_name + ": dtc not found (Debian package device-tree-compiler)");
    }
    // dtc names its input by the temporary path: name the user's source instead.
    for (size_t at; (at = message.find(src)) != std::string::npos;) message.replace(at, src.size(), source_name);
    throw std::runtime_error(source_name + ": dtc failed:\n" + message);
  }
  return read_file(dst);
}

}  // namespace osfile

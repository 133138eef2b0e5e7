// ext4 group: partitions are real ext4 images read through libext2fs, so a
// damaged superblock is a real mount failure.
#include <ext2fs/ext2fs.h>

#include <string>

#include "platform/phys_mem.h"
#include "sim/board/models.h"
#include "sim/board/net_ext4/net_ext4.h"

namespace sim {
namespace {

// The one open filesystem, null when nothing is mounted. It goes together with the model's mounted
// number, and close_fs clears both.
ext2_filsys g_fs = nullptr;

// Can be called with nothing mounted. ext2fs_close_free also sets g_fs to null, so a second call
// does not close twice.
void close_fs() {
  if (g_fs != nullptr) {
    ext2fs_close_free(&g_fs);
  }
  ext4_model().mounted = 0;
}

int ext4_mount(uint32_t partition) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_EXT4, BS_EXT4_MOUNT, {partition})) return *f;
  Ext4Model &m = ext4_model();
  // The previous mount is dropped before the new image is looked up, so a failed mount leaves
  // nothing mounted rather than the old partition.
  close_fs();
  auto it = m.partition_images.find(partition);
  // A partition without an image and an image libext2fs rejects give the same result and the same
  // "failed" event.
  if (it == m.partition_images.end() || ext2fs_open(it->second.c_str(), 0, 0, 0, unix_io_manager, &g_fs) != 0) {
    g_fs = nullptr;
    m.events.push_back("mount " + std::to_string(partition) + " failed");
    return kSimExt4Failed;
  }
  m.mounted = partition;
  m.events.push_back("mount " + std::to_string(partition));
  return 0;
}

int ext4_umount() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_EXT4, BS_EXT4_UMOUNT, {})) return *f;
  close_fs();
  ext4_model().events.push_back("umount");
  return 0;
}

// On entry *size is the room at dest, on success the file's length; the failure paths leave it
// unchanged. Only whole files are read, hence the refusal of a non-zero offset.
int ext4_read_file(const char *path, uint64_t offset, uint64_t dest, uint32_t *size) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_EXT4, BS_EXT4_READ_FILE, {offset, dest, arg(size)}, path ? path : "")) return *f;
  Ext4Model &m = ext4_model();
  if (g_fs == nullptr || path == nullptr || size == nullptr || offset != 0) return kSimExt4Failed;
  m.events.push_back(std::string("read ") + path);
  ext2_ino_t ino = 0;
  if (ext2fs_namei(g_fs, EXT2_ROOT_INO, EXT2_ROOT_INO, path, &ino) != 0) return kSimExt4NoFile;
  ext2_file_t file = nullptr;
  if (ext2fs_file_open(g_fs, ino, 0, &file) != 0) return kSimExt4Failed;
  uint64_t length = ext2fs_file_get_size(file);
  if (length > *size) {
    ext2fs_file_close(file);
    return kSimExt4TooLarge;
  }
  uint8_t *dst = static_cast<uint8_t *>(phys_to_ptr(dest, length == 0 ? 1 : length));
  uint64_t done = 0;
  while (dst != nullptr && done < length) {
    unsigned int got = 0;
    // A read may return fewer bytes than asked for, hence the loop; a read of 0 bytes before the
    // end must stop it, or it would spin forever.
    if (ext2fs_file_read(file, dst + done, (unsigned int)(length - done), &got) != 0 || got == 0) break;
    done += got;
  }
  ext2fs_file_close(file);
  // Also catches a dest outside simulated DDR for a non-empty file: the loop never ran, so done is
  // still 0.
  if (done != length) return kSimExt4Failed;
  *size = (uint32_t)length;
  return 0;
}

}  // namespace

Ext4Model &ext4_model() {
  static Ext4Model model;
  return model;
}

// The image is closed before the model is replaced. The partition table is emptied too, so a
// profile has to be loaded again before a mount can succeed; the network ports and timeout stay as
// they were.
void reset_net_ext4_models() {
  close_fs();
  ext4_model() = Ext4Model{};
  NetModel &n = net_model();
  n.transfers.clear();
  n.last_curl_code = 0;
}

void fill_ext4(SimBoard::GroupOps &ops) {
  ops[BS_EXT4_MOUNT] = op_ptr<BsExt4MountFn>(ext4_mount);
  ops[BS_EXT4_UMOUNT] = op_ptr<BsExt4UmountFn>(ext4_umount);
  ops[BS_EXT4_READ_FILE] = op_ptr<BsExt4ReadFileFn>(ext4_read_file);
}

}  // namespace sim

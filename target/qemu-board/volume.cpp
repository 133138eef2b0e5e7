// The board's console lines and the files on its own volume.
#include <stdarg.h>

#include "bounded/bounded.h"
#include "target/qemu-board/board.h"

namespace {

const EfiGuid kFileInfoGuid = EFI_FILE_INFO_GUID_INIT;

void output(const char *text) {
  EfiChar16 wide[600];
  uint32_t n = 0;
  for (const char *p = text; *p != '\0' && n + 2 < sizeof(wide) / sizeof(wide[0]); ++p) {
    if (*p == '\n') wide[n++] = u'\r';
    wide[n++] = static_cast<unsigned char>(*p);
  }
  wide[n] = 0;
  (void)g_board.st->con_out->output_string(g_board.st->con_out, wide);
}

}  // namespace

void qb_print(const char *fmt, ...) {
  char line[512] = "qemu-board: ";
  const uint32_t head = str_len(line);
  va_list args;
  va_start(args, fmt);
  const int r = vsnprintf_core(line + head, sizeof(line) - head, fmt, args);
  va_end(args);
  if (r < 0 && r != FMT_TRUNCATED) return;
  output(line);
}

EfiStatus qb_open(const char *name, uint64_t mode, EfiFileProtocol **file) {
  EfiChar16 wide[64];
  uint32_t n = 0;
  for (; name[n] != '\0' && n + 1 < 64; ++n) wide[n] = static_cast<unsigned char>(name[n]);
  wide[n] = 0;
  return g_board.root->open(g_board.root, file, wide, mode, 0);
}

EfiStatus qb_file_size(EfiFileProtocol *file, uint64_t *size) {
  // The info ends in the file's name: room for a short one.
  uint64_t buf[64];
  uint64_t len = sizeof(buf);
  const EfiStatus s = file->get_info(file, &kFileInfoGuid, &len, buf);
  if (s != EFI_SUCCESS) return s;
  *size = reinterpret_cast<const EfiFileInfoHead *>(buf)->file_size;
  return EFI_SUCCESS;
}

EfiStatus qb_read_at(EfiFileProtocol *file, uint64_t offset, void *buf, uint64_t len) {
  EfiStatus s = file->set_position(file, offset);
  if (s != EFI_SUCCESS) return s;
  uint64_t got = len;
  s = file->read(file, &got, buf);
  if (s != EFI_SUCCESS) return s;
  return got == len ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EfiStatus qb_write_at(EfiFileProtocol *file, uint64_t offset, const void *buf, uint64_t len) {
  EfiStatus s = file->set_position(file, offset);
  if (s != EFI_SUCCESS) return s;
  uint64_t put = len;
  s = file->write(file, &put, const_cast<void *>(buf));
  if (s != EFI_SUCCESS) return s;
  return put == len ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EfiStatus qb_read_file(const char *name, char **data, uint64_t *size) {
  EfiFileProtocol *file = nullptr;
  EfiStatus s = qb_open(name, EFI_FILE_MODE_READ, &file);
  if (s != EFI_SUCCESS) return s;
  uint64_t len = 0;
  void *buf = nullptr;
  s = qb_file_size(file, &len);
  if (s == EFI_SUCCESS) s = efi_bs<EfiAllocatePoolFn>(g_board.bs->allocate_pool)(kEfiLoaderData, len + 1, &buf);
  if (s == EFI_SUCCESS) {
    s = qb_read_at(file, 0, buf, len);
    if (s != EFI_SUCCESS) {
      (void)efi_bs<EfiFreePoolFn>(g_board.bs->free_pool)(buf);
    } else {
      static_cast<char *>(buf)[len] = '\0';
      *data = static_cast<char *>(buf);
      *size = len;
    }
  }
  (void)file->close(file);
  return s;
}

void qb_flush_files(void) {
  EfiFileProtocol *files[] = {g_board.nor, g_board.log};
  for (EfiFileProtocol *f : files) {
    if (f != nullptr) (void)f->flush(f);
  }
}

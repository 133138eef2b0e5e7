#include "bounded/bounded.h"
#include "loader/storage/flash.h"
#include "loader/storage/sec_log.h"
#include "platform/platform.h"

uint32_t slog_media_read(uint32_t media, void *dst, uint32_t dst_len, uint64_t src, uint32_t src_len) {
  // Checked before the media is chosen because nor_read is not given dst_len.
  if (src_len > dst_len) {
    log_print(LOG_ERROR, "[ERROR] Slog nor read para is err, srclen 0x%x, dstlen 0x%x\r\n", src_len, dst_len);
    return 0xFFFFFFFFu;
  }
  if (media == SEC_LOG_MEDIA_NOR) {
    return static_cast<uint32_t>(nor_read(dst, src, src_len));
  }
  if (media == SEC_LOG_MEDIA_RAM) {
    return static_cast<uint32_t>(
        memcpy_s(dst, dst_len, reinterpret_cast<const void *>(static_cast<uintptr_t>(src)), src_len));
  }
  log_print(LOG_ERROR, "[ERROR] Slog read media type is err %u\r\n", media);
  return 0xFFFFFFFFu;
}

uint32_t slog_media_write(uint32_t media, uint64_t dst, uint32_t dst_len, const void *src, uint32_t src_len) {
  if (src_len > dst_len) {
    log_print(LOG_ERROR, "[ERROR] Slog nor write para is err, srclen 0x%x, dstlen 0x%x\r\n", src_len, dst_len);
    return 0xFFFFFFFFu;
  }
  if (media == SEC_LOG_MEDIA_NOR) {
    return static_cast<uint32_t>(nor_write(dst, src, src_len));
  }
  // For RAM the 64-bit dst is itself a memory address, narrowed to pointer width.
  if (media == SEC_LOG_MEDIA_RAM) {
    return static_cast<uint32_t>(
        memcpy_s(reinterpret_cast<void *>(static_cast<uintptr_t>(dst)), dst_len, src, src_len));
  }
  log_print(LOG_ERROR, "[ERROR] Slog write media type is err %u\r\n", media);
  return 0xFFFFFFFFu;
}

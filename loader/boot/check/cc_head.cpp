#include "loader/boot/check/cc_head.h"

#include "bounded/bounded.h"
#include "platform/platform.h"

uint32_t cc_file_len(const CcHead *head) {
  if (head == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Get cc file data input para is null\r\n");
    return 0;
  }
  uint32_t len = cc_be32(head->data_len);
  return len == CC_LEN_INVALID ? 0 : len;
}

uint32_t cc_sub_file_size(const CcHead *head, uint32_t n) {
  if (head == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Get sub file size input para is null\r\n");
    return 0;
  }
  uint32_t sub_num = cc_be32(head->sub_num);
  log_print(LOG_PROGRESS, "Head fileid 0x%x, sub_num 0x%x\r\n", cc_be32(head->file_id), sub_num);
  if (n > sub_num || n > CC_SUB_FILE_MAX) {
    log_print(LOG_ERROR, "[ERROR] Get %u file, only %u\r\n", n, sub_num);
    return 0;
  }
  uint64_t data_len = cc_file_len(head);
  if (sub_num == 1 || n == 0) {
    return (uint32_t)data_len;
  }
  const CcSubFile &last = head->subs[n - 1];
  uint64_t end = (uint64_t)cc_be32(last.offset) + cc_be32(last.length);
  if (end > data_len || end == CC_LEN_INVALID) {
    return 0;
  }
  return (uint32_t)end;
}

int32_t cc_sub_file_index(const CcHead *head, uint32_t id) {
  if (head == nullptr) {
    return -1;
  }
  uint32_t count = cc_be32(head->sub_num);
  if (count > CC_SUB_FILE_MAX) {
    count = CC_SUB_FILE_MAX;
  }
  for (uint32_t i = 0; i < count; i++) {
    if (cc_be32(head->subs[i].id) == id) {
      return (int32_t)i;
    }
  }
  return -1;
}

uint32_t cc_sub_file_get(const CcHead *head, uint32_t id, CcSubFileInfo *out) {
  if (head == nullptr || out == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Invalid pointer.\n");
    return CC_ERR_NULL;
  }
  uint32_t stored_len = cc_be32(head->data_len);
  log_print(LOG_PROGRESS, "file_num=%u, file_len=0x%x\r\n", cc_be32(head->sub_num), stored_len);
  int32_t index = cc_sub_file_index(head, id);
  if (index < 0) {
    log_print(LOG_PROGRESS, "Get cc sub file(0x%x) not match\r\n", id);
    return CC_ERR_NO_ID;
  }
  const CcSubFile &sub = head->subs[index];
  uint64_t offset = cc_be32(sub.offset);
  uint64_t length = cc_be32(sub.length);
  // Bounds use the data actually present: an invalid data_len means none.
  uint64_t data_len = cc_file_len(head);
  if (length == CC_LEN_INVALID) {
    log_print(LOG_ERROR, "[ERROR] Invalid sub file len=0x%x\r\n", (uint32_t)length);
    return CC_ERR_INVALID;
  }
  if (CC_HEAD_SIZE + offset > data_len) {
    log_print(LOG_ERROR, "[ERROR] Invalid sub file len = 0x%x\r\n", stored_len);
    return CC_ERR_INVALID;
  }
  if (length == 0 || length > data_len || offset > data_len - length) {
    log_print(LOG_ERROR, "[ERROR] Invalid sub file len=0x%x, pkglen=0x%x\r\n", (uint32_t)length, stored_len);
    return CC_ERR_INVALID;
  }
  out->id = id;
  out->length = (uint32_t)length;
  out->data = const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(head)) + CC_HEAD_SIZE + offset;
  log_print(LOG_PROGRESS, "Get cc sub file(0x%x), len=0x%x\r\n", id, (uint32_t)length);
  return 0;
}

int cc_content_layout_check(const CcHead *head, uint32_t n, const uint32_t *ids, uint32_t count) {
  if (head == nullptr || n == 0 || n > CC_SUB_FILE_MAX || n > cc_be32(head->sub_num)) {
    return -1;
  }
  uint64_t data_len = cc_file_len(head);
  uint64_t next = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint64_t offset = cc_be32(head->subs[i].offset);
    uint64_t length = cc_be32(head->subs[i].length);
    if (offset != next || length == CC_LEN_INVALID || length > data_len - offset) {
      return -1;
    }
    next = offset + length;
  }
  for (uint32_t k = 0; k < count; k++) {
    int32_t index = cc_sub_file_index(head, ids[k]);
    if (index < 0 || (uint32_t)index >= n) {
      return -1;
    }
  }
  return 0;
}

int hash_to_str(char *buf, uint32_t size, const uint8_t digest[32]) {
  if (buf == nullptr || digest == nullptr || size == 0) {
    return -1;
  }
  for (uint32_t i = 0; i < SHA256_DIGEST_LEN; i++) {
    // Each failure happens while buf + 2i is still inside the buffer.
    if (sprintf_s(buf + 2 * i, size - 2 * i, "%02X", digest[i]) < 0) {
      return -1;
    }
  }
  return 0;
}

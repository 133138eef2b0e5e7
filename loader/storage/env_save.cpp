#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "loader/storage/flash.h"
#include "platform/platform.h"

int saveenv(void) {
  EnvStore &s = g_env_store;
  if (s.ready != 1) {
    return -1;
  }
  int main_ret = 0;
  int back_ret = 0;
  if (((s.check_state & ENV_CHECK_MAIN_BAD) != 0 || s.dirty == 1) && (s.unread & ENV_CHECK_MAIN_BAD) == 0) {
    main_ret = nor_write(s.main_offset, s.buffer, s.copy_size);
    log_print(LOG_PROGRESS, "Save env to main area\r\n");
  }
  if (((s.check_state & ENV_CHECK_BACK_BAD) != 0 || s.dirty == 1) && (s.unread & ENV_CHECK_BACK_BAD) == 0) {
    back_ret = nor_write(s.back_offset, s.buffer, s.copy_size);
    log_print(LOG_PROGRESS, "Save env to back area\r\n");
  }
  s.check_state = 0;
  s.dirty = 0;

  // Every copy whose write failed is rewritten by the next save.
  if (main_ret != 0) {
    s.check_state |= ENV_CHECK_MAIN_BAD;
  }
  if (back_ret != 0) {
    s.check_state |= ENV_CHECK_BACK_BAD;
  }
  if (main_ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to saveenv, ret: %d, %d\r\n", main_ret, back_ret);
    return -1;
  }
  if (back_ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to saveenv, ret: %d, %d\r\n", 0, back_ret);
    return -1;
  }
  return 0;
}

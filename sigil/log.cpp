/*
 * Formats a message into a temporary heap block, prints it with its code and frees the block. When
 * allocation or formatting fails, the entry is still printed from the raw format text.
 */
#include "sigil/log.h"

#include "bounded/bounded.h"
#include "platform/platform.h"
#include "sigil/memory.h"
#include "sigil/result.h"

#define SIGIL_LOG_BUFFER 2048u

void InternalLogOutput(uint32_t level, uint32_t code, const char *text) {
  if (level == SIGIL_LOG_NOTICE) {
    log_print(LOG_NOTABLE, "%s\r\n", text);
  } else {
    log_print(LOG_ERROR, "[ERROR] %s\r\n", text);
  }
  if (code != 0) {
    log_print(LOG_ERROR, "[ERROR] (err:%x)\r\n", code);
  }
}

void SigilLog(uint32_t level, const char *file, uint32_t line, const char *func, uint32_t code, const char *fmt, ...) {
  (void)file;
  (void)line;
  (void)func;
  const char *raw = fmt != nullptr ? fmt : "";
  char *buffer = nullptr;
  if (InternalMallocZero(&buffer, SIGIL_LOG_BUFFER) != SIGIL_OK) {
    // Printed directly, because another SigilLog call would need the same allocation again.
    log_print(LOG_ERROR, "[ERROR] %s\r\n", "Allocate memory for log message failed.");
    log_print(LOG_ERROR, "[ERROR] (err:%x)\r\n", SIGIL_ERR_NO_MEMORY);
    InternalLogOutput(level, code, raw);
    return;
  }
  const char *text = buffer;
  // Without a format the zeroed buffer serves as an empty text, so a code-only error prints an
  // empty "[ERROR] " line and then its code.
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    const int written = vsnprintf_core(buffer, SIGIL_LOG_BUFFER, fmt, args);
    va_end(args);
    if (written <= 0) {
      buffer[0] = '\0';
      log_print(LOG_ERROR, "[ERROR] %s\r\n", "format log message failed.");
      text = fmt;
    }
  }
  InternalLogOutput(level, code, text);
  InternalFree(buffer);
}

// The library's log call. Every entry is formatted into a 2048-byte block and
// printed through log_print: level 1 as a notice ("%s\r\n" at level 0), any
// other level as "[ERROR] %s\r\n" at level 2; a nonzero code adds the line
// "[ERROR] (err:%x)\r\n". File, line and function name are accepted, not printed.
#ifndef TESSARIN_SIGIL_LOG_H
#define TESSARIN_SIGIL_LOG_H

#include <stdarg.h>
#include <stdint.h>

#define SIGIL_LOG_FILE "sigil_log.log"
#define SIGIL_LOG_NOTICE 1u
#define SIGIL_LOG_ERROR 0u

// fmt may be NULL (the text is then empty). An entry that cannot be allocated
// or formatted still prints: the raw format text stands in for the message.
void SigilLog(uint32_t level, const char *file, uint32_t line, const char *func, uint32_t code, const char *fmt, ...)
    __attribute__((format(printf, 6, 7)));
// The output step of SigilLog.
void InternalLogOutput(uint32_t level, uint32_t code, const char *text);

// A code-only entry and an entry with a message, at the call's own line.
#define SIGIL_LOG_CODE(level, func, code) SigilLog((level), SIGIL_LOG_FILE, __LINE__, (func), (code), nullptr)
#define SIGIL_LOG_MSG(level, func, code, ...) SigilLog((level), SIGIL_LOG_FILE, __LINE__, (func), (code), __VA_ARGS__)

#endif

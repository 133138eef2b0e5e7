// libtpms behind the TIS model. Its NV state lives in the board's memory;
// volatile and saved states are not kept, so every power-on starts with
// reset PCRs.
#include "sim/board/tpm/tpm_engine.h"

#include <libtpms/tpm_error.h>
#include <libtpms/tpm_library.h>
#include <libtpms/tpm_memory.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

// Runs the process's one libtpms instance on top of a caller-owned NV vector. g_nv is both the
// pointer to that vector and the on/off flag: power-on sets it before TPMLIB_MainInit so that the
// load callback finds the state, and power-off clears it only after TPMLIB_Terminate. While the
// TPM is on, commands pass through tpm_engine_process and libtpms hands changed state back through
// nvram_store. A candidate state is tried in a forked child, which leaves the caller's TPM as it
// was.
std::vector<uint8_t> *g_nv = nullptr;
// Never reset, so the version choice and the callbacks are set up once per process and later
// power-ons skip both.
bool g_version_chosen = false;
const char kPermanentName[] = "permall";

TPM_RESULT nvram_init() {
  return TPM_SUCCESS;
}

TPM_RESULT nvram_load(unsigned char **data, uint32_t *length, uint32_t, const char *name) {
  // TPM_RETRY tells libtpms that no such state exists, whereas TPM_FAIL would be an error; an
  // empty vector therefore leads to a newly manufactured TPM.
  if (g_nv == nullptr || g_nv->empty() || std::strcmp(name, kPermanentName) != 0) return TPM_RETRY;
  // libtpms takes over this buffer and frees it itself, so it has to come from its own allocator.
  if (TPM_Malloc(data, static_cast<uint32_t>(g_nv->size())) != TPM_SUCCESS) return TPM_FAIL;
  std::memcpy(*data, g_nv->data(), g_nv->size());
  *length = static_cast<uint32_t>(g_nv->size());
  return TPM_SUCCESS;
}

TPM_RESULT nvram_store(const unsigned char *data, uint32_t length, uint32_t, const char *name) {
  // States under other names are dropped but still reported as stored, so libtpms carries on.
  if (g_nv != nullptr && std::strcmp(name, kPermanentName) == 0) g_nv->assign(data, data + length);
  return TPM_SUCCESS;
}

TPM_RESULT nvram_delete(uint32_t, const char *, TPM_BOOL) {
  return TPM_SUCCESS;
}
TPM_RESULT io_init() {
  return TPM_SUCCESS;
}
TPM_RESULT io_locality(TPM_MODIFIER_INDICATOR *locality, uint32_t) {
  *locality = 0;
  return TPM_SUCCESS;
}
TPM_RESULT io_presence(TPM_BOOL *present, uint32_t) {
  *present = FALSE;
  return TPM_SUCCESS;
}

std::string engine_error(const char *what, TPM_RESULT rc) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(rc));
  return std::string("libtpms ") + what + " failed (" + code + ")";
}

// A simulator failure, not the loader's: in a boot process it ends the boot
// as one (kSimFailed).
[[noreturn]] void engine_failed(const char *what, TPM_RESULT rc) {
  throw std::runtime_error(engine_error(what, rc));
}

void choose_version() {
  if (!g_version_chosen) {
    TPM_RESULT rc = TPMLIB_ChooseTPMVersion(TPMLIB_TPM_VERSION_2);
    if (rc != TPM_SUCCESS) engine_failed("ChooseTPMVersion", rc);
    static libtpms_callbacks callbacks = {sizeof(libtpms_callbacks),
                                          nvram_init,
                                          nvram_load,
                                          nvram_store,
                                          nvram_delete,
                                          io_init,
                                          io_locality,
                                          io_presence};
    rc = TPMLIB_RegisterCallbacks(&callbacks);
    if (rc != TPM_SUCCESS) engine_failed("RegisterCallbacks", rc);
    // Reached only when both calls succeeded; after a throw the next power-on tries again.
    g_version_chosen = true;
  }
}

}  // namespace

// The vector must stay alive and in place until power-off, because the callbacks keep reading and
// writing through the pointer.
void tpm_engine_power_on(std::vector<uint8_t> *nv) {
  tpm_engine_power_off();
  choose_version();
  g_nv = nv;
  TPM_RESULT rc = TPMLIB_MainInit();
  if (rc != TPM_SUCCESS) {
    // Left off: the next access tries again, and fails the same way.
    TPMLIB_Terminate();
    g_nv = nullptr;
    engine_failed("MainInit", rc);
  }
}

bool tpm_engine_check_state(const std::vector<uint8_t> &nv, std::string *why) {
  if (nv.empty()) return true;
  // libtpms may crash on a damaged state rather than refuse it: it reads the
  // state in a child process, which hands back its answer.
  int fds[2];
  if (pipe(fds) != 0) {
    *why = std::string("cannot make a pipe to check it: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *why = std::string("cannot start a process to check it: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    TPM_RESULT rc = TPM_FAIL;
    try {
      // Acts on the child's copy of memory, so the caller's TPM stays on and its NV vector is
      // untouched.
      tpm_engine_power_off();
      choose_version();
      std::vector<uint8_t> copy(nv);
      g_nv = &copy;
      rc = TPMLIB_ValidateState(TPMLIB_STATE_PERMANENT, 0);
    } catch (...) {
    }
    const bool sent = write(fds[1], &rc, sizeof rc) == static_cast<ssize_t>(sizeof rc);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(sent ? 0 : 1);
  }
  // With this end left open, read() would never see end of file if the child died without writing.
  close(fds[1]);
  TPM_RESULT rc = TPM_FAIL;
  ssize_t got;
  while ((got = read(fds[0], &rc, sizeof rc)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested first because a crash usually also leaves got at 0, which the next check would report
  // less precisely.
  if (WIFSIGNALED(status)) {
    *why = "libtpms crashed reading it, signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != static_cast<ssize_t>(sizeof rc)) {
    *why = "the process checking it gave no answer";
    return false;
  }
  if (rc == TPM_SUCCESS) return true;
  *why = engine_error("ValidateState", rc);
  return false;
}

void tpm_engine_power_off() {
  if (g_nv == nullptr) return;
  TPMLIB_Terminate();
  g_nv = nullptr;
}

const std::vector<uint8_t> *tpm_engine_nv() {
  return g_nv;
}

std::vector<uint8_t> tpm_engine_process(const std::vector<uint8_t> &command) {
  unsigned char *rsp = nullptr;
  uint32_t rsp_size = 0, rsp_buf_size = 0;
  std::vector<uint8_t> cmd(command);
  TPM_RESULT rc = TPMLIB_Process(&rsp, &rsp_size, &rsp_buf_size, cmd.data(), static_cast<uint32_t>(cmd.size()));
  std::vector<uint8_t> out;
  if (rc == TPM_SUCCESS && rsp != nullptr) out.assign(rsp, rsp + rsp_size);
  // Freed before the throw below, so a failed command does not leak the buffer; out already holds
  // its own copy.
  TPM_Free(rsp);
  if (rc != TPM_SUCCESS) engine_failed("Process", rc);
  return out;
}

}  // namespace sim

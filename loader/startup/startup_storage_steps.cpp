// Start-up steps over flash storage: the secure log, then the environment.
#include "loader/platform/platform.h"
#include "loader/startup/startup_steps.h"
// Interim until the storage module is in the tree: without it the secure log
// stays off and the environment is not ready, as after a failed Env_init.
#if __has_include("loader/storage/env.h")
#include "loader/storage/env.h"
#define STARTUP_HAVE_ENV 1
#endif
#if __has_include("loader/storage/sec_log.h")
#include "loader/storage/sec_log.h"
#define STARTUP_HAVE_SEC_LOG 1
#endif

void step_sec_log(StartupState *state)
{
    (void)state;
    log_print(LOG_PROGRESS, "Begin init env\r\n");
#ifdef STARTUP_HAVE_SEC_LOG
    int ret = sec_log_init();
#else
    int ret = 0;
#endif
    if (ret != 0) {
        log_print(LOG_ERROR, "[ERROR] Sec log initialize failed(%d), continue\r\n", ret);
    }
    log_print(LOG_PROGRESS, "Init sec log end\r\n");
}

void step_flash_env(StartupState *state)
{
    (void)state;
    log_print(LOG_PROGRESS, "Begin init env\r\n");
#ifdef STARTUP_HAVE_ENV
    int init_ret = Env_init();
#else
    int init_ret = -1;
#endif
    if (init_ret != 0) {
        log_print(LOG_ERROR, "[ERROR] Flash env initialize failed(0x%x), continue\r\n", -1);
    } else {
#ifdef STARTUP_HAVE_ENV
        int ret = saveenv();
#else
        int ret = -1;
#endif
        if (ret != 0) {
            log_print(LOG_ERROR, "[ERROR] Flash env initialize failed(0x%x), continue\r\n", ret);
        }
    }
    log_print(LOG_PROGRESS, "Init env end\r\n");
}

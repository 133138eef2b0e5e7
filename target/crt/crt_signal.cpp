// Signals for libcrypto's CPU-feature probe, which would catch SIGILL while
// trying instructions. UEFI has no signals: every call fails (-1), so no
// handler is ever installed, and the probe's long jump out of one cannot be
// reached.
extern "C" int sigfillset(void *set) {
  (void)set;
  return -1;
}

extern "C" int sigdelset(void *set, int signal) {
  (void)set;
  (void)signal;
  return -1;
}

extern "C" int sigprocmask(int how, const void *set, void *old) {
  (void)how;
  (void)set;
  (void)old;
  return -1;
}

extern "C" int sigaction(int signal, const void *action, void *old) {
  (void)signal;
  (void)action;
  (void)old;
  return -1;
}

// The long jump out of the SIGILL handler (glibc's checking siglongjmp).
// Without a handler nothing calls it; should anything do, it stops here.
extern "C" [[noreturn]] void __longjmp_chk(void *env, int value) {
  (void)env;
  (void)value;
  __builtin_trap();
}

// glibc's SIG_ERR: signal handlers cannot be set.
extern "C" void *signal(int signal, void *handler) {
  (void)signal;
  (void)handler;
  return reinterpret_cast<void *>(-1L);
}

// setjmp without a saved context: it returns 0 (the direct return), and the
// long jump that would need the context stops here instead.
extern "C" int _setjmp(void *env) {
  (void)env;
  return 0;
}

extern "C" [[noreturn]] void _longjmp(void *env, int value) {
  (void)env;
  (void)value;
  __builtin_trap();
}

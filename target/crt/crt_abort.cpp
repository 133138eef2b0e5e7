// abort: libcrypto's last resort (OPENSSL_die). The application stops at once;
// the firmware's exception handler reports it.
extern "C" [[noreturn]] void abort(void) {
  __builtin_trap();
}

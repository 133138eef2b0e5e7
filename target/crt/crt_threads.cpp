// POSIX threads for libcrypto, which Debian builds thread-safe. A UEFI
// application runs one thread (the firmware's timer notifications do not call
// libcrypto), so these are the single-threaded versions and they do what the
// calls promise: once-only initialisation runs once, a lock is always free,
// per-thread values are per-process values. libcrypto's start-up fails without
// them, so none of them is a failing stub.
#include <stddef.h>

#include "target/crt/crt_fail.h"

typedef void (*OnceFn)(void);
typedef void (*KeyDestructorFn)(void *);

extern "C" int pthread_once(int *once, OnceFn init) {
  if (*once == 0) {
    *once = 1;  // before the call: an init that asks again does not recurse
    init();
  }
  return 0;
}

extern "C" int pthread_rwlock_init(void *lock, const void *attr) {
  (void)lock;
  (void)attr;
  return 0;
}

extern "C" int pthread_rwlock_destroy(void *lock) {
  (void)lock;
  return 0;
}

extern "C" int pthread_rwlock_rdlock(void *lock) {
  (void)lock;
  return 0;
}

extern "C" int pthread_rwlock_wrlock(void *lock) {
  (void)lock;
  return 0;
}

extern "C" int pthread_rwlock_unlock(void *lock) {
  (void)lock;
  return 0;
}

extern "C" unsigned long pthread_self(void) {
  return 1;
}

namespace {

// libcrypto creates two keys (error state, thread-local init state).
constexpr unsigned kMaxKeys = 8;

struct KeySlot {
  bool used;
  void *value;
};
KeySlot g_keys[kMaxKeys];

}  // namespace

// The destructor would run when a thread ends; the one thread never does.
extern "C" int pthread_key_create(unsigned *key, KeyDestructorFn destructor) {
  (void)destructor;
  for (unsigned i = 0; i < kMaxKeys; ++i) {
    if (!g_keys[i].used) {
      g_keys[i] = {true, nullptr};
      *key = i;
      return 0;
    }
  }
  return kCrtEagain;
}

extern "C" int pthread_key_delete(unsigned key) {
  if (key >= kMaxKeys || !g_keys[key].used) return kCrtEinval;
  g_keys[key] = {false, nullptr};
  return 0;
}

extern "C" void *pthread_getspecific(unsigned key) {
  return key < kMaxKeys && g_keys[key].used ? g_keys[key].value : nullptr;
}

extern "C" int pthread_setspecific(unsigned key, const void *value) {
  if (key >= kMaxKeys || !g_keys[key].used) return kCrtEinval;
  g_keys[key].value = const_cast<void *>(value);
  return 0;
}

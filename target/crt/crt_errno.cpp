// errno: one thread, one variable.
namespace {
int g_errno = 0;
}  // namespace

extern "C" int *__errno_location(void) {
  return &g_errno;
}

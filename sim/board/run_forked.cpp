// One boot in a forked child: the child runs it on a copy of the board and
// hands its results back through a pipe, which the parent reads as they come.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "sim/board/memory/large_bytes.h"
#include "sim/board/models.h"

namespace sim {

namespace {

// A byte stream for handing a child's results to the parent through a pipe:
// small items are buffered, large ones (hand-off files, an unmapped flash
// image) go straight to the pipe, and the parent reads while the child writes.
struct Writer {
  int fd;
  std::vector<uint8_t> buf;
  void flush() {
    write_all(fd, buf.data(), buf.size());
    buf.clear();
  }
  void u64(uint64_t v) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&v);
    buf.insert(buf.end(), b, b + 8);
    if (buf.size() >= (64u << 10)) flush();
  }
  void bytes(const void *p, size_t n) {
    u64(n);
    if (n < (64u << 10)) {
      const uint8_t *b = static_cast<const uint8_t *>(p);
      buf.insert(buf.end(), b, b + n);
      return;
    }
    flush();
    write_all(fd, p, n);
  }
  static void write_all(int fd, const void *p, size_t len) {
    const uint8_t *data = static_cast<const uint8_t *>(p);
    size_t done = 0;
    while (done < len) {
      ssize_t n = write(fd, data + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
};

// Reads the child's stream as it comes, until the deadline (timeout_ms 0:
// none). A stream that ends early or a deadline that passes clears ok.
struct Reader {
  using Clock = std::chrono::steady_clock;
  int fd;
  uint64_t timeout_ms;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = true;
  bool timed_out = false;
  bool wait_readable() {
    if (timeout_ms == 0) return true;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timed_out = true;
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, INT32_MAX)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // let read() report it
    }
  }
  bool read_exact(void *p, size_t len) {
    uint8_t *data = static_cast<uint8_t *>(p);
    size_t done = 0;
    while (ok && done < len) {
      if (!wait_readable()) {
        ok = false;
        break;
      }
      ssize_t n = read(fd, data + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    return ok;
  }
  uint64_t u64() {
    uint64_t v = 0;
    return read_exact(&v, 8) ? v : 0;
  }
  std::vector<uint8_t> bytes() {
    const uint64_t n = u64();
    // A child that died mid-stream leaves a length without its bytes.
    if (!ok || n > (uint64_t{1} << 34)) {
      ok = false;
      return {};
    }
    std::vector<uint8_t> v = reserve_large_bytes(n);
    v.resize(n);
    if (!read_exact(v.data(), n)) return {};
    return v;
  }
};

// The child's exit status when its simulator code failed; it says why on stderr.
constexpr int kChildSimFailed = 70;

// In the child: an exception out of the simulator's own code (the product
// throws none) ends the boot as a simulator failure, not as a crash.
[[noreturn]] void child_terminate() {
  const char *why = "unknown";
  std::string text;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception &x) {
      text = x.what();
      why = text.c_str();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "tessarin-sim: the simulator failed during the boot: %s\n", why);
  _exit(kChildSimFailed);
}

// What the loader's own code raises when it crashes (sanitizer reports
// abort); anything else (SIGKILL from the memory killer, a SIGTERM) came
// from outside the boot.
bool loader_crash_signal(int sig) {
  for (int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
    if (sig == crash) return true;
  }
  return false;
}

RunOutcome sim_failed(const std::string &why) {
  RunOutcome outcome;
  outcome.end = RunEnd::kSimFailed;
  outcome.failure = why;
  return outcome;
}

void put_stats(Writer &w, const HeapStats &s) {
  for (uint64_t v : {s.live_blocks, s.live_bytes, s.peak_bytes, s.allocations, s.frees, s.bad_frees}) w.u64(v);
}

HeapStats get_stats(Reader &r) {
  HeapStats s;
  for (uint64_t *v : {&s.live_blocks, &s.live_bytes, &s.peak_bytes, &s.allocations, &s.frees, &s.bad_frees})
    *v = r.u64();
  return s;
}

void put_handoff(Writer &w, const SimBoard &board) {
  w.u64(board.handoff ? 1 : 0);
  if (!board.handoff) return;
  const HandOffCapture &h = *board.handoff;
  w.u64(h.acpi ? 1 : 0);
  w.u64(h.readable ? 1 : 0);
  for (const auto *v : {&h.record, &h.kernel, &h.initrd, &h.dtb, &h.mem_ranges}) w.bytes(v->data(), v->size());
  for (const std::string *t : {&h.cmdline, &h.files_dir, &h.files_error}) w.bytes(t->data(), t->size());
}

std::optional<HandOffCapture> get_handoff(Reader &r) {
  if (r.u64() == 0) return std::nullopt;
  HandOffCapture h;
  h.acpi = r.u64() != 0;
  h.readable = r.u64() != 0;
  for (auto *v : {&h.record, &h.kernel, &h.initrd, &h.dtb, &h.mem_ranges}) *v = r.bytes();
  for (std::string *t : {&h.cmdline, &h.files_dir, &h.files_error}) {
    const std::vector<uint8_t> text = r.bytes();
    t->assign(text.begin(), text.end());
  }
  return h;
}

void put_isolate_saves(Writer &w, const DdrIsolateProtocolModel &model, size_t start) {
  w.u64(model.saves.size() - start);
  for (size_t i = start; i < model.saves.size(); ++i) {
    w.u64(model.saves[i].size());
    for (const auto &range : model.saves[i]) {
      w.u64(range.base);
      w.u64(range.size);
    }
  }
}

void get_isolate_saves(Reader &r, DdrIsolateProtocolModel *model) {
  uint64_t n = r.u64();
  for (uint64_t i = 0; i < n && r.ok; ++i) {
    std::vector<DdrIsolateProtocolModel::Range> ranges;
    uint64_t count = r.u64();
    for (uint64_t k = 0; k < count && r.ok; ++k) {
      uint64_t base = r.u64();
      ranges.push_back({base, r.u64()});
    }
    model->saves.push_back(std::move(ranges));
  }
}

// What a forked boot handed back, before the board takes it over.
struct ChildCall {
  uint64_t group = 0;
  uint64_t op = 0;
  std::vector<uint8_t> args, text;
};
struct ChildResult {
  uint64_t end = 0, status = 0, reset_type = 0;
  std::vector<std::vector<uint8_t>> console, log;
  HeapStats heap;
  std::vector<ChildCall> calls;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> unrecorded;  // all of the board's, the child began with them
  bool nor_sent = false;
  std::vector<uint8_t> nor;
  bool has_pcr13 = false;
  std::vector<uint8_t> pcr13, tpm_nv;
  std::optional<HandOffCapture> handoff;
  DdrIsolateProtocolModel saves;
};

}  // namespace

RunOutcome sim_run_boot_forked(SimBoard &board, EntryPoint entry, uint64_t timeout_ms) {
  int fds[2];
  RunOutcome outcome;
  if (pipe(fds) != 0) return sim_failed(std::string("cannot make a pipe: ") + std::strerror(errno));
  // A wide pipe: the hand-off files pass in fewer, larger pieces (the
  // default width is kept where the host refuses).
  (void)fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const size_t console_start = board.uefi().console_writes_utf16().size();
  const size_t calls_start = board.calls().size();
  const size_t saves_start = board.ddr_isolate_protocol().saves.size();
  pid_t child = fork();
  if (child < 0) {
    const int saved = errno;
    close(fds[0]);
    close(fds[1]);
    return sim_failed(std::string("cannot start the boot process: ") + std::strerror(saved));
  }
  if (child == 0) {
    close(fds[0]);
    std::set_terminate(child_terminate);
    try {
      RunOutcome o = sim_run_boot(board, entry);
      Writer w{fds[1], {}};
      w.u64(static_cast<uint64_t>(o.end));
      w.u64(o.status);
      w.u64(o.reset_type);
      const auto &writes = board.uefi().console_writes_utf16();
      w.u64(writes.size() - console_start);
      for (size_t i = console_start; i < writes.size(); ++i) w.bytes(writes[i].data(), writes[i].size() * 2);
      w.u64(o.log.size());
      for (const auto &l : o.log) w.bytes(l.data(), l.size());
      put_stats(w, o.heap);
      const auto &calls = board.calls();
      w.u64(calls.size() - calls_start);
      for (size_t i = calls_start; i < calls.size(); ++i) {
        w.u64(calls[i].group);
        w.u64(calls[i].op);
        w.bytes(calls[i].args.data(), calls[i].args.size() * sizeof(uint64_t));
        w.bytes(calls[i].text.data(), calls[i].text.size());
      }
      w.u64(board.unrecorded_calls().size());
      for (const auto &[key, count] : board.unrecorded_calls()) {
        w.u64(key.first);
        w.u64(key.second);
        w.u64(count);
      }
      // A mapped NOR image has taken the boot's writes in place: nothing to
      // send. NAND has no write operation: the child's is the board's own.
      const FlashBytes &nor = board.nor().image.bytes;
      w.u64(nor.mapped() ? 0 : 1);
      if (!nor.mapped()) w.bytes(nor.data(), nor.size());
      w.u64(o.tpm_pcr13.has_value());
      const TpmDigest pcr13 = o.tpm_pcr13.value_or(TpmDigest{});
      w.bytes(pcr13.data(), pcr13.size());
      w.bytes(board.tpm().nv_state.data(), board.tpm().nv_state.size());
      put_handoff(w, board);
      put_isolate_saves(w, board.ddr_isolate_protocol(), saves_start);
      w.flush();
    } catch (...) {
      child_terminate();
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  // Read everything while the child writes; the board takes it over only
  // when the child ended normally and the stream is whole.
  Reader r{fds[0], timeout_ms};
  ChildResult c;
  try {
    c.end = r.u64();
    c.status = r.u64();
    c.reset_type = r.u64();
    for (uint64_t i = 0, n = r.u64(); i < n && r.ok; ++i) c.console.push_back(r.bytes());
    for (uint64_t i = 0, n = r.u64(); i < n && r.ok; ++i) c.log.push_back(r.bytes());
    c.heap = get_stats(r);
    for (uint64_t i = 0, n = r.u64(); i < n && r.ok; ++i) {
      ChildCall call;
      call.group = r.u64();
      call.op = r.u64();
      call.args = r.bytes();
      call.text = r.bytes();
      c.calls.push_back(std::move(call));
    }
    for (uint64_t i = 0, n = r.u64(); i < n && r.ok; ++i) {
      const uint64_t group = r.u64();
      const uint64_t op = r.u64();
      c.unrecorded[{static_cast<uint32_t>(group), static_cast<uint32_t>(op)}] = r.u64();
    }
    c.nor_sent = r.u64() == 1;
    if (c.nor_sent) c.nor = r.bytes();
    c.has_pcr13 = r.u64() != 0;
    c.pcr13 = r.bytes();
    c.tpm_nv = r.bytes();
    c.handoff = get_handoff(r);
    get_isolate_saves(r, &c.saves);
  } catch (const std::exception &e) {
    close(fds[0]);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return sim_failed(std::string("cannot take the boot's results: ") + e.what());
  }
  close(fds[0]);
  if (r.timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (r.timed_out) {
    outcome.end = RunEnd::kTimedOut;
    return outcome;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildSimFailed)
    return sim_failed("the simulator failed in the boot process (its message is above)");
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (!loader_crash_signal(sig))
      return sim_failed("the boot process was ended from outside by signal " + std::to_string(sig) + " (" +
                        strsignal(sig) + "), not by the loader" +
                        (sig == SIGKILL ? " (the kernel's memory killer sends it, for one)" : ""));
    outcome.end = RunEnd::kCrashed;
    outcome.signal = sig;
    return outcome;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return sim_failed("the boot process ended without handing back its results");
  if (!r.ok || c.pcr13.size() != sizeof(TpmDigest)) return sim_failed("the boot's results arrived broken");
  outcome.end = static_cast<RunEnd>(c.end);
  outcome.status = c.status;
  outcome.reset_type = static_cast<uint32_t>(c.reset_type);
  std::vector<std::u16string> writes = board.uefi().console_writes_utf16();
  for (const auto &b : c.console) {
    std::u16string text(b.size() / 2, u'\0');
    std::memcpy(text.data(), b.data(), text.size() * 2);
    outcome.console.push_back(narrow(text));
    writes.push_back(std::move(text));
  }
  board.uefi().set_console_writes(std::move(writes));
  for (const auto &b : c.log) {
    outcome.log.emplace_back(b.begin(), b.end());
    board.append_log(0, outcome.log.back());
  }
  outcome.heap = c.heap;
  for (auto &call : c.calls) {
    std::vector<uint64_t> args(call.args.size() / sizeof(uint64_t));
    if (!args.empty()) std::memcpy(args.data(), call.args.data(), args.size() * sizeof(uint64_t));
    board.record_call(CallRecord{static_cast<uint32_t>(call.group), static_cast<uint32_t>(call.op), std::move(args),
                                 std::string(call.text.begin(), call.text.end())});
  }
  board.set_unrecorded_calls(std::move(c.unrecorded));
  outcome.calls_not_recorded = board.calls_not_recorded();
  if (c.nor_sent) board.nor().image.bytes = std::move(c.nor);
  if (c.has_pcr13) {
    outcome.tpm_pcr13.emplace();
    std::copy(c.pcr13.begin(), c.pcr13.end(), outcome.tpm_pcr13->begin());
  }
  // The child's TPM went with it; the board keeps what the TPM stored.
  board.tpm().power_cycle();
  board.tpm().nv_state = std::move(c.tpm_nv);
  for (auto &save : c.saves.saves) board.ddr_isolate_protocol().saves.push_back(std::move(save));
  if (c.handoff) board.handoff = std::move(c.handoff);
  return outcome;
}

}  // namespace sim

// Runs under a jump point: a reset or a hand-off ends the run as on a board.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "sim/board/models.h"

namespace sim {

const char *run_end_name(RunEnd end) {
  switch (end) {
    case RunEnd::kReturned: return "return to firmware";
    case RunEnd::kReset: return "reset";
    case RunEnd::kHandOffFdt: return "device-tree hand-off";
    case RunEnd::kHandOffAcpi: return "ACPI hand-off";
    case RunEnd::kCrashed: return "crash";
  }
  return "?";
}

RunOutcome sim_run(SimBoard &board, const std::function<EfiStatus()> &body) {
  // Nothing local changes between sigsetjmp and the jump back: the outcome
  // lives behind a pointer set before it.
  const std::unique_ptr<RunOutcome> outcome = std::make_unique<RunOutcome>();
  const size_t log_start = board.log_lines().size();
  const size_t console_start = board.uefi().console_writes_utf16().size();
  void *const outer_jump = board.run_jump_;
  RunOutcome *const outer_outcome = board.run_outcome_;
  sigjmp_buf jump;
  board.run_jump_ = &jump;
  board.run_outcome_ = outcome.get();
  board.handoff.reset();
  if (sigsetjmp(jump, 1) == 0) {
    outcome->status = body();
    outcome->end = RunEnd::kReturned;
  }
  board.run_jump_ = outer_jump;
  board.run_outcome_ = outer_outcome;
  const auto &log = board.log_lines();
  for (size_t i = log_start; i < log.size(); ++i) outcome->log.push_back(log[i].text);
  const auto &writes = board.uefi().console_writes_utf16();
  for (size_t i = console_start; i < writes.size(); ++i) outcome->console.push_back(narrow(writes[i]));
  outcome->heap = board.heap_stats();
  return *outcome;
}

RunOutcome sim_run_boot(SimBoard &board, EntryPoint entry) {
  return sim_run(board, [&board, entry]() { return entry(&board, board.system_table()); });
}

namespace {

// A small byte stream for handing a child's results to the parent.
struct Writer {
  std::vector<uint8_t> out;
  void u64(uint64_t v) { out.insert(out.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 8); }
  void bytes(const void *p, size_t n) {
    u64(n);
    const uint8_t *b = static_cast<const uint8_t *>(p);
    out.insert(out.end(), b, b + n);
  }
};

struct Reader {
  const std::vector<uint8_t> &in;
  size_t pos = 0;
  bool ok = true;
  uint64_t u64() {
    uint64_t v = 0;
    if (in.size() - pos < 8) {
      ok = false;
      return 0;
    }
    std::memcpy(&v, in.data() + pos, 8);
    pos += 8;
    return v;
  }
  std::vector<uint8_t> bytes() {
    uint64_t n = u64();
    if (!ok || n > in.size() - pos) {
      ok = false;
      return {};
    }
    std::vector<uint8_t> v(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + n));
    pos += n;
    return v;
  }
};

void write_all(int fd, const std::vector<uint8_t> &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::vector<uint8_t> read_all(int fd) {
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.insert(data.end(), chunk, chunk + n);
  }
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
  w.bytes(h.cmdline.data(), h.cmdline.size());
}

std::optional<HandOffCapture> get_handoff(Reader &r) {
  if (r.u64() == 0) return std::nullopt;
  HandOffCapture h;
  h.acpi = r.u64() != 0;
  h.readable = r.u64() != 0;
  for (auto *v : {&h.record, &h.kernel, &h.initrd, &h.dtb, &h.mem_ranges}) *v = r.bytes();
  std::vector<uint8_t> text = r.bytes();
  h.cmdline.assign(text.begin(), text.end());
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

}  // namespace

RunOutcome sim_run_boot_forked(SimBoard &board, EntryPoint entry) {
  int fds[2];
  RunOutcome outcome;
  if (pipe(fds) != 0) {
    outcome.end = RunEnd::kCrashed;
    return outcome;
  }
  const size_t console_start = board.uefi().console_writes_utf16().size();
  const size_t calls_start = board.calls().size();
  const size_t saves_start = board.ddr_isolate_protocol().saves.size();
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    outcome.end = RunEnd::kCrashed;
    return outcome;
  }
  if (child == 0) {
    close(fds[0]);
    RunOutcome o = sim_run_boot(board, entry);
    Writer w;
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
    w.bytes(board.nor().image.bytes.data(), board.nor().image.bytes.size());
    w.bytes(board.nand().image.bytes.data(), board.nand().image.bytes.size());
    put_handoff(w, board);
    put_isolate_saves(w, board.ddr_isolate_protocol(), saves_start);
    write_all(fds[1], w.out);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::vector<uint8_t> data = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) || data.empty()) {
    outcome.end = RunEnd::kCrashed;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
  }
  Reader r{data};
  outcome.end = static_cast<RunEnd>(r.u64());
  outcome.status = r.u64();
  outcome.reset_type = static_cast<uint32_t>(r.u64());
  std::vector<std::u16string> writes = board.uefi().console_writes_utf16();
  uint64_t n_console = r.u64();
  for (uint64_t i = 0; i < n_console && r.ok; ++i) {
    std::vector<uint8_t> b = r.bytes();
    std::u16string s(b.size() / 2, u'\0');
    std::memcpy(s.data(), b.data(), s.size() * 2);
    outcome.console.push_back(narrow(s));
    writes.push_back(std::move(s));
  }
  board.uefi().set_console_writes(std::move(writes));
  uint64_t n_log = r.u64();
  for (uint64_t i = 0; i < n_log && r.ok; ++i) {
    std::vector<uint8_t> b = r.bytes();
    outcome.log.emplace_back(b.begin(), b.end());
    board.append_log(0, outcome.log.back());
  }
  outcome.heap = get_stats(r);
  uint64_t n_calls = r.u64();
  for (uint64_t i = 0; i < n_calls && r.ok; ++i) {
    uint32_t group = static_cast<uint32_t>(r.u64());
    uint32_t op = static_cast<uint32_t>(r.u64());
    std::vector<uint8_t> a = r.bytes();
    std::vector<uint8_t> t = r.bytes();
    std::vector<uint64_t> args(a.size() / sizeof(uint64_t));
    if (!args.empty()) {
      std::memcpy(args.data(), a.data(), args.size() * sizeof(uint64_t));
    }
    board.record_call(CallRecord{group, op, std::move(args), std::string(t.begin(), t.end())});
  }
  std::vector<uint8_t> nor = r.bytes();
  std::vector<uint8_t> nand = r.bytes();
  std::optional<HandOffCapture> handoff = get_handoff(r);
  get_isolate_saves(r, &board.ddr_isolate_protocol());
  if (!r.ok) {
    outcome.end = RunEnd::kCrashed;
    return outcome;
  }
  board.nor().image.bytes = std::move(nor);
  board.nand().image.bytes = std::move(nand);
  if (handoff) board.handoff = std::move(handoff);
  return outcome;
}

}  // namespace sim

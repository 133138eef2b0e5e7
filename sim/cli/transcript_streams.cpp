// console.txt and firmware.log written as the boot goes.
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "sim/board/file_write.h"
#include "sim/cli/run_report.h"

namespace simcli {

namespace fs = std::filesystem;

// Creates both transcript files and routes the board's console and log callbacks into them with
// direct write calls, so no text waits in a user-space buffer. open has to succeed before attach,
// which copies the descriptor numbers into the callbacks. The destructor closes those descriptors,
// so the object must outlive the board's use of the callbacks.
TranscriptStreams::~TranscriptStreams() {
  if (console_fd_ >= 0) close(console_fd_);
  if (log_fd_ >= 0) close(log_fd_);
}

bool TranscriptStreams::open(const std::string &out_dir, std::string *error) {
  if (!sim::make_output_dir(out_dir, error)) return false;
  // In place before the boot starts: what it writes is there if it dies.
  for (auto [name, fd] : {std::pair{kConsoleFile, &console_fd_}, std::pair{kLogFile, &log_fd_}}) {
    sim::OutputFile file;
    // If the second file fails, the first descriptor is already stored and the destructor closes
    // it.
    if (!file.create((fs::path(out_dir) / name).string(), error) || !file.commit(error)) return false;
    *fd = file.release();
  }
  return true;
}

namespace {

void write_text(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried from the same offset; other errors drop the rest of the
    // text.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void TranscriptStreams::attach(sim::SimBoard &board, bool echo) {
  const int console = console_fd_, log = log_fd_;
  board.uefi().on_console_write = [console, echo](const std::string &text) {
    write_text(console, text);
    if (echo) write_text(STDOUT_FILENO, text);
  };
  board.on_log_line = [log](const std::string &text) { write_text(log, text); };
}

}  // namespace simcli

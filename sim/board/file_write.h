// Writing the outputs of a run. Every output replaces whatever sits at its
// path: it is written as a new file beside it and renamed over it, so a
// symbolic link, FIFO or device found there is never opened, followed or
// written through.
#ifndef TESSARIN_SIM_BOARD_FILE_WRITE_H
#define TESSARIN_SIM_BOARD_FILE_WRITE_H

#include <cstddef>
#include <string>

namespace sim {

// A new file beside path, put in its place by commit(). The temporary is
// removed when the file is dropped without a commit.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  // Creates the temporary (readable and writable). false with *error
  // ("PATH: cannot write").
  bool create(const std::string &path, std::string *error);
  int fd() const { return fd_; }
  // Renames the temporary over path; the descriptor, unless released, stays
  // open (for an output still being written). false with *error, the
  // temporary removed.
  bool commit(std::string *error);
  // Hands the descriptor over; the caller closes it.
  int release();

 private:
  void drop_temp();

  std::string path_, temp_;
  int fd_ = -1;
};

// Makes dir (and its parents) for the outputs. A symbolic link, FIFO or
// other non-directory at dir is refused: the outputs are not written
// through it. false with *error.
bool make_output_dir(const std::string &dir, std::string *error);

// Writes size bytes at data as the output path. false with *error ("PATH:
// cannot write").
bool write_file_bytes(const std::string &path, const void *data, size_t size, std::string *error);

// Puts the first size bytes of the open file from into the empty file to:
// shared blocks where the filesystem can, else copied by the kernel.
bool copy_file_contents(int from, int to, size_t size);

// The file at source, copied as the output path. false with *error.
bool copy_to_output(const std::string &source, const std::string &path, std::string *error);

}  // namespace sim

#endif

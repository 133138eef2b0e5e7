// The simulator's outputs replace whatever sits at their path: a symbolic
// link is not followed, a FIFO not opened, an unwritten temporary not left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "sim/board/file_write.h"
#include "sim/board/sim_board.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimOutputFileTest : public ::testing::Test {
 protected:
  SimOutputFileTest() {
    dir = fs::temp_directory_path() / ("tessarin-sim-output-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~SimOutputFileTest() override { fs::remove_all(dir); }
  fs::path dir;
};

// Each way an output is written, at a path holding a link to another file
// and at one holding a FIFO.
TEST_F(SimOutputFileTest, EveryWriterReplacesLinksAndFifos) {
  const std::string image(64, 'N');
  std::ofstream(dir / "source.bin", std::ios::binary) << image;
  const struct {
    const char *name;
    std::function<bool(const std::string &path, std::string *error)> write;
  } writers[] = {
      {"write_file_bytes",
       [&](const std::string &path, std::string *error) {
         return sim::write_file_bytes(path, image.data(), image.size(), error);
       }},
      {"copy_to_output",
       [&](const std::string &path, std::string *error) {
         return sim::copy_to_output((dir / "source.bin").string(), path, error);
       }},
      {"FlashImage::save",
       [&](const std::string &path, std::string *error) {
         sim::FlashImage flash;
         flash.bytes = std::vector<uint8_t>(image.begin(), image.end());
         return flash.save(path, error);
       }},
      {"FlashBytes::map_to_file",
       [&](const std::string &path, std::string *error) {
         sim::FlashImage flash;
         return flash.load((dir / "source.bin").string(), image.size(), error) && flash.bytes.map_to_file(path, error);
       }},
  };
  for (const auto &w : writers) {
    for (const bool fifo : {false, true}) {
      const fs::path out = dir / (std::string(w.name) + (fifo ? ".fifo" : ".link"));
      const fs::path target = dir / (std::string(w.name) + ".target");
      std::ofstream(target) << "someone's file";
      if (fifo) {
        ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
      } else {
        fs::create_symlink(target, out);
      }
      std::string error;
      EXPECT_TRUE(w.write(out.string(), &error)) << w.name << ": " << error;
      EXPECT_EQ(text_of(target), "someone's file") << w.name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out))) << out;
      EXPECT_EQ(text_of(out), image) << out;
    }
  }
  // Nothing but the outputs, their targets and the source.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1 + 3 * 4);
}

// A temporary that is never committed is removed; a directory that cannot
// take one is reported as the output's.
TEST_F(SimOutputFileTest, UncommittedOrUnwritableOutputLeavesNothing) {
  {
    sim::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create((dir / "dropped.txt").string(), &error)) << error;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  std::string error;
  EXPECT_FALSE(sim::write_file_bytes((dir / "missing" / "x.txt").string(), "x", 1, &error));
  EXPECT_EQ(error, (dir / "missing" / "x.txt").string() + ": cannot write");
}

}  // namespace

// tessarin-osfile as a user runs it: strict numbers and options, inputs
// judged before they are read, and a place that cannot half-write an image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_command.h"
#include "tools/osfile/osfile.h"

namespace {

namespace fs = std::filesystem;

using Result = CommandResult;

Result run_shell(const std::string &cmd) {
  return run_command(cmd);
}

// Only the path of the program is quoted here. args goes to the shell as it is, so callers quote
// their own paths, mostly through p.
Result osfile(const std::string &args) {
  return run_shell(std::string("'") + TESSARIN_OSFILE_EXE + "' " + args);
}

// A file that cannot be opened reads as an empty string.
std::string text_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in folder that the tool's temporary files take.
std::string temporaries(const fs::path &folder) {
  std::string names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".osfile", 0) == 0 || name.rfind("osfile-dtc", 0) == 0) names += name + " ";
  }
  return names;
}

// Gives each test a directory named after the process id, holding small inputs, and removes it
// afterwards. The inputs are plain text: even t.dtb is no real device tree, yet containers built
// from it are expected to succeed.
class OsfileCliTest : public ::testing::Test {
 protected:
  OsfileCliTest() {
    dir = fs::temp_directory_path() / ("osfile-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "k") << "kernel";
    std::ofstream(dir / "i") << "initrd";
    std::ofstream(dir / "t.dtb") << "tree";
  }
  ~OsfileCliTest() override { fs::remove_all(dir); }
  // Returns the path in single quotes, ready for the shell. An empty name gives the directory
  // itself, which one test uses as an input that is not a regular file.
  std::string p(const char *name) const { return "'" + (dir / name).string() + "'"; }
  fs::path dir;
};

TEST_F(OsfileCliTest, NumbersAreStrictAndNamed) {
  const std::string out = " -o " + p("o") + " kernel=" + p("k");
  // Each entry breaks one number and expects a message naming the option or field it came from.
  // 0x100000000 is one more than 32 bits hold, and the twenty nines exceed the 64-bit maximum of
  // 18446744073709551615. Such errors in the arguments exit with 2, while inputs that turn out
  // unusable exit with 1.
  const struct {
    std::string args;
    std::string message;
  } bad[] = {
      {"file --kind abc" + out, "--kind: \"abc\" is not a decimal or 0x hexadecimal number"},
      {"file --kind 5x" + out, "--kind: \"5x\" is not a decimal or 0x hexadecimal number"},
      {"file --kind 0x10zz" + out, "--kind: \"0x10zz\" is not a decimal or 0x hexadecimal number"},
      {"file --kind -1" + out, "--kind: \"-1\" is not a decimal or 0x hexadecimal number"},
      {"file --kind ' 4'" + out, "--kind: \" 4\" is not a decimal or 0x hexadecimal number"},
      {"file --kind 0x100000000" + out, "--kind: \"0x100000000\" does not fit in 32 bits"},
      {"file --file-id 99999999999999999999" + out, "--file-id: \"99999999999999999999\" does not fit in 64 bits"},
      {"file -o " + p("o") + " 5x=" + p("k"), "ID of 5x="},
      {"dtbn -o " + p("o") + " 0,1,x,3=" + p("t.dtb"), "S2 of 0,1,x,3="},
      {"place " + p("k") + " 1z " + p("i"), "OFFSET: \"1z\" is not a decimal or 0x hexadecimal number"},
  };
  for (const auto &c : bad) {
    Result r = osfile(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    // The name of a library conversion function must not leak into what the user reads.
    EXPECT_EQ(r.output.find("stoull"), std::string::npos);
  }
  // "010" is decimal ten.
  ASSERT_EQ(osfile("file --kind 010" + out).status, 0);
  // Read as octal, "010" would give 8; the expected kind is 0x0000000A.
  EXPECT_NE(osfile("info " + p("o")).output.find("kind      0x0000000A"), std::string::npos);
}

TEST_F(OsfileCliTest, OptionsOutsideTheirCommandAreRefused) {
  // Options are judged per command: --file-id is refused for package but known to file. -o and
  // --out are one option, so using both counts as giving it twice.
  const struct {
    std::string args;
    std::string message;
  } bad[] = {
      {"file -o " + p("o") + " --kernel " + p("k") + " kernel=" + p("k"), "--kernel does not apply to file"},
      {"package -o " + p("o") + " --kernel " + p("k") + " --initrd " + p("i") + " --file-id 1",
       "--file-id does not apply to package"},
      {"dtbn -o " + p("o") + " --kind 1 0,0,0,0=" + p("t.dtb"), "--kind does not apply to dtbn"},
      {"file -o " + p("o") + " --out " + p("o2") + " kernel=" + p("k"), "--out given twice"},
      {"package -o " + p("o") + " --kernel " + p("k") + " --initrd " + p("i") + " --dtb ''",
       "--dtb needs a value, not an empty text"},
      {"file -o " + p("o") + " --bogus kernel=" + p("k"), "unknown option --bogus"},
  };
  for (const auto &c : bad) {
    Result r = osfile(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  // Checked once after the loop: none of the refused commands may have created the output.
  EXPECT_FALSE(fs::exists(dir / "o"));
}

TEST_F(OsfileCliTest, ContainerWithMoreTreesThanTheLoaderTakesIsRefused) {
  std::string trees;
  // The last number runs from 0 to 255, so all 256 trees have different keys. The extra 0,0,1,0
  // below differs from them too, so the refusal can only come from the count.
  for (int i = 0; i < 256; i++) trees += " 0,0,0," + std::to_string(i) + "=" + p("t.dtb");
  EXPECT_EQ(osfile("dtbn -o " + p("o") + trees).status, 0);
  Result r = osfile("dtbn -o " + p("o257") + trees + " 0,0,1,0=" + p("t.dtb"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("257 trees: a container holds at most 256"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "o257"));
}

TEST_F(OsfileCliTest, InputLongerThanAHeadDescribesIsRefusedUnread) {
  { std::ofstream big(dir / "big"); }
  // The size lies above the 32-bit maximum of 4294967295; the largest length accepted is one below
  // that maximum.
  fs::resize_file(dir / "big", 4400000000ull);  // sparse: nothing is written
  Result r = osfile("file -o " + p("o") + " kernel=" + p("big"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("is 4400000000 bytes, more than the 4294967294 it may have"), std::string::npos) << r.output;
  // p("") names the test directory, which exists but is not a regular file.
  r = osfile("file -o " + p("o") + " kernel=" + p(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is not a regular file"), std::string::npos) << r.output;
}

TEST_F(OsfileCliTest, FailedPlaceLeavesTheImageAsItWas) {
  const std::string image(1 << 20, '\xFF');
  std::ofstream(dir / "nor.bin", std::ios::binary) << image;
  std::ofstream(dir / "pkg", std::ios::binary) << std::string(1024, 'P');
  chmod((dir / "nor.bin").c_str(), 0640);
  // Files may grow to 512 KiB only: writing the image's copy fails halfway,
  // whether the shell ignores the signal of the limit or not.
  for (const char *trap : {"", "trap '' XFSZ; "}) {
    Result r = run_shell("bash -c \"ulimit -f 512; " + std::string(trap) + "exec '" + TESSARIN_OSFILE_EXE + "' place " +
                         p("nor.bin") + " 0x100 " + p("pkg") + "\"");
    EXPECT_EQ(r.status, 1) << trap << r.output;
    EXPECT_NE(r.output.find("left as it was"), std::string::npos) << r.output;
    EXPECT_EQ(text_of(dir / "nor.bin"), image);
    EXPECT_EQ(temporaries(dir), "") << trap;
  }

  Result r = osfile("place " + p("nor.bin") + " 0x100 " + p("pkg"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string placed = text_of(dir / "nor.bin");
  EXPECT_EQ(placed.size(), image.size());
  EXPECT_EQ(placed.substr(0x100, 1024), std::string(1024, 'P'));
  EXPECT_EQ(placed[0xFF], '\xFF');
  EXPECT_EQ(placed[0x500], '\xFF');
  struct stat st;
  ASSERT_EQ(stat((dir / "nor.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  r = osfile("place " + p("nor.bin") + " 0xFFC01 " + p("pkg"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("does not fit into"), std::string::npos) << r.output;

  // Through a symbolic link the image it names is written; the link stays.
  fs::create_symlink(dir / "nor.bin", dir / "link.bin");
  ASSERT_EQ(osfile("place " + p("link.bin") + " 0 " + p("pkg")).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(text_of(dir / "nor.bin").substr(0, 4), "PPPP");
}

// Writers placing into one image at once each find their bytes there: the
// image is locked from the read of its copy through the rename.
TEST_F(OsfileCliTest, ConcurrentPlacementsIntoOneImageAllLand) {
  const size_t kArea = 1 << 20;
  std::ofstream(dir / "nand.bin", std::ios::binary) << std::string(8 * kArea, '\xFF');
  std::string script;
  for (int i = 0; i < 8; ++i) {
    std::ofstream(dir / ("pkg" + std::to_string(i)), std::ios::binary) << std::string(4096, static_cast<char>('A' + i));
    script += "('" + std::string(TESSARIN_OSFILE_EXE) + "' place " + p("nand.bin") + " " +
              std::to_string(i * kArea + 512 * i) + " " + p(("pkg" + std::to_string(i)).c_str()) + "; echo \"placed " +
              std::to_string(i) + ": $?\") & ";
  }
  Result r = run_shell(script + "wait");
  const std::string image = text_of(dir / "nand.bin");
  ASSERT_EQ(image.size(), 8 * kArea);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NE(r.output.find("placed " + std::to_string(i) + ": 0"), std::string::npos) << r.output;
    EXPECT_EQ(image.substr(i * kArea + 512 * i, 4096), std::string(4096, static_cast<char>('A' + i))) << i;
  }
  EXPECT_EQ(temporaries(dir), "");
}

// -o writes the whole output or leaves the old one: through a temporary file
// beside it, with every write, the sync and the close checked.
TEST_F(OsfileCliTest, OutputIsWrittenWholeOrLeftAsItWas) {
  std::ofstream(dir / "big", std::ios::binary) << std::string(1 << 20, 'B');
  std::ofstream(dir / "o") << "OLD";
  chmod((dir / "o").c_str(), 0640);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string exe = std::string("'") + TESSARIN_OSFILE_EXE + "'";
  const struct {
    std::string shell;  // the command line
    std::string message;
  } bad[] = {
      // A file-size limit: killed by the signal, or the write fails.
      {"bash -c \"ulimit -f 512; exec " + exe + " file -o " + p("o") + " kernel=" + p("big") + "\"",
       "cannot write " + (dir / "o").string() + " (left as it was): File too large"},
      {"bash -c \"ulimit -f 512; trap '' XFSZ; exec " + exe + " file -o " + p("o") + " kernel=" + p("big") + "\"",
       "cannot write " + (dir / "o").string() + " (left as it was): File too large"},
      // Neither blocks on a FIFO nor loses the data in a device.
      {"timeout 20 " + exe + " file -o " + p("fifo") + " kernel=" + p("k"),
       "cannot write " + (dir / "fifo").string() + ": not a regular file"},
      {exe + " file -o /dev/full kernel=" + p("k"), "cannot write /dev/full: not a regular file"},
      {exe + " file -o " + p("none/o") + " kernel=" + p("k"), "cannot write a copy of " + (dir / "none/o").string()},
  };
  for (const auto &c : bad) {
    Result r = run_shell(c.shell);
    EXPECT_EQ(r.status, 1) << c.shell << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.shell << "\n" << r.output;
    EXPECT_EQ(text_of(dir / "o"), "OLD");
    EXPECT_EQ(temporaries(dir), "") << c.shell;
  }
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);

  // A written output keeps the old one's mode; a new one takes the umask's.
  ASSERT_EQ(osfile("file -o " + p("o") + " kernel=" + p("k")).status, 0);
  EXPECT_EQ(text_of(dir / "o").substr(osfile::kHeadSize), "kernel");
  ASSERT_EQ(run_shell("umask 027 && " + exe + " file -o " + p("new") + " kernel=" + p("k")).status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Through a symbolic link the file it names is written; the link stays.
  fs::create_symlink(dir / "new", dir / "link");
  ASSERT_EQ(osfile("file -o " + p("link") + " kernel=" + p("i")).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(text_of(dir / "new").substr(osfile::kHeadSize), "initrd");
  EXPECT_EQ(temporaries(dir), "");
}

// dtc works in a folder under $TMPDIR, which goes on every way out.
TEST_F(OsfileCliTest, DtcWorksUnderTmpdirAndLeavesNothing) {
  if (run_shell("command -v dtc").status != 0) GTEST_SKIP() << "dtc is not installed";
  fs::create_directories(dir / "tmp");
  std::ofstream(dir / "good.dts") << "/dts-v1/;\n/ { model = \"x\"; };\n";
  std::ofstream(dir / "bad.dts") << "/dts-v1/;\n/ { model = \"x\" \n};\n";
  std::ofstream(dir / "long.dts") << "/dts-v1/;\n/* " << std::string(8192, 'c') << " */\n/ { model = \"x\"; };\n";
  const std::string exe = std::string("'") + TESSARIN_OSFILE_EXE + "'";
  const std::string tmp = "TMPDIR=" + p("tmp") + " ";
  const struct {
    std::string shell;
    std::string message;
  } bad[] = {
      {"TMPDIR=" + p("none") + " " + exe + " dtbn -o " + p("o") + " 0,0,0,0=" + p("good.dts"),
       "cannot make a temporary folder in " + (dir / "none").string()},
      {tmp + exe + " dtbn -o " + p("o") + " 0,0,0,0=" + p("bad.dts"), "dtc failed"},
      // The source cannot be copied out: a 1 KiB file-size limit.
      {tmp + "bash -c \"ulimit -f 1; exec " + exe + " dtbn -o " + p("o") + " 0,0,0,0=" + p("long.dts") + "\"",
       "File too large"},
  };
  for (const auto &c : bad) {
    Result r = run_shell(c.shell);
    EXPECT_EQ(r.status, 1) << c.shell << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.shell << "\n" << r.output;
    EXPECT_EQ(temporaries(dir / "tmp"), "") << c.shell;
    EXPECT_FALSE(fs::exists(dir / "o")) << c.shell;
  }
  Result r = run_shell(tmp + exe + " dtbn -o " + p("o") + " 0,0,0,0=" + p("good.dts"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir / "o"));
  EXPECT_EQ(temporaries(dir / "tmp"), "");
}

TEST_F(OsfileCliTest, DtcFailureNamesTheSourceAndShowsDtc) {
  if (run_shell("command -v dtc").status != 0) GTEST_SKIP() << "dtc is not installed";
  // The semicolon after the model property is missing, so dtc itself runs and reports a syntax
  // error.
  std::ofstream(dir / "board.dts") << "/dts-v1/;\n/ { model = \"x\" \n};\n";
  Result r = osfile("dtbn -o " + p("o") + " 0,0,0,0=" + p("board.dts"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find((dir / "board.dts").string() + ": dtc failed:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("syntax error"), std::string::npos) << r.output;
  // The message must name the user's source file, not a temporary one, and must not suggest
  // installing dtc when dtc did run.
  EXPECT_EQ(r.output.find("osfile-dtc-"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("is device-tree-compiler installed"), std::string::npos) << r.output;
}

TEST_F(OsfileCliTest, HelpIsTheSameEverywhereAndNamesTheExitStatuses) {
  const Result help = osfile("help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Exit status: 0 done; 1"), std::string::npos);
  // Help asked for after a command gives the general text too, compared in full with the output of
  // "help".
  for (const char *args : {"--help", "-h", "file --help", "dtbn -h"}) {
    Result r = osfile(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.output, help.output) << args;
  }
  // Running with no arguments is a usage error, not a request for help.
  EXPECT_EQ(osfile("").status, 2);
}

}  // namespace

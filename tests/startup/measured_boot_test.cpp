// A measured boot of the sample board through tessarin-sim: PCR 13 of the
// TPM (libtpms behind the TIS model) must equal the SHA-256 extend chain of
// the OS files computed here with OpenSSL, and the environment must carry
// the hash texts, in package and three-file modes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/board/sim_board.h"
#include "tools/osfile/osfile.h"

namespace {

namespace fs = std::filesystem;
using Digest = std::array<uint8_t, 32>;
using osfile::Bytes;

// Hashes a followed by b as one message. The second part is empty for a file digest and holds the
// new digest when a PCR is extended.
Digest sha256(const Bytes &a, const Bytes &b = {}) {
  Digest d{};
  unsigned int len = 0;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, d.data(), &len);
  EVP_MD_CTX_free(ctx);
  return d;
}

// The loader hashes each file with its head, zero-padded to 8 bytes.
Digest file_digest(Bytes file) {
  // Rounds the size up to a multiple of 8: 13 bytes become (13 + 7) / 8 * 8 = 16, and 16 stays 16.
  // The vector is a copy, so the caller's file keeps its length.
  file.resize((file.size() + 7) / 8 * 8, 0);
  return sha256(file);
}

// Both cases are needed: the environment texts are compared in upper case, the PCR value in the
// outcome in lower case.
std::string hex(const Digest &d, bool upper) {
  std::string out;
  char t[3];
  for (uint8_t b : d) {
    std::snprintf(t, sizeof t, upper ? "%02X" : "%02x", b);
    out += t;
  }
  return out;
}

// The PCR starts as 32 zero bytes and each step replaces it with SHA-256(old value, digest). The
// result therefore depends on the order of the digests as well as on their values.
std::string extend_chain(const std::vector<Digest> &digests) {
  Digest pcr{};
  for (const Digest &d : digests) pcr = sha256(Bytes(pcr.begin(), pcr.end()), Bytes(d.begin(), d.end()));
  return hex(pcr, false);
}

// Runs the simulator through the shell, with the paths in single quotes so that spaces survive,
// and appends its output and error text to *output. Returns the exit code, or -1 when the pipe
// cannot be opened or the process did not exit normally.
int run_sim(const fs::path &profile, const fs::path &out, std::string *output) {
  std::string cmd = std::string("'") + TESSARIN_SIM_EXE + "' --quiet --profile '" + profile.string() + "' --out '" +
                    out.string() + "' 2>&1";
  FILE *pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output->append(buf, n);
  int raw = pclose(pipe);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class MeasuredBoot : public ::testing::Test {
 protected:
  MeasuredBoot() {
    // The process id keeps test processes running at the same time out of each other's directory,
    // which the destructor deletes with all it holds.
    dir = fs::temp_directory_path() / ("tessarin-measured-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~MeasuredBoot() override { fs::remove_all(dir); }

  // The output directory is named after the profile, so "three-files" writes to "three-files-out"
  // beside it. A non-zero exit is recorded but does not stop the test; if outcome.json is missing
  // as well, the parse throws.
  nlohmann::json boot(const fs::path &profile) {
    std::string output;
    const fs::path out = dir / (profile.filename().string() + "-out");
    EXPECT_EQ(run_sim(profile, out, &output), 0) << output;
    std::ifstream in(out / "outcome.json");
    return nlohmann::json::parse(in);
  }

  // Returns the value of the first entry with this name, or "<absent>", so that a missing variable
  // shows up as a readable mismatch.
  static std::string env(const nlohmann::json &outcome, const std::string &name) {
    for (const auto &e : outcome["environment"]["entries"]) {
      if (e["name"] == name) return e["value"];
    }
    return "<absent>";
  }

  fs::path dir;
  const fs::path sample = TESSARIN_TEST_SAMPLE_TPM_PROFILE;
};

TEST_F(MeasuredBoot, PackageMode) {
  nlohmann::json outcome = boot(sample);
  ASSERT_EQ(outcome["end"], "handoff_fdt") << outcome.dump(2);
  // The sample board is secure: its NAND holds the signed package.
  const Digest pkg = file_digest(osfile::read_file((sample / "ospkg" / "ospkg-signed.bin").string()));
  EXPECT_EQ(outcome["tpm"]["pcr13_sha256"], extend_chain({pkg}));
  EXPECT_EQ(env(outcome, "ospkg_filehash"), "ospkg;13;" + hex(pkg, true));
  // The record may be in either place the log keeps, so the areas are searched in full and one
  // match is enough.
  bool recorded = false;
  for (const auto &area : outcome["secure_log"]["areas"]) {
    for (const auto &r : area["records"]) {
      recorded = recorded || r["text"] == "[1] Measure os and extend to TPM success\r\n";
    }
  }
  EXPECT_TRUE(recorded) << outcome["secure_log"].dump(2);

  // The boot set the one-time status bit in the TPM's NV state it left.
  sim::SimBoard board;
  // The simulator ran as a separate process, so the TPM state it saved is loaded into a fresh
  // board here. The startup command has to succeed before the read is sent.
  board.tpm().nv_state = osfile::read_file(outcome["tpm"]["state"].get<std::string>());
  const Bytes startup = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x44, 0x00, 0x00};
  ASSERT_EQ(board.tpm().execute(startup).at(9), 0);
  const Bytes nv_read = {0x80, 0x02, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x01, 0x4E, 0x40, 0x00,
                         0x00, 0x0C, 0x01, 0x50, 0x00, 0x18, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00,
                         0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
  Bytes rsp = board.tpm().execute(nv_read);
  // The size is asserted first because index 16 would otherwise be read past the end of a short
  // response. The whole byte must equal 0x20, so bit 5 is the only one set in it.
  ASSERT_GE(rsp.size(), 18u);
  EXPECT_EQ(rsp[16], 0x20);
}

TEST_F(MeasuredBoot, ThreeFileMode) {
  const fs::path profile = dir / "three-files";
  // The profile is changed below, so the test works on a copy and the shared sample stays as it
  // is.
  fs::copy(sample, profile, fs::copy_options::recursive);
  nlohmann::json board;
  {
    std::ifstream in(profile / "board.json");
    board = nlohmann::json::parse(in);
  }
  const Bytes kernel = osfile::build_simple(Bytes(0x3000, 0x4B), osfile::kKernelId);
  const Bytes initrd = osfile::build_simple(Bytes(0x1003, 0x49), osfile::kInitrdId);
  const Bytes dtb = osfile::build_simple(osfile::read_file((sample / "ospkg" / "sample.dtb").string()), osfile::kDtbId);
  // Unsigned files: this board does not demand signatures.
  board["board_is_secure"] = 0;
  auto &pcf = board["pcf"];
  pcf["osfilesupport"] = 3;
  // The rows refer to the images above instead of copying them, so those must stay alive while the
  // table is used.
  const struct {
    const char *name;
    const Bytes &file;
    uint64_t offset;
  } files[] = {{"kernel", kernel, 0x0}, {"initrd", initrd, 0x10000}, {"dtb", dtb, 0x20000}};
  Bytes nand = osfile::read_file((profile / "nand.bin").string());
  // Two addresses are configured per file, 0x200000 apart: for the initrd 0x10000 and 0x210000.
  // The image is written at the first one only. std::copy overwrites in place and does not grow
  // nand, so the flash image must already reach past the last file.
  for (const auto &f : files) {
    pcf[std::string(f.name) + "0addr"] = {{"number", std::to_string(f.offset)}};
    pcf[std::string(f.name) + "1addr"] = {{"number", std::to_string(f.offset + 0x200000)}};
    std::copy(f.file.begin(), f.file.end(), nand.begin() + static_cast<long>(f.offset));
  }
  osfile::write_file((profile / "nand.bin").string(), nand);
  {
    // The block closes the stream, and so flushes board.json, before the simulator reads it.
    std::ofstream out(profile / "board.json", std::ios::trunc);
    out << board.dump(2);
  }

  nlohmann::json outcome = boot(profile);
  ASSERT_EQ(outcome["end"], "handoff_fdt") << outcome.dump(2);
  const Digest dk = file_digest(kernel), di = file_digest(initrd), dd = file_digest(dtb);
  // The loader must measure kernel, initrd and dtb in this order; any other order gives a
  // different chain.
  EXPECT_EQ(outcome["tpm"]["pcr13_sha256"], extend_chain({dk, di, dd}));
  EXPECT_EQ(env(outcome, "kernel_filehash"), "kernel;13;" + hex(dk, true));
  EXPECT_EQ(env(outcome, "initrd_filehash"), "initrd;13;" + hex(di, true));
  EXPECT_EQ(env(outcome, "dtb_filehash"), "dtb;13;" + hex(dd, true));
}

// Without measurement the TPM is never powered and the outcome says so.
TEST_F(MeasuredBoot, SampleBoardWithoutMeasurement) {
  // This profile has no measurement, so the outcome holds nulls for the TPM and no hash text
  // reaches the environment.
  nlohmann::json outcome = boot(TESSARIN_TEST_SAMPLE_PROFILE);
  EXPECT_TRUE(outcome["tpm"]["pcr13_sha256"].is_null());
  EXPECT_TRUE(outcome["tpm"]["state"].is_null());
  EXPECT_EQ(env(outcome, "ospkg_filehash"), "<absent>");
}

// A TPM state libtpms cannot read is the profile's fault, found when it
// loads: exit 2 naming the key, not a boot that dies as a loader crash, nor
// a simulator that dies while it loads the profile (one byte changed in the
// sample's state makes libtpms itself crash in a plain build).
TEST_F(MeasuredBoot, UnreadableTpmStateIsAProfileError) {
  const Bytes good = osfile::read_file((sample / "tpm-state.bin").string());
  ASSERT_GT(good.size(), 501u);
  Bytes flipped = good;
  flipped[501] = 0xF6;
  const struct {
    const char *what;
    Bytes state;
  } cases[] = {
      {"not a state at all", Bytes(600, 'S')},
      {"the sample's state with one byte changed", flipped},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path profile = dir / ("bad-state" + std::to_string(n++));
    fs::copy(sample, profile, fs::copy_options::recursive);
    osfile::write_file((profile / "tpm-state.bin").string(), c.state);
    std::string output;
    EXPECT_EQ(run_sim(profile, profile.string() + "-out", &output), 2) << output;
    EXPECT_NE(output.find("board.json: tpm_state: "), std::string::npos) << output;
    EXPECT_NE(output.find("tpm-state.bin is not a TPM state libtpms can read"), std::string::npos) << output;
  }
}

}  // namespace

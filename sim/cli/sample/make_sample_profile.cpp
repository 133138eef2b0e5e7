// Writes the sample board profile from its source in the repository: the
// board description as it is, erased flash images, and the environment
// entries sealed into both environment copies of the NOR image. A variant
// file is merged over the source first (JSON merge patch); its optional
// "tpm_state" {"file", "status_byte"} writes a TPM NV state whose platform
// status index holds status_byte, as a manufactured board's TPM would.
//
//   make_sample_profile SOURCE.json OUT_DIR [VARIANT.json]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"

namespace {

namespace fs = std::filesystem;

// Gives back the exit code 1, so main can return the call directly; a wrong argument count exits
// with 2 instead.
int fail(const std::string &where, const std::string &why) {
  std::cerr << "make_sample_profile: " << where << ": " << why << "\n";
  return 1;
}

// Writes blocks of 4096 bytes and shortens the last one: a size of 10000 gives 4096, 4096 and 1808
// bytes, and a size of 0 leaves an empty file. A stream keeps its failure state, so the one test
// at the end also catches a file that could not be opened.
bool write_erased(const fs::path &path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(4096, '\xFF');
  for (uint64_t done = 0; done < size; done += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - done)));
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: make_sample_profile SOURCE.json OUT_DIR [VARIANT.json]\n";
    return 2;
  }
  const fs::path source_path = argv[1];
  const fs::path out_dir = argv[2];
  nlohmann::json source;
  try {
    std::ifstream in(source_path);
    source = nlohmann::json::parse(in);
  } catch (const std::exception &e) {
    return fail(source_path.string(), e.what());
  }
  nlohmann::json tpm_state;
  if (argc == 4) {
    try {
      std::ifstream in(argv[3]);
      nlohmann::json variant = nlohmann::json::parse(in);
      // Taken out before the merge, so that the object with the status byte does not end up as a
      // top-level key of the source. The board description only gets the file name.
      if (variant.contains("tpm_state")) {
        tpm_state = variant["tpm_state"];
        variant.erase("tpm_state");
        source["board"]["tpm_state"] = tpm_state.at("file");
      }
      // A merge patch joins objects key by key, removes a key whose value is null, and replaces an
      // array such as "environment" as a whole.
      source.merge_patch(variant);
    } catch (const std::exception &e) {
      return fail(argv[3], e.what());
    }
  }
  // Checked after the merge, since a variant can supply a key or remove one with null.
  for (const char *key : {"board", "images", "nor_image", "environment"}) {
    if (!source.contains(key)) return fail(source_path.string(), std::string("missing key \"") + key + "\"");
  }

  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) return fail(out_dir.string(), ec.message());
  const fs::path board_json = out_dir / "board.json";
  {
    // The inner scope closes the file, so that its buffered text is on disk before load_profile
    // reads it back.
    std::ofstream out(board_json, std::ios::trunc);
    out << source["board"].dump(2) << "\n";
    if (!out) return fail(board_json.string(), "cannot write");
  }
  for (const auto &[name, size] : source["images"].items()) {
    if (!write_erased(out_dir / name, size.get<uint64_t>())) return fail((out_dir / name).string(), "cannot write");
  }

  std::string error;
  if (!tpm_state.is_null()) {
    // A board of its own, used only to produce the NV bytes; the board loaded below starts fresh.
    // The state file is written first because board.json already names it. Without a "status_byte"
    // the index holds 0.
    sim::SimBoard manufacture;
    const fs::path state_path = out_dir / tpm_state["file"].get<std::string>();
    if (!sim::tpm_provision_status_index(manufacture.tpm(), tpm_state.value("status_byte", 0), &error))
      return fail(state_path.string(), error);
    const std::vector<uint8_t> &nv = manufacture.tpm().nv_state;
    std::ofstream out(state_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(nv.data()), static_cast<std::streamsize>(nv.size()));
    if (!out) return fail(state_path.string(), "cannot write");
  }
  sim::SimBoard board;
  if (!board.load_profile(board_json.string(), &error)) return fail(board_json.string(), error);

  simcli::EnvEntries entries;
  for (const auto &entry : source["environment"]) {
    entries.emplace_back(entry.at(0).get<std::string>(), entry.at(1).get<std::string>());
  }
  const simcli::EnvLayout layout = simcli::env_layout_from_numbers(board.pcf().numbers);
  std::vector<uint8_t> copy;
  if (!simcli::env_encode_copy(entries, layout, &copy, &error)) return fail(source_path.string(), error);
  sim::FlashBytes &nor = board.nor().image.bytes;
  // Both places get the same encoded bytes. The offset is tested before the subtraction, which
  // could wrap otherwise: with an image of 1000 bytes, offset 900 and a copy of 200, only 100
  // bytes are left and the run fails.
  for (uint64_t offset : {layout.main_offset, layout.back_offset}) {
    if (offset > nor.size() || copy.size() > nor.size() - offset) {
      return fail(source_path.string(), "the environment copies do not fit into the NOR image");
    }
    std::copy(copy.begin(), copy.end(), nor.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // The copies so far exist only in the loaded board's memory; this puts them into the profile.
  const fs::path nor_path = out_dir / source["nor_image"].get<std::string>();
  if (!board.nor().image.save(nor_path.string(), &error)) return fail(nor_path.string(), error);
  return 0;
}

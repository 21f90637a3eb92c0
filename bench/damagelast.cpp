// SPDX-License-Identifier: GPL-3.0-or-later
// What a run saves before a failing drive dies, run by hand (not in CI): trees of damaged files on
// the fault-injecting file layer of the tests, a drive that dies after a number of failed reads
// (every read fails after it), and the bytes each way of reading saves of those that could be
// read: norvessa reading damage last (a rescue map), in the plain order (--no-map), and cp -r's way
// (128 KiB reads, a file given up at its first failed read).
//
//   build/bench/damagelast [--dies N] [--sweep]
//
// --sweep also runs damage last with other skips, the figures that chose the defaults.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/copyengine.h"
#include "engine/copytick.h"
#include "engine/planning.h"
#include "rescue/mapkeeper.h"
#include "support/faultyfiles.h"
#include "texts.h"

namespace {

struct bad_area {
  std::int64_t from, to;
};
struct tree_file {
  std::string name;
  std::int64_t size;
  std::vector<bad_area> bad;
};

class quiet_view : public copy_view {
 public:
  void clear_lines() override {}
  void add_line(std::string_view) override {}
  void set_progress_range(int, int) override {}
  void set_progress(int) override {}
  void start_timer(int) override {}
  void stop_timer() override {}
};

std::uint64_t lcg_state = 12345;
std::int64_t random_below(std::int64_t n) {
  lcg_state = lcg_state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<std::int64_t>((lcg_state >> 33) % static_cast<std::uint64_t>(n));
}

constexpr std::int64_t kib = 1024, mib = 1024 * 1024;

// Sources never hold 0x00 or 0xFF, so a byte of a copy that equals its source's was read.
std::string content(std::int64_t size, unsigned seed) {
  std::string s(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>(1 + (i * 131 + i / 4099 + seed) % 254);
  return s;
}

std::string numbered(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d", n);
  return name;
}

// 300 photos and a video among them with a large bad area early, a dozen small ones elsewhere.
std::vector<tree_file> photos() {
  lcg_state = 1;
  std::vector<tree_file> tree;
  for (int i = 0; i < 300; ++i) tree.push_back({numbered(i), 64 * kib + random_below(704 * kib), {}});
  tree[4].size = 32 * mib;
  tree[4].bad.push_back({4 * mib, 16 * mib});
  const std::int64_t sizes[] = {512, 4096, 20 * kib, 64 * kib, 200 * kib, 512};
  for (int n = 0; n < 12; ++n) {
    tree_file& f = tree[static_cast<std::size_t>(10 + random_below(290))];
    const std::int64_t size = std::min(sizes[n % 6], f.size / 2);
    const std::int64_t from = random_below(f.size - size) / 512 * 512;
    f.bad.push_back({from, from + size});
  }
  return tree;
}

// More scattered bad sectors than the drive has failed reads: 2,000 over 60 of 200 files.
std::vector<tree_file> scattered() {
  lcg_state = 2;
  std::vector<tree_file> tree;
  for (int i = 0; i < 200; ++i) tree.push_back({numbered(i), 128 * kib + random_below(896 * kib), {}});
  for (int n = 0; n < 2000; ++n) {
    tree_file& f = tree[static_cast<std::size_t>(random_below(60) * 200 / 60)];
    const std::int64_t from = random_below(f.size / 512) * 512;
    f.bad.push_back({from, from + 512});
  }
  return tree;
}

// A dead band: 40 files in a row that do not read at all, among 300, and a few small areas.
std::vector<tree_file> band() {
  lcg_state = 3;
  std::vector<tree_file> tree;
  for (int i = 0; i < 300; ++i) tree.push_back({numbered(i), 64 * kib + random_below(448 * kib), {}});
  for (int i = 60; i < 100; ++i)
    tree[static_cast<std::size_t>(i)].bad.push_back({0, tree[static_cast<std::size_t>(i)].size});
  for (int n = 0; n < 8; ++n) {
    tree_file& f = tree[static_cast<std::size_t>(120 + random_below(180))];
    const std::int64_t from = random_below(f.size - 4096) / 512 * 512;
    f.bad.push_back({from, from + 4096});
  }
  return tree;
}

std::vector<std::pair<std::int64_t, std::int64_t>> merged(std::vector<bad_area> bad) {
  std::sort(bad.begin(), bad.end(), [](const bad_area& a, const bad_area& b) { return a.from < b.from; });
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const bad_area& b : bad) {
    if (!out.empty() && b.from <= out.back().second)
      out.back().second = std::max(out.back().second, b.to);
    else
      out.push_back({b.from, b.to});
  }
  return out;
}

struct figures {
  std::int64_t saved = 0, readable = 0, failed_reads = 0;
};

// The bytes outside the bad areas that the copies hold as their sources hold them.
figures count_saved(const std::string& root, const std::vector<tree_file>& tree, const std::string& out,
                    faulty_files& files) {
  figures f;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const tree_file& t = tree[i];
    const std::string source = content(t.size, static_cast<unsigned>(i));
    std::ifstream in(out + t.name, std::ios::binary);
    std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<char> bad(static_cast<std::size_t>(t.size), 0);
    for (const bad_area& b : t.bad) std::fill(bad.begin() + b.from, bad.begin() + std::min(b.to, t.size), 1);
    for (std::int64_t p = 0; p < t.size; ++p) {
      if (bad[static_cast<std::size_t>(p)]) continue;
      ++f.readable;
      if (p < static_cast<std::int64_t>(copy.size()) &&
          copy[static_cast<std::size_t>(p)] == source[static_cast<std::size_t>(p)])
        ++f.saved;
    }
    f.failed_reads += files.tally_of(root + "/src/" + t.name).failed_reads;
  }
  return f;
}

void mark_medium(faulty_files& files, const std::string& root, const std::vector<tree_file>& tree) {
  for (const tree_file& t : tree) {
    const std::string path = root + "/src/" + t.name;
    files.fail_reads(path, 0, 0);
    for (const auto& [from, to] : merged(t.bad)) files.fail_reads(path, from, to);
  }
}

figures run_norvessa(const std::string& root, const std::vector<tree_file>& tree, bool safe, std::int32_t slice,
                     bool map, std::int64_t dies, const round_skips& skips) {
  const std::string out = root + "/out/";
  std::filesystem::remove_all(out);
  std::filesystem::remove(root + "/map");
  std::filesystem::create_directories(out);
  faulty_files files(platform::posix_filesystem());
  mark_medium(files, root, tree);
  files.die_after(dies);
  copysettings settings;
  settings.safemode = safe ? 1 : 0;
  settings.buffersize = slice;
  settings.tickperiod = 0;
  sourcelist sources;
  sources.append(root + "/src/", std::string(res::directorytype), "src");
  joblist jobs;
  copystate state;
  quiet_view view;
  const std::string destination = out;
  engine_context ctx{settings, sources, destination, jobs, state, files};
  std::optional<map_keeper> keeper;
  if (map) {
    map_settings mapped;
    mapped.path = root + "/map";
    mapped.first_line = "# bench";
    mapped.skips = skips;
    keeper.emplace(files, std::move(mapped));
    if (!keeper->begin(sources.sourcepath, destination).empty()) std::exit(1);
    ctx.continuation = &*keeper;
  }
  reset_run(ctx);
  plan_copy(ctx, view);
  while (!copy_finished(state)) copytick(ctx, view);
  if (keeper) {
    continued_run door(state, view);
    keeper->finish(door);
  }
  return count_saved(root, tree, out + "src/", files);
}

// cp -r: each file in turn, 128 KiB reads, given up at its first failed read.
figures run_cp(const std::string& root, const std::vector<tree_file>& tree, std::int64_t dies) {
  const std::string out = root + "/out/src/";
  std::filesystem::remove_all(root + "/out");
  std::filesystem::create_directories(out);
  faulty_files files(platform::posix_filesystem());
  mark_medium(files, root, tree);
  files.die_after(dies);
  std::vector<unsigned char> buffer(128 * kib);
  // In the order the directory lists its files, as cp -r and the engine's walk take them.
  std::map<std::string, const tree_file*> by_name;
  for (const tree_file& t : tree) by_name[t.name] = &t;
  std::vector<const tree_file*> listed;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/src"))
    listed.push_back(by_name.at(entry.path().filename().string()));
  for (const tree_file* listed_file : listed) {
    const tree_file& t = *listed_file;
    auto in = files.open(root + "/src/" + t.name, platform::openmode::read);
    std::ofstream copy(out + t.name, std::ios::binary);
    if (!in) continue;
    for (std::int64_t at = 0; at < t.size;) {
      const std::int64_t got = in->read_at(buffer.data(), static_cast<std::int64_t>(buffer.size()), at).count();
      if (got <= 0) break;
      copy.write(reinterpret_cast<const char*>(buffer.data()), got);
      at += got;
    }
  }
  return count_saved(root, tree, out, files);
}

void make_tree(const std::string& root, const std::vector<tree_file>& tree) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/src");
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::ofstream f(root + "/src/" + tree[i].name, std::ios::binary);
    const std::string bytes = content(tree[i].size, static_cast<unsigned>(i));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

void print(const char* tree, const char* way, const figures& f, const figures& cp) {
  std::printf("  %-10s %-34s %7.2f%% %6lld %9.3f\n", tree, way,
              100.0 * static_cast<double>(f.saved) / static_cast<double>(f.readable),
              static_cast<long long>(f.failed_reads),
              static_cast<double>(f.saved) / static_cast<double>(std::max<std::int64_t>(1, cp.saved)));
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t dies = 300;
  bool sweep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dies" && i + 1 < argc)
      dies = std::atoll(argv[++i]);
    else if (arg == "--sweep")
      sweep = true;
    else {
      std::fprintf(stderr, "usage: damagelast [--dies N] [--sweep]\n");
      return 2;
    }
  }
  const std::string root =
      std::filesystem::temp_directory_path().string() + "/norvessa-damagelast-" + std::to_string(getpid());
  const struct {
    const char* name;
    std::vector<tree_file> (*make)();
  } trees[] = {{"photos", photos}, {"scattered", scattered}, {"band", band}};
  std::printf("a drive that dies after %lld failed reads: readable bytes saved, failed reads, ratio to cp -r\n",
              static_cast<long long>(dies));
  for (const auto& t : trees) {
    const std::vector<tree_file> tree = t.make();
    make_tree(root, tree);
    const figures cp = run_cp(root, tree, dies);
    print(t.name, "cp -r (128 KiB reads)", cp, cp);
    print(t.name, "--no-map --safe", run_norvessa(root, tree, true, 16384, false, dies, {}), cp);
    print(t.name, "--no-map --normal 1 MiB", run_norvessa(root, tree, false, 1048576, false, dies, {}), cp);
    print(t.name, "damage last --safe", run_norvessa(root, tree, true, 16384, true, dies, {}), cp);
    print(t.name, "damage last --normal 1 MiB", run_norvessa(root, tree, false, 1048576, true, dies, {}), cp);
    print(t.name, "damage last --normal 64 KiB", run_norvessa(root, tree, false, 65536, true, dies, {}), cp);
    if (!sweep) continue;
    for (std::int64_t first : {1, 4, 16})
      for (std::int64_t most : {64, 4096, 65536})
        for (std::int32_t row : {2, 3, 5}) {
          round_skips skips;
          skips.first_skip = first;
          skips.most_skip = most;
          skips.files_in_a_row = row;
          char way[64];
          std::snprintf(way, sizeof way, "safe skip %lld..%lld, %d in a row", static_cast<long long>(first),
                        static_cast<long long>(most), row);
          print(t.name, way, run_norvessa(root, tree, true, 16384, true, dies, skips), cp);
        }
  }
  std::filesystem::remove_all(root);
  return 0;
}

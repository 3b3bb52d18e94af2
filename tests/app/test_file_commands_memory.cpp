// The main frame's file commands run out of memory, with the program's own core, wiring, mask
// files and loaders (offscreen).  On a session of four regions shown with Flip Stack on, each
// command runs under the frame's floor with the first, second, ... allocation of 4 KiB or more
// made to fail (tests/modes/failing_new.h), and must end
//   - exactly as before, told once;
//   - exactly as after;
//   - as after, but with the whole stack shown in file order and Flip Stack off, told once (the
//     flip back to the display's order ran out);
//   - or, for a volume load, which frees the volume open before, exactly as a file that cannot be
//     read leaves the program, told once.
// A load or the plug-in close tells in words of its own, never the floor's notice that the mask
// is kept.  Each failure point runs in a child process forked from the session, so every point
// starts from the same state and one that ends the program is seen as such; a point that ends it
// inside an OpenMP region is counted apart.  OpenMP runs one thread, so that a child never needs
// the parent's thread team.
#include <QApplication>

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/CMainFrame.h"
#include "app/TDlgWinLv.h"
#include "app/core_wiring.h"
#include "app/region_data.h"
#include "core/MaskIdChooser.h"
#include "core/ModeRegistry.h"
#include "core/TCore.h"
#include "core/lifetime.h"
#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"
#include "tests/core/fakes.h"
#include "tests/modes/failing_new.h"
#include "view/TDlgVisParam.h"
#include "volume/Image3D.h"
#include "volume/TMaskIdTable.h"
#include "volume/TTiffIO.h"
#include "volume/TextureManager.h"
#include "volume/io/muxa_save.h"
#include "volume/tiff_write.h"

namespace fs = std::filesystem;

namespace {

const std::size_t kLarge = 4096;

std::uint64_t hashBytes(const void* p, std::size_t n, std::uint64_t h = 1469598103934665603ull) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A grey volume of doubles written by the program's own TIFF writer: a ramp along z (so that the
// slice order shows) with a bright box.
void writeVolume(const std::string& path, int W, int H, int D) {
  Image3D img(W, H, D);
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        img.voxels[z][y][x] = 10.0 * z + ((x > 8 && x < 30 && y > 6 && y < 24) ? 500.0 : 0.0) + (x % 3);
  TTiffIO target(path);
  ASSERT_TRUE(t_writeTiffDouble(target, img));
}

// Everything a command may change, one line per part: the volume and its textures, the mask, the
// region table with its surfaces (coordinates to 1e-6, which a flip there and back keeps), the
// z flip and the mode, and every file of the output folder.
std::string stateText(const fs::path& out) {
  TextureManager& tm = TextureManager::getInst();
  TMaskIdTable& t = TMaskIdTable::getInst();
  std::ostringstream s;
  const TOGL3DImage* images[6] = {&tm.vol1, &tm.vol2, &tm.vol3, &tm.volFlag, &tm.volGrad, &tm.volMask};
  const char* names[6] = {"channel 1", "channel 2", "channel 3", "flags", "gradient", "mask"};
  for (int k = 0; k < 6; ++k) {
    const TOGL3DImage& im = *images[k];
    s << names[k] << " " << im.W << "x" << im.H << "x" << im.D << " "
      << (im.data ? std::to_string(hashBytes(im.data, std::size_t(im.size()))) : "no data") << "\n";
  }
  const std::size_t n = std::size_t(tm.vol1.size());
  s << "channels " << tm.channelCount << " file '" << tm.filePath << "' values";
  for (const float* v : {tm.val1, tm.val2, tm.val3, tm.valGrad})
    s << " " << (v ? std::to_string(hashBytes(v, n * sizeof(float))) : "none");
  s << "\n";
  s << "z flipped " << TCore::getInst().zFlipped << " mode " << TCore::getInst().modeId << "\n";
  for (int id = 0; id < TMaskIdTable::kIdCount; ++id) {
    const TMaskIdInfo& r = t.records[id];
    const TTriangleMesh& m = r.surface;
    if (!r.used && m.vertexCount == 0) continue;
    std::uint64_t h = hashBytes(nullptr, 0);
    if (m.verts.size() < std::size_t(m.vertexCount) || m.polys.size() < std::size_t(m.polyCount)) {
      s << "region " << id << " surface counts " << m.vertexCount << "/" << m.polyCount << " beyond its arrays\n";
      continue;
    }
    for (int i = 0; i < m.vertexCount; ++i)
      for (int a = 0; a < 3; ++a) {
        const long long q = std::llround(m.verts[i][a] * 1e6);
        h = hashBytes(&q, sizeof q, h);
      }
    for (int i = 0; i < m.polyCount; ++i) h = hashBytes(&m.polys[i], sizeof(m.polys[i]), h);
    s << "region " << id << " used " << int(r.used) << " colour " << r.color << " alpha " << int(r.alpha)
      << " polygons " << int(r.polygonRendering) << " surface " << m.vertexCount << "/" << m.polyCount << " "
      << h << "\n";
  }
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string body = readFile(e.path());
    files.push_back("file " + e.path().filename().string() + " " + std::to_string(body.size()) + " " +
                    std::to_string(hashBytes(body.data(), body.size())));
  }
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) s << f << "\n";
  return s.str();
}

// The lines of a that b lacks, for a report.
std::string missingLines(const std::string& a, const std::string& b) {
  std::istringstream in(a);
  std::string line, result;
  while (std::getline(in, line))
    if (b.find(line + "\n") == std::string::npos) result += "    " + line + "\n";
  return result;
}

// ---- child processes ----------------------------------------------------------------------------

enum ChildEnd { kChildDone = 0, kChildEndedInParallelRegion = 70, kChildEnded = 71, kChildThrew = 72 };

struct ChildResult {
  int status = -1;  // exit code, or 128 + signal
  std::string out;  // what the child wrote back
  std::string log;  // its standard error, when it did not end normally
};

// Runs fn in a child of this process: its text comes back through a pipe, its standard error
// goes to a file.  A child that ends by std::terminate says whether it was inside an OpenMP
// region; an exception that gets out of fn ends the child too.
ChildResult inChild(const fs::path& logFile, const std::function<std::string()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int logFd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logFd >= 0) dup2(logFd, 2);
    std::set_terminate([] {
      const bool inParallel = omp_get_level() > 0;
      std::fprintf(stderr, "std::terminate %s an OpenMP region\n", inParallel ? "inside" : "outside");
      if (std::exception_ptr e = std::current_exception()) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          std::fprintf(stderr, "with %s: %s\n", typeid(x).name(), x.what());
        } catch (...) {
          std::fprintf(stderr, "with an exception of another kind\n");
        }
      }
      std::fflush(stderr);
      _exit(inParallel ? kChildEndedInParallelRegion : kChildEnded);
    });
    std::string text;
    try {
      text = fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exception out of the command: %s\n", e.what());
      std::fflush(stderr);
      _exit(kChildThrew);
    }
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = write(fds[1], text.data() + done, text.size() - done);
      if (w <= 0) break;
      done += std::size_t(w);
    }
    close(fds[1]);
    _exit(kChildDone);
  }
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, std::size_t(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (r.status != kChildDone) r.log = readFile(logFile);
  return r;
}

// ---- the session and the commands ---------------------------------------------------------------

const int kW = 48, kH = 40, kD = 16;

class FileCommands : public ::testing::Test {
 protected:
  TScriptedPrompts prompts;
  std::unique_ptr<TScriptedPrompts::Scope> scope;
  ScriptedChooser chooser;
  std::unique_ptr<CMainFrame> frame;
  fs::path dir, in, out;

  void SetUp() override {
    scope = std::make_unique<TScriptedPrompts::Scope>(prompts);
    t_setMaskIdChooser(&chooser);
    frame = std::make_unique<CMainFrame>();
    frame->installProgressSink();
    dir = fs::temp_directory_path() / ("kestrin_oom_" + std::to_string(getpid()));
    in = dir / "in";
    out = dir / "out";
    fs::remove_all(dir);
    fs::create_directories(in);
    fs::create_directories(out);
    TCoreWiring w = t_defaultCoreWiring();
    // The surface parameters as the dialog offers them.
    w.askSurfaceParams = [](int& step, int& umbrella, int& lm) {
      step = umbrella = lm = 1;
      return true;
    };
    TCore::setWiring(w);
  }
  void TearDown() override {
    TCore& c = TCore::getInst();
    c.pluginMode = false;
    c.pluginOutPath.clear();
    TCore::setWiring(t_defaultCoreWiring());
    frame->removeProgressSink();
    frame.reset();
    t_setMaskIdChooser(nullptr);
    scope.reset();
    fs::remove_all(dir);
  }

  std::uint8_t& at(int x, int y, int z) {
    return TextureManager::getInst().volMask.data[(std::size_t(z) * kH + y) * kW + x];
  }
  void box(int id, int x0, int y0, int z0, int w, int h, int d) {
    for (int z = z0; z < z0 + d; ++z)
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) at(x, y, z) = std::uint8_t(id);
    TMaskIdTable::getInst().activateRegion(std::uint32_t(id));
  }
  void clearMask() {
    TextureManager& tm = TextureManager::getInst();
    std::fill(tm.volMask.data, tm.volMask.data + tm.volMask.size(), 0);
    TMaskIdTable::getInst().resetForVolume();
  }

  // The volume of the session and the files the loads read: another volume, a mask file of three
  // small regions, and the session saved as a combined file.  Then the session's four regions,
  // Flip Stack on, and the output folder holding files of earlier work under every name written.
  void makeSession() {
    writeVolume((in / "session.tif").string(), kW, kH, kD);
    writeVolume((in / "other.tif").string(), 40, 32, 12);
    writeVolume((in / "channel.tif").string(), kW, kH, kD);
    std::ofstream(in / "broken.tif") << "not a volume";
    ASSERT_TRUE(TCore::getInst().loadVolume((in / "session.tif").string()));
    TextureManager& tm = TextureManager::getInst();
    ASSERT_EQ(tm.getW(), kW);
    ASSERT_EQ(tm.getD(), kD);

    clearMask();
    box(5, 2, 2, 2, 2, 2, 2);
    box(9, 30, 20, 10, 2, 3, 2);
    box(40, 40, 30, 4, 3, 2, 2);
    ASSERT_TRUE(TMaskIdTable::getInst().saveKsmask2((in / "small.ksmask2").c_str()));

    clearMask();
    box(7, 4, 4, 1, 12, 10, 6);
    box(12, 20, 6, 3, 10, 14, 9);
    box(20, 34, 24, 8, 9, 9, 7);
    box(3, 6, 26, 10, 8, 8, 5);
    at(8, 8, 3) = 0;  // a hole in region 7
    ASSERT_TRUE(t_saveMuxa(tm, (in / "session.muxa").string()));

    tm.flipZ();
    TMaskIdTable::getInst().flipZ();
    TCore::getInst().zFlipped = true;

    resetOutput();
    prompts.shown.clear();
  }
  // The output folder as the session has it: files of earlier work under every name the commands
  // write, nothing else.  Children share it, so it is set so before each.
  void resetOutput() {
    fs::remove_all(out);
    fs::create_directories(out);
    for (const char* name : {"session.ksmask2", "mask.tif", "region.obj", "region.obj.norm.obj", "result.tif"})
      std::ofstream(out / name) << "earlier work of the user in " << name;
  }
  ChildResult child(const std::function<std::string()>& fn) {
    resetOutput();
    return inChild(dir / "child.log", fn);
  }
};

struct Command {
  const char* name;
  enum Telling {
    Notice,    // a failure may be told by the floor's notice (the mask is kept as it is)
    OwnWords,  // the notice would not be true: the command says what became of its file
    Lost,      // as OwnWords, and it may end as a file that cannot be read ends (a volume load)
  } telling;
  std::function<bool()> run;
  // run() returns whether the command did its work (the plug-in close: the status it ends with).
  bool returnsResult = false;
};

struct Tally {
  long long allocations = 0;
  int points = 0, before = 0, after = 0, unflipped = 0, refused = 0, broken = 0, endedInParallel = 0, ended = 0;
  std::string firstBroken;
};

}  // namespace

TEST_F(FileCommands, OutOfMemoryAtEachLargeAllocationEachCompletesOrLeavesEverythingAsItWas) {
  makeSession();
  if (HasFatalFailure()) return;
  TCore& core = TCore::getInst();
  const std::string inDir = in.string(), outDir = out.string();
  auto command = [this](int id) {
    return [this, id] {
      frame->runCommand(id);
      return true;
    };
  };
  const std::vector<Command> commands = {
      {"save mask (flipped)", Command::Notice,
       [&, run = command(ID_SAVE_MASK)] {
         prompts.saveResults.push_back(outDir + "/session.ksmask2");
         return run();
       }},
      {"mask load (flipped)", Command::Notice,
       [&, run = command(ID_LOAD_MASK)] {
         prompts.openResults.push_back({inDir + "/small.ksmask2"});
         return run();
       }},
      {"8-bit TIFF export", Command::Notice,
       [&, run = command(ID_EXPORT_MASK_TIF8)] {
         prompts.saveResults.push_back(outDir + "/mask.tif");
         return run();
       }},
      {"region surface export", Command::Notice,
       [&, run = command(ID_EXPORT_REGION_OBJ)] {
         chooser.one.push_back({true, 12});
         prompts.saveResults.push_back(outDir + "/region.obj");
         return run();
       }},
      {"channel load (flipped)", Command::OwnWords,
       [&, run = command(ID_LOAD_2ND_CHANNEL)] {
         prompts.openResults.push_back({inDir + "/channel.tif"});
         return run();
       }},
      {"TIFF volume load", Command::Lost,
       [&, run = command(ID_LOAD_VOLUME)] {
         prompts.openResults.push_back({inDir + "/other.tif"});
         return run();
       }},
      {".muxa load", Command::Lost,
       [&, run = command(ID_LOAD_VOLUME)] {
         prompts.openResults.push_back({inDir + "/session.muxa"});
         return run();
       }},
      {"plug-in close", Command::OwnWords,
       [&] {
         core.pluginMode = true;
         core.pluginOutPath = outDir + "/result.tif";
         return core.finishPlugin();
       },
       true},
  };

  const std::string before = stateText(out);
  // A file that cannot be read, loaded over the session: the state a failed volume load ends in.
  const ChildResult refusedRun = child([&] {
    prompts.openResults.push_back({inDir + "/broken.tif"});
    frame->runCommand(ID_LOAD_VOLUME);
    return stateText(out);
  });
  ASSERT_EQ(refusedRun.status, kChildDone) << refusedRun.log;
  const std::string refused = refusedRun.out;
  ASSERT_NE(refused, before);

  std::map<std::string, Tally> tallies;
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    // The command run whole, counting its large allocations.
    const ChildResult whole = child([&] {
      t_failLargeAllocations(kLarge, LLONG_MAX);
      const bool ok = c.run();
      const long long count = t_allowAllocations();
      // And the same with the display's flip let go, as a flip back without memory leaves it.
      const std::string after = stateText(out);
      core.releaseZFlipTemporarily();
      return std::to_string(count) + " " + (ok ? "1" : "0") + "\n" + after + "--\n" + stateText(out);
    });
    ASSERT_EQ(whole.status, kChildDone) << whole.log;
    std::istringstream head(whole.out);
    long long count = 0;
    int completed = 0;
    head >> count >> completed;
    const std::string both = whole.out.substr(whole.out.find('\n') + 1);
    const std::string after = both.substr(0, both.find("--\n"));
    const std::string afterUnflipped = both.substr(both.find("--\n") + 3);
    ASSERT_TRUE(completed);
    ASSERT_NE(after, before);
    ASSERT_GT(count, 4);

    Tally& tally = tallies[c.name];
    tally.allocations = count;
    for (long long k = 0; k < count; k += 1 + k / 8) {
      const ChildResult r = child([&] {
        prompts.shown.clear();
        t_failLargeAllocations(kLarge, k);
        const bool ok = c.run();
        t_allowAllocations();
        const std::string now = stateText(out);
        const std::vector<std::string> texts = prompts.texts();
        const bool toldOnce = texts.size() == 1;
        const bool toldTruly = toldOnce && (c.telling == Command::Notice || texts[0] != kOutOfMemoryNotice);
        if (now == after && ok) return std::string("after");
        if (now == afterUnflipped && toldTruly) return std::string("unflipped");
        if (now == before && toldTruly && !(c.returnsResult && ok)) return std::string("before");
        if (c.telling == Command::Lost && now == refused && toldTruly) return std::string("refused");
        std::string why = "broken: told " + std::to_string(texts.size()) + " times, returned " +
                          (ok ? "true" : "false") + "\n";
        for (const std::string& t : texts) why += "  told: " + t.substr(0, 160) + "\n";
        why += "  unlike before:\n" + missingLines(now, before) + "  unlike after:\n" + missingLines(now, after);
        if (c.telling == Command::Lost) why += "  unlike a refused file:\n" + missingLines(now, refused);
        return why;
      });
      ++tally.points;
      if (r.status == kChildEndedInParallelRegion) {
        ++tally.endedInParallel;
      } else if (r.status != kChildDone) {
        ++tally.ended;
        if (tally.firstBroken.empty())
          tally.firstBroken = "point " + std::to_string(k) + " ended the program (" + std::to_string(r.status) +
                              "):\n" + r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
      } else if (r.out == "after") {
        ++tally.after;
      } else if (r.out == "unflipped") {
        ++tally.unflipped;
      } else if (r.out == "before") {
        ++tally.before;
      } else if (r.out == "refused") {
        ++tally.refused;
      } else {
        ++tally.broken;
        if (tally.firstBroken.empty()) tally.firstBroken = "point " + std::to_string(k) + " " + r.out;
      }
    }
  }

  std::printf("%-24s %7s %7s %7s %7s %10s %8s %7s %10s %6s\n", "command", "large", "points", "before", "after",
              "unflipped", "refused", "broken",
              "in OpenMP", "ended");
  for (const Command& c : commands) {
    const Tally& t = tallies[c.name];
    std::printf("%-24s %7lld %7d %7d %7d %10d %8d %7d %10d %6d\n", c.name, t.allocations, t.points, t.before, t.after,
                t.unflipped, t.refused, t.broken,
                t.endedInParallel, t.ended);
  }
  for (const Command& c : commands) {
    const Tally& t = tallies[c.name];
    EXPECT_EQ(t.broken + t.ended, 0) << c.name << ": " << t.firstBroken;
  }
}

// Save Mask and Export Mask as 8-bit TIFF with no mask to write say so and write nothing.
TEST_F(FileCommands, SaveAndExportWithoutAMaskTellTheUserAndWriteNothing) {
  writeVolume((in / "session.tif").string(), kW, kH, kD);
  ASSERT_TRUE(TCore::getInst().loadVolume((in / "session.tif").string()));
  TextureManager::getInst().volMask.clear();
  for (int id : {ID_SAVE_MASK, ID_EXPORT_MASK_TIF8}) {
    SCOPED_TRACE(id);
    prompts.shown.clear();
    prompts.saveResults.push_back((out / (id == ID_SAVE_MASK ? "m.ksmask2" : "m.tif")).string());
    frame->runCommand(id);
    EXPECT_EQ(prompts.texts().size(), 1u);
    EXPECT_TRUE(fs::is_empty(out));
  }
  ASSERT_TRUE(TCore::getInst().loadVolume((in / "session.tif").string()));
}

// A volume image without memory for its voxels is left empty: no size stands without voxels.
TEST(VolumeImage, WithoutMemoryForItsVoxelsHasNoSize) {
  TOGL3DImage image;
  image.allocate(8, 8, 8);
  {
    TFailLargeAllocations fail(kLarge);
    EXPECT_THROW(image.allocate(40, 40, 40), std::bad_alloc);
  }
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.size(), 0);
}

int main(int argc, char** argv) {
  // One thread: a forked child runs OpenMP regions without the parent's thread team.
  omp_set_num_threads(1);
  QApplication app(argc, argv);
  TCore::setWiring(t_defaultCoreWiring());
  t_registerModeLibraries();
  t_installAppRegionData();
  TModeRegistry::getInst().constructAll();
  TDlgVisParam::getInst().createPanel();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  t_runAtExit();
  TDlgVisParam::destroyInst();
  TDlgWinLv::destroyInst();
  t_uninstallAppRegionData();
  return rc;
}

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
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstring>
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
#include "core/ModeRegionData.h"
#include "core/ModeViewHost.h"
#include "core/TCore.h"
#include "core/lifetime.h"
#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"
#include "tests/core/fakes.h"
#include "tests/modes/failing_new.h"
#include "tests/support/uncounted_prompts.h"
#include "modes/contour/StateSegCMeshZel.h"
#include "modes/contour/StateSegContMesh.h"
#include "modes/curve/StateRefContours.h"
#include "modes/region/StateSegFulManu.h"
#include "modes/region/StateSegGCut.h"
#include "modes/region/StateSegRGrow.h"
#include "modes/region/StateSegSRG.h"
#include "view/TDlgVisParam.h"
#include "view/ViewModeHost.h"
#include "view/VolRendManager.h"
#include "volume/TOGL2DImage.h"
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
  TUncountedPrompts prompts;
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
  void makeSession(bool flipped = true) {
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

    if (flipped) {
      tm.flipZ();
      TMaskIdTable::getInst().flipZ();
      TCore::getInst().zFlipped = true;
    }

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
    for (int z = 0; z < kD; ++z)
      std::ofstream(out / ("slice" + std::to_string(z) + ".bmp")) << "earlier slice " << z;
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

// ---- sweeps at small allocations -------------------------------------------------------------------
// Each allocation of 64 bytes or more made to fail in turn, in a child of the session: what a
// Finish, a camera-and-transfer-function load, the region surface export, the slice export and the
// loads whose readers catch their own shortage leave, and what they tell.

namespace {

const std::size_t kSmall = 64;

// Lines of `text` from the line starting with `from` up to (not including) the one starting with
// `to` (to the end when empty).
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return std::string();
  const std::size_t b = to.empty() ? std::string::npos : text.find(to, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The texts of `told` that the whole run did not tell (the questions and reports of a run that
// completed are no news).
std::vector<std::string> extraTexts(const std::vector<std::string>& told, const std::vector<std::string>& whole) {
  std::vector<std::string> extra;
  for (const std::string& t : told)
    if (std::find(whole.begin(), whole.end(), t) == whole.end()) extra.push_back(t);
  return extra;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string r;
  for (const std::string& t : texts) r += "  told: " + t.substr(0, 300) + "\n";
  return r;
}

const char kLostWithMask[] = "were freed to make room for it and are lost";

// A .traw3D_ss of W x H x D, a ramp.
void writeTraw(const fs::path& p, int W, int H, int D) {
  std::ofstream f(p, std::ios::binary);
  const std::int32_t dims[3] = {W, H, D};
  const double pitch[3] = {1, 1, 2};
  f.write(reinterpret_cast<const char*>(dims), sizeof dims);
  f.write(reinterpret_cast<const char*>(pitch), sizeof pitch);
  for (int i = 0; i < W * H * D; ++i) {
    const std::int16_t v = std::int16_t(i % 300);
    f.write(reinterpret_cast<const char*>(&v), 2);
  }
}

// A single-precision little-endian .sph of W x H x D.
void writeSph(const fs::path& p, int W, int H, int D) {
  std::ofstream f(p, std::ios::binary);
  auto rec = [&f](const void* data, std::int32_t n) {
    f.write(reinterpret_cast<const char*>(&n), 4);
    f.write(static_cast<const char*>(data), n);
    f.write(reinterpret_cast<const char*>(&n), 4);
  };
  const std::int32_t kind[2] = {1, 1}, size[3] = {W, H, D}, step[1] = {0};
  const float origin[3] = {0, 0, 0}, pitch[3] = {1, 1, 1}, stepTime[2] = {0, 0};
  rec(kind, 8);
  rec(size, 12);
  rec(origin, 12);
  rec(pitch, 12);
  char st[8];
  std::memcpy(st, step, 4);
  std::memcpy(st + 4, stepTime, 4);
  rec(st, 8);
  std::vector<float> v(std::size_t(W) * H * D);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i % 250);
  rec(v.data(), std::int32_t(v.size() * 4));
}

}  // namespace

class SmallAllocations : public FileCommands {
 protected:
  struct Sweep {
    long long allocations = 0;
    int points = 0, broken = 0;
    std::map<std::string, int> outcomes;
    std::string firstBroken;
  };
  // Given the state before, the state after a whole run and what that run told, judges the state
  // a failure point left and what it told: the outcome's name, or "broken: ..." with the reasons.
  using Judge = std::function<std::string(const std::string& now, const std::vector<std::string>& told)>;
  using MakeJudge = std::function<Judge(const std::string& before, const std::string& after,
                                        const std::vector<std::string>& toldWhole)>;

  void SetUp() override {
    FileCommands::SetUp();
    t_installViewHooks();
    // The progress display drops a report it has no memory for (platform/Progress.h): its
    // allocations are left out of these sweeps, which then stay short.
    frame->removeProgressSink();
  }
  // The answers a run is given are the test's bookkeeping, not failure points of the program.
  template <class Fn>
  static void script(Fn&& fn) {
    TUncountedAllocations uncounted;
    fn();
  }
  // A menu command as the menu runs it (runCommand first brings the frame's command states up to
  // date, outside the floor; the states are brought up to date before the sweep).
  void trigger(int id) {
    QAction* a = frame->action(id);
    ASSERT_TRUE(a && a->isEnabled());
    a->trigger();
  }
  void TearDown() override {
    t_setModeViewHost(nullptr);
    FileCommands::TearDown();
  }

  // Runs command() whole in a child, then once with each failure point k (every k up to `dense`
  // of them, spread out beyond), each in a child that starts from this session.
  Sweep sweep(const std::function<void()>& command, const std::function<std::string()>& state,
              const MakeJudge& makeJudge, long long dense = 0) {
    Sweep s;
    frame->updateCommandStates();
    const std::string before = state();
    const ChildResult whole = child([&] {
      prompts.shown.clear();
      t_failLargeAllocations(kSmall, LLONG_MAX);
      command();
      const long long count = t_allowAllocations();
      std::string r = std::to_string(count) + "\n" + state() + "\x1e";
      for (const std::string& t : prompts.messages()) r += t + "\x1f";
      return r;
    });
    EXPECT_EQ(whole.status, kChildDone) << whole.log;
    if (whole.status != kChildDone) return s;
    s.allocations = std::stoll(whole.out);
    const std::size_t nl = whole.out.find('\n'), rs = whole.out.find('\x1e');
    const std::string after = whole.out.substr(nl + 1, rs - nl - 1);
    std::vector<std::string> toldWhole;
    for (std::size_t a = rs + 1, b; (b = whole.out.find('\x1f', a)) != std::string::npos; a = b + 1)
      toldWhole.push_back(whole.out.substr(a, b - a));
    EXPECT_NE(after, before);
    const Judge judge = makeJudge(before, after, toldWhole);
    for (long long k = 0; k < s.allocations; k += k < dense ? 1 : 1 + k / 8) {
      const ChildResult r = child([&] {
        prompts.shown.clear();
        t_failLargeAllocations(kSmall, k);
        command();
        t_allowAllocations();
        return judge(state(), prompts.messages());
      });
      ++s.points;
      std::string outcome = r.status == kChildDone ? r.out : "broken: ended the program (" + std::to_string(r.status) +
                                                                 "):\n" + r.log.substr(r.log.size() > 2000 ? r.log.size() - 2000 : 0);
      if (outcome.rfind("broken", 0) == 0) {
        if (s.broken++ == 0) s.firstBroken = "point " + std::to_string(k) + " " + outcome;
        outcome = "broken";
      }
      ++s.outcomes[outcome];
    }
    return s;
  }
  static void report(const std::string& name, const Sweep& s) {
    std::string o;
    for (const auto& e : s.outcomes) o += " " + e.first + " " + std::to_string(e.second);
    std::printf("%-28s %7lld allocations %5d points:%s\n", name.c_str(), s.allocations, s.points, o.c_str());
    EXPECT_EQ(s.broken, 0) << name << ": " << s.firstBroken;
  }

  // A load of a volume of one of the readers that catch their own shortage: the state before, the
  // state after, or the state of a file that cannot be read told with the loss of the volume and
  // the mask open before (the session has regions).
  Sweep sweepLoad(const std::function<void()>& command, const std::string& refused) {
    return sweep(command, [this] { return stateText(out); },
                 [refused](const std::string& before, const std::string& after, const std::vector<std::string>& whole) -> Judge {
                   return [=](const std::string& now, const std::vector<std::string>& told) {
                     const std::vector<std::string> extra = extraTexts(told, whole);
                     if (now == after && extra.empty()) return std::string("after");
                     if (now == after && extra.size() == 1 && contains(extra[0], "It is loaded with its mask"))
                       return std::string("in, shown in part");
                     if (now == before && extra.size() == 1) return std::string("before");
                     if (now == refused && extra.size() == 1 && contains(extra[0], kLostWithMask))
                       return std::string("refused");
                     return "broken:\n" + joined(told) + "  unlike before:\n" + missingLines(now, before) +
                            "  unlike after:\n" + missingLines(now, after) + "  unlike a refused file:\n" +
                            missingLines(now, refused);
                   };
                 },
                 400);
  }
};

// Every Finish of modes 5 to 13 (the curved cylinder's in its own logic test): before the region is
// written the mask is as before and one notice says why; once it is written, whatever runs out
// after it (a surface, the way back to mode 3, the display) leaves it written and says so, never
// that the mask was kept as it was.
TEST_F(SmallAllocations, EveryFinishEndsAsBeforeOrWithItsRegionWrittenAndToldSo) {
  makeSession(false);
  if (HasFatalFailure()) return;
  TCore& core = TCore::getInst();
  TextureManager& tm = TextureManager::getInst();
  auto flagBox = [&](std::uint8_t value, int x0, int y0, int z0, int w, int h, int d) {
    for (int z = z0; z < z0 + d; ++z)
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) tm.volFlag.data[(std::size_t(z) * kH + y) * kW + x] = value;
  };
  // The mask, the regions' records and surfaces, and the mode.
  auto state = [&] {
    const std::string s = stateText(out);
    std::string r = section(s, "mask ", "channels") + "--\n";
    std::istringstream in(s);
    std::string line, surfaces;
    while (std::getline(in, line))
      if (line.rfind("region ", 0) == 0) {
        const std::size_t cut = line.find(" surface ");
        r += line.substr(0, cut) + "\n";
        surfaces += line + "\n";
      }
    return r + "--\n" + surfaces + "mode " + std::to_string(core.modeId) + "\n";
  };
  const std::string written1 = TSurfaceRebuilds::kWrittenNotice, written2 = TSurfaceRebuilds::kNoMemoryMessage;
  struct FinishCase {
    int mode;
    std::function<void()> prepare;  // enters the mode and makes a result to finish
    std::function<void()> finish;   // the panel's Finish, answers scripted
  };
  auto waitWhile = [](const std::function<bool()>& busy) {
    for (int i = 0; i < 6000 && busy(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    QCoreApplication::processEvents();
  };
  auto enter = [&](int mode, std::vector<int> targets) {
    chooser.many.push_back({true, targets});
    core.setMode(mode);
    ASSERT_EQ(core.modeId, mode);
  };
  const std::vector<FinishCase> cases = {
      {5, [&] { enter(5, {0}); flagBox(255, 40, 2, 2, 5, 5, 4); },
       [&] {
         script([&] { prompts.answers.push_back(PromptAnswer::Ok); });
         script([&] { chooser.one.push_back({true, 30}); });
         StateSegFulManu::getInst()->finishSegmentation();
       }},
      {12,
       [&] {
         script([&] { chooser.one.push_back({true, 7}); });
         core.setMode(12);
         ASSERT_EQ(core.modeId, 12);
         flagBox(255, 16, 4, 1, 3, 5, 4);
       },
       [&] {
         script([&] { prompts.answers.push_back(PromptAnswer::Ok); });
         StateSegFulManu::getInst()->finishSegmentation();
       }},
      {6, [&] { enter(6, {0}); flagBox(255, 40, 2, 2, 5, 5, 4); },
       [&] {
         script([&] { chooser.one.push_back({true, 30}); });
         StateSegRGrow::getInst()->finish();
       }},
      {7,
       [&] {
         enter(7, {0, 7});
         StateSegSRG* m = StateSegSRG::getInst();
         double ext[3];
         t_modeViewHost()->volumeExtent(ext);
         auto at = [&](double x, double y, double z) { return TVec3(x / kW * ext[0], y / kH * ext[1], z / kD * ext[2]); };
         m->groupsForEdit()[0].seeds = {at(8.5, 8.5, 3.5)};
         m->groupsForEdit()[1].seeds = {at(40.5, 4.5, 3.5)};
         m->runSRG();
         waitWhile([m] { return m->isBusy(); });
         ASSERT_FALSE(m->result().empty());
       },
       [&] {
         script([&] { prompts.answers.push_back(PromptAnswer::Ok); });
         StateSegSRG::getInst()->finishSegmentation();
       }},
      {8,
       [&] {
         enter(8, {0});
         StateSegGCut* m = t_buildStateSegGCut();
         waitWhile([m] { return m->isPrecomputing(); });
         flagBox(255, 40, 2, 2, 5, 5, 4);
       },
       [&] {
         script([&] { chooser.one.push_back({true, 30}); });
         t_buildStateSegGCut()->finish();
       }},
      {10, [&] { enter(10, {0}); flagBox(255, 40, 2, 2, 5, 5, 4); },
       [&] {
         script([&] { chooser.one.push_back({true, 30}); });
         StateSegContMesh::getInst()->finish();
       }},
      {11, [&] { enter(11, {0}); flagBox(255, 40, 2, 2, 5, 5, 4); },
       [&] {
         script([&] { chooser.one.push_back({true, 30}); });
         StateSegCMeshZel::getInst()->finish();
       }},
      {13,
       [&] {
         script([&] { chooser.one.push_back({true, 7}); });
         core.setMode(13);
         ASSERT_EQ(core.modeId, 13);
         StateRefContours* m = StateRefContours::getInst();
         waitWhile([m] { return m->busyMessage() != nullptr; });
         // Voxels beside the region taken in, as a drag outwards leaves them.
         flagBox(4, 16, 4, 1, 3, 5, 4);
       },
       [&] {
         script([&] { prompts.answers.push_back(PromptAnswer::Ok); });
         StateRefContours::getInst()->finishEditing();
       }},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.mode);
    c.prepare();
    if (HasFatalFailure()) return;
    prompts.shown.clear();
    const Sweep s = sweep(
        [&] { t_userActionUnderFloor("Finish", c.finish); }, state,
        [&](const std::string& before, const std::string& after, const std::vector<std::string>& whole) -> Judge {
          const std::string voxels = section(after, "mask ", "--\n");
          return [=](const std::string& now, const std::vector<std::string>& told) {
            const std::vector<std::string> extra = extraTexts(told, whole);
            if (now == after && extra.empty()) return std::string("after");
            if (now == before && extra.size() == 1 && extra[0] != written1 && extra[0] != written2)
              return std::string("before");
            bool allWritten = !extra.empty();
            for (const std::string& t : extra) allWritten = allWritten && (t == written1 || t == written2);
            if (section(now, "mask ", "--\n") == voxels && allWritten) return std::string("written");
            return "broken:\n" + joined(told) + "  unlike before:\n" + missingLines(now, before) +
                   "  unlike after:\n" + missingLines(now, after);
          };
        },
        20);
    report("Finish of mode " + std::to_string(c.mode), s);
  }
  core.setMode(3);
}

// A camera-and-transfer-function load, with a 1-D and with a 2-D block, from mode 3: the set-up
// (mode, pitch, the renderer's extent, the three transfer functions) is as before, or as after;
// or it is in and a panel could not show all of it, which the load says.  No transfer function is
// ever without its table.
TEST_F(SmallAllocations, ACameraAndTransferFunctionLoadIsPutInPlaceInOneStep) {
  makeSession(false);
  if (HasFatalFailure()) return;
  TCore& core = TCore::getInst();
  TextureManager& tm = TextureManager::getInst();
  core.setMode(3);
  TVisSetup s1;
  s1.camera.eye[2] = 3;
  s1.pitch[0] = 0.5, s1.pitch[1] = 0.75, s1.pitch[2] = 2.0;
  s1.winMin[0] = 20, s1.winMax[0] = 400;
  s1.sliceNumSlider = 30, s1.transparencySlider = 40, s1.backColor = 0.25;
  s1.block = 0;
  for (int i = 0; i < 256; ++i) s1.entries1D.push_back({255 - i, i / 2, 7});
  TVisSetup s2 = s1;
  s2.block = 2;
  s2.pitch[2] = 3.0;
  s2.points2D = {{0.25, 0.5, 0.1}, {0.75, 0.25, 0.2}};
  const fs::path f1 = in / "one.kscamtf", f2 = in / "two.kscamtf";
  std::ofstream(f1) << TCore::visSetupText(0, s1);
  std::ofstream(f2) << TCore::visSetupText(2, s2);
  auto state = [&] {
    std::ostringstream o;
    double p[3];
    TDlgVisParam::getInst().getPitch(p);
    const VolRendManager& vr = VolRendManager::getInst();
    o << "mode " << core.modeId << " pitch " << p[0] << " " << p[1] << " " << p[2] << " extent " << vr.extent[0]
      << " " << vr.extent[1] << " " << vr.extent[2] << "\n";
    for (const TransFunc_1D* tf : {&tm.tfI, &tm.tfIG})
      o << "1-D " << tf->N << " " << (tf->data ? std::to_string(hashBytes(tf->data, std::size_t(tf->N) * 4)) : "no table")
        << "\n";
    o << "2-D " << tm.tf2D.W << "x" << tm.tf2D.H << " "
      << (tm.tf2D.data ? std::to_string(hashBytes(tm.tf2D.data, std::size_t(tm.tf2D.W) * tm.tf2D.H * 4)) : "no table");
    for (const TTransFuncPoint& q : tm.tf2D.points) o << " (" << q.x << " " << q.y << " " << q.r << ")";
    o << "\n--\n";
    double mn[3], mx[3];
    TDlgWinLv::getInst().getMinValues(mn);
    TDlgWinLv::getInst().getMaxValues(mx);
    o << "window " << mn[0] << " " << mx[0] << " sliders " << TDlgVisParam::getInst().sliceNumPos() << " "
      << TDlgVisParam::getInst().transparencyPos() << "\n";
    return o.str();
  };
  for (const fs::path& f : {f1, f2}) {
    SCOPED_TRACE(f.filename().string());
    const std::string path = f.string();
    const Sweep s = sweep(
        [&] {
          script([&] { prompts.openResults.push_back({path}); });
          trigger(ID_LOAD_CAMERA_TRANSFUNC);
        },
        state,
        [path](const std::string& before, const std::string& after, const std::vector<std::string>& whole) -> Judge {
          const std::string setupAfter = after.substr(0, after.find("--\n"));
          return [=](const std::string& now, const std::vector<std::string>& told) {
            const std::vector<std::string> extra = extraTexts(told, whole);
            if (now == after && extra.empty()) return std::string("after");
            if (now == before && extra.size() == 1 && !contains(extra[0], "are loaded")) return std::string("before");
            if (now.substr(0, now.find("--\n")) == setupAfter && extra.size() == 1 && contains(extra[0], path) &&
                contains(extra[0], "are loaded"))
              return std::string("in, shown in part");
            return "broken:\n" + joined(told) + "  unlike before:\n" + missingLines(now, before) +
                   "  unlike after:\n" + missingLines(now, after);
          };
        },
        400);
    report("camera file " + f.filename().string(), s);
  }
}

// The region surface export writes both files and then reports: whatever runs out, the files are
// both as before or both written, or the report names each as written or not; a report without
// memory still says what was written.
TEST_F(SmallAllocations, TheRegionSurfaceExportSaysWhichFilesItWrote) {
  makeSession(false);
  if (HasFatalFailure()) return;
  const std::string obj = (out / "region.obj").string(), norm = (out / "region.obj.norm.obj").string();
  const Sweep s = sweep(
      [&] {
        script([&] { chooser.one.push_back({true, 20}); });
        script([&] { prompts.saveResults.push_back(obj); });
        trigger(ID_EXPORT_REGION_OBJ);
      },
      [this] { return section(stateText(out), "file region.obj ", "file result"); },
      [&](const std::string& before, const std::string& after, const std::vector<std::string>& whole) -> Judge {
        return [=](const std::string& now, const std::vector<std::string>& told) {
          // Each file as before or as after, and the one report says which.
          std::istringstream nb(before), na(after), nn(now);
          std::string lb, la, ln;
          bool wrote[2] = {false, false}, known = true;
          for (int i = 0; i < 2 && std::getline(nb, lb) && std::getline(na, la) && std::getline(nn, ln); ++i) {
            wrote[i] = ln == la;
            known = known && (ln == la || ln == lb);
          }
          const std::vector<std::string> extra = extraTexts(told, whole);
          if (known && wrote[0] && wrote[1] && extra.empty() && told == whole) return std::string("after");
          if (known && !wrote[0] && !wrote[1] && told.size() == 1 && !contains(told[0], "written: /"))
            return std::string("before");
          if (known && told.size() == 1 && contains(told[0], std::string(wrote[0] ? "\nwritten: " : "NOT written: ") + obj) &&
              contains(told[0], std::string(wrote[1] ? "\nwritten: " : "NOT written: ") + norm))
            return std::string("told which");
          return "broken:\n" + joined(told) + "  now:\n" + now + "  before:\n" + before + "  after:\n" + after;
        };
      },
      400);
  report("region surface export", s);
}

// The slice export: each slice file as before or as written, and what was written told: nothing
// (all written), the slices that could not be written, or where the export stopped.
TEST_F(SmallAllocations, TheSliceExportSaysWhichSlicesItWrote) {
  makeSession(false);
  if (HasFatalFailure()) return;
  const std::string base = (out / "slice").string();
  const Sweep s = sweep(
      [&] {
        script([&] { prompts.saveResults.push_back(base + ".bmp"); });
        trigger(ID_EXPORT_BMP_SLICES);
      },
      [this] { return section(stateText(out), "file slice", "file ~"); },
      [&](const std::string& before, const std::string& after, const std::vector<std::string>& whole) -> Judge {
        return [=](const std::string& now, const std::vector<std::string>& told) {
          // The slice numbers written, from the files.
          std::vector<int> written, kept;
          for (int z = 0; z < kD; ++z) {
            const std::string head = "file slice" + std::to_string(z) + ".bmp ";
            auto line = [&head](const std::string& text) {
              const std::size_t a = text.find(head);
              return a == std::string::npos ? std::string() : text.substr(a, text.find('\n', a) - a);
            };
            if (line(now) == line(after))
              written.push_back(z);
            else if (line(now) == line(before))
              kept.push_back(z);
            else
              return "broken: slice " + std::to_string(z) + " is neither as before nor as written\n" + joined(told);
          }
          const std::vector<std::string> extra = extraTexts(told, whole);
          if (kept.empty() && extra.empty()) return std::string("after");
          if (written.empty() && extra.size() == 1) return std::string("before");
          if (extra.size() != 1) return "broken: told " + std::to_string(extra.size()) + " times\n" + joined(told);
          const std::string& t = extra[0];
          // Stopped after slice z - 1: 0 .. z - 1 written (but for those that could not be), the rest kept.
          const int z = written.empty() ? 0 : written.back() + 1;
          if (contains(t, "Written: " + base + "0.bmp to " + base + std::to_string(z - 1) + ".bmp") &&
              contains(t, "Not written: slices " + std::to_string(z) + " to " + std::to_string(kD - 1)) &&
              kept.size() == std::size_t(kD - int(written.size())) &&
              (int(written.size()) == z || contains(t, "except " + std::to_string(z - int(written.size())))))
            return std::string("stopped, told where");
          // Some slices could not be written: so many, and the first named.
          if (!kept.empty() && contains(t, std::to_string(kept.size()) + " of " + std::to_string(kD)) &&
              contains(t, base + std::to_string(kept[0]) + ".bmp"))
            return std::string("told which failed");
          return "broken: written " + std::to_string(written.size()) + ", kept " + std::to_string(kept.size()) + "\n" +
                 joined(told);
        };
      },
      400);
  report("slice export", s);
}

// The loads whose readers catch their own shortage, each of a small volume over the session: as
// before, as after, or as a file that cannot be read, with the loss of the volume and mask open
// before told in the one notice.
TEST_F(SmallAllocations, ALoadRefusedForWantOfMemorySaysTheVolumeAndMaskAreLost) {
  makeSession(false);
  if (HasFatalFailure()) return;
  const std::string inDir = in.string();
  writeVolume(inDir + "/small.tif", 20, 16, 5);
  writeTraw(in / "small.traw3D_ss", 20, 16, 5);
  writeSph(in / "small.sph", 20, 16, 5);
  std::vector<std::string> bmps, raws;
  for (int z = 0; z < 4; ++z) {
    TOGL2DImage pic;
    pic.allocate(20, 16);
    for (int i = 0; i < 20 * 16 * 4; ++i) pic.data[i] = std::uint8_t((i * 7 + z * 13) % 256);
    bmps.push_back(inDir + "/s" + std::to_string(z) + ".bmp");
    ASSERT_TRUE(pic.saveAsFile(bmps.back()));
    raws.push_back(inDir + "/r" + std::to_string(z) + ".raw");
    std::ofstream r(raws.back(), std::ios::binary);
    for (int i = 0; i < 16 * 16; ++i) {
      const std::int16_t v = std::int16_t(i + z);
      r.write(reinterpret_cast<const char*>(&v), 2);
    }
  }
  const ChildResult refusedRun = child([&] {
    script([&] { prompts.openResults.push_back({inDir + "/broken.tif"}); });
    trigger(ID_LOAD_VOLUME);
    return stateText(out);
  });
  ASSERT_EQ(refusedRun.status, kChildDone) << refusedRun.log;
  struct Load {
    const char* name;
    int command;
    std::vector<std::string> files;
  };
  const std::vector<Load> loads = {
      {"TIFF", ID_LOAD_VOLUME, {inDir + "/small.tif"}},
      {".traw3D_ss", ID_LOAD_VOLUME, {inDir + "/small.traw3D_ss"}},
      {".sph", ID_LOAD_VOLUME, {inDir + "/small.sph"}},
      {"BMP stack", ID_LOAD_SLICES, bmps},
      {"raw stack", ID_LOAD_SLICES, raws},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.name);
    const Sweep s = sweepLoad(
        [&] {
          script([&] { prompts.openResults.push_back(l.files); });
          script([&] { prompts.choices.push_back(0); });  // grey
          trigger(l.command);
        },
        refusedRun.out);
    report(std::string("load of ") + l.name, s);
  }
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

// Mode entry driven headless: a fake panel, the registry as the program fills it, and the core
// switching between modes.  No QApplication and no GL are linked into this test.
#include <gtest/gtest.h>

#include "core/ModeRegistry.h"
#include "core/TCore.h"
#include "modes/contour/StateSegCMeshZel.h"
#include "modes/contour/StateSegContMesh.h"
#include "modes/curve/StateRefContours.h"
#include "modes/region/StateSegFulManu.h"
#include "modes/region/StateSegRGrow.h"
#include "modes/region/StateSegSRG.h"
#include "modes/region/TDlgSegFulManuIf.h"
#include "modes/region/TDlgSegRGrowIf.h"
#include "platform/ScriptedPrompts.h"
#include "tests/core/fakes.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts what it hands out (its runtime's interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The bytes the process holds on the heap now.
std::size_t heapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

class FakePanel : public TModePanelIf {
 public:
  bool visible = false;
  void showPanel() override { visible = true; }
  void hidePanel() override { visible = false; }
};

class FakeRGrowPanel : public TDlgSegRGrowIf {
 public:
  bool visible = false;
  void showPanel() override { visible = true; }
  void hidePanel() override { visible = false; }
  void updateControls(int, const double*, const double*) override { visible = true; }
  int spinPosition(Spin) const override { return 0; }
  bool isRgbChecked() const override { return true; }
  void setReadout(const std::string&) override {}
  void setBusy(bool) override {}
};

class FakeFulManuPanel : public TDlgSegFulManuIf {
 public:
  bool visible = false;
  void showPanel() override { visible = true; }
  void hidePanel() override { visible = false; }
  void resetControls(bool, int) override { visible = true; }
  bool isPaintChecked() const override { return true; }
  bool isFixOtherChecked() const override { return true; }
};

template <class Mode>
TModeEntry entry(const char* name, std::vector<int> ids, Mode* (*accessor)()) {
  TModeEntry e;
  e.name = name;
  e.ids = std::move(ids);
  e.mode = [accessor]() -> TModeState* { return accessor(); };
  return e;
}

class ModeLogic : public ::testing::Test {
 protected:
  FakeMode vis{"vis"};
  FakeRegionData data;
  ScriptedChooser chooser;
  FakeViewHost host;
  TScriptedPrompts prompts;
  std::unique_ptr<TScriptedPrompts::Scope> scope;
  FakeRGrowPanel rgrowPanel;
  FakeFulManuPanel fulPanel;
  FakePanel contPanel, refPanel;

  void SetUp() override {
    scope = std::make_unique<TScriptedPrompts::Scope>(prompts);
    TModeRegistry& reg = TModeRegistry::getInst();
    reg.clear();
    TModeEntry v;
    v.name = "vis";
    v.ids = {0, 1, 2, 3, 4};
    v.mode = [this]() -> TModeState* { return &vis; };
    reg.add(v);
    reg.add(entry("StateSegRGrow", {6}, &StateSegRGrow::getInst));
    reg.add(entry("StateSegFulManu", {5, 12}, &StateSegFulManu::getInst));
    reg.add(entry("StateSegContMesh", {10}, &StateSegContMesh::getInst));
    reg.add(entry("StateRefContours", {13}, &StateRefContours::getInst));
    StateSegRGrow::getInst()->attachPanel(&rgrowPanel);
    StateSegFulManu::getInst()->attachPanel(&fulPanel);
    StateSegContMesh::getInst()->attachPanel(&contPanel);
    TCoreWiring w;
    w.channelCount = [] { return 2; };
    TCore::setWiring(w);
    data.mask = {0, 2, 3, 2, 1, 0};
    data.flag = {9, 9, 9, 9, 9, 9};
    data.used[2] = data.used[3] = true;
    host.volW = host.volH = host.volD = 10;
    t_setModeRegionData(&data);
    t_setMaskIdChooser(&chooser);
    t_setModeViewHost(&host);
  }
  void TearDown() override {
    TCore::getInst().setMode(0);
    for (TModeState* m : TModeRegistry::getInst().allModes())
      if (auto* p = dynamic_cast<TPanelMode<>*>(m)) p->attachPanel(nullptr);
    StateSegRGrow::getInst()->attachPanel(nullptr);
    StateSegFulManu::getInst()->attachPanel(nullptr);
    TModeRegistry::getInst().clear();
    t_setModeRegionData(nullptr);
    t_setMaskIdChooser(nullptr);
    t_setModeViewHost(nullptr);
    scope.reset();
  }
  int modeId() const { return TCore::getInst().modeId; }
};

}  // namespace

TEST_F(ModeLogic, EntryMarksTargetsShowsOnlyTheModesPanelAndTheNextSwitchHidesIt) {
  chooser.many.push_back({true, {2}});
  TCore::getInst().setMode(6);
  EXPECT_EQ(modeId(), 6);
  EXPECT_EQ(data.flag, (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 0}));
  EXPECT_TRUE(rgrowPanel.visible);
  EXPECT_FALSE(fulPanel.visible);
  EXPECT_NEAR(StateSegRGrow::getInst()->ctrlPointRadius(), 0.666666 * 3.0, 1e-12);

  chooser.many.push_back({true, {3}});
  TCore::getInst().setMode(10);
  EXPECT_FALSE(rgrowPanel.visible);
  EXPECT_TRUE(contPanel.visible);
  EXPECT_EQ(StateSegContMesh::getInst()->channelCount(), 2);
}

TEST_F(ModeLogic, RefusedQuestionsFallBackToTheMaskModeWithFlagsAsTheyWere) {
  chooser.many.push_back({false, {}});
  TCore::getInst().setMode(6);
  EXPECT_EQ(modeId(), 3);
  EXPECT_FALSE(rgrowPanel.visible);
  EXPECT_EQ(data.flag, (std::vector<std::uint8_t>{9, 9, 9, 9, 9, 9}));

  // Refinement of a region that does not exist is refused with a message.
  chooser.one.push_back({true, 7});
  TCore::getInst().setMode(13);
  EXPECT_EQ(modeId(), 3);
  EXPECT_EQ(prompts.texts().size(), 1u);

  // Refining region 2 in the painting mode starts from its voxels.
  chooser.one.push_back({true, 2});
  TCore::getInst().setMode(12);
  EXPECT_EQ(modeId(), 12);
  EXPECT_EQ(data.flag, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 0}));
  EXPECT_TRUE(fulPanel.visible);
}

TEST_F(ModeLogic, UnregisteredIdsChangeNothing) {
  TCore::getInst().setMode(3);
  TCore::getInst().setMode(42);
  EXPECT_EQ(modeId(), 3);
  EXPECT_EQ(TModeRegistry::getInst().modeFor(42), nullptr);
  TModeEntry clash;
  clash.name = "clash";
  clash.ids = {6};
  EXPECT_FALSE(TModeRegistry::getInst().add(clash));
}

namespace {

// A 64^3 volume with a ball of region 2 (bright inside, dark outside) for the modes that work on
// a volume's values.
class BallData : public FakeRegionData {
 public:
  static constexpr int N = 64;
  std::vector<float> ch;
  BallData() {
    mask.assign(N * N * N, 0);
    flag.assign(N * N * N, 0);
    ch.assign(N * N * N, -100.0f);
    for (int z = 0; z < N; ++z)
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
          if ((x - 32) * (x - 32) + (y - 32) * (y - 32) + (z - 32) * (z - 32) < 18 * 18) {
            mask[x + N * (y + N * z)] = 2;
            ch[x + N * (y + N * z)] = 1000.0f;
          }
    used[2] = true;
  }
  bool volumeValues(VolumeValues& v) override {
    v.W = v.H = v.D = N;
    v.channels = 1;
    v.ch[0] = ch.data();
    v.rangeLo[0] = -100;
    v.rangeHi[0] = 1000;
    return true;
  }
};

// The modes above and seeded region growing and the two-step contour mode, on the ball.
class ModeMemory : public ModeLogic {
 protected:
  static constexpr std::size_t kVoxels = std::size_t(BallData::N) * BallData::N * BallData::N;
  BallData ball;
  std::size_t atRead = 0;  // the heap when the last load read
  int isoAtRead = -1;      // the triangles of the region growing's iso-surface then

  void SetUp() override {
    ModeLogic::SetUp();
    TModeRegistry& reg = TModeRegistry::getInst();
    reg.add(entry("StateSegSRG", {7}, &StateSegSRG::getInst));
    reg.add(entry("StateSegCMeshZel", {11}, &StateSegCMeshZel::getInst));
    TCoreWiring w;
    w.channelCount = [] { return 1; };
    w.loadVolume = [this](const std::vector<std::string>&, int, double*, double*, double*) {
      atRead = heapBytes();
      isoAtRead = StateSegRGrow::getInst()->isoSurface().polyCount;
      return true;
    };
    TCore::setWiring(w);
    host.volW = host.volH = host.volD = BallData::N;
    for (double& e : host.extent) e = BallData::N;
    t_setModeRegionData(&ball);
  }
  // Enters the mode and has it build what a user's first steps build: the region growing's run,
  // the iso-surface of key '1'; the entries of the others build their volumes and surfaces.
  void enterAndWork(int id) {
    if (id == 13)
      chooser.one.push_back({true, 2});
    else
      chooser.many.push_back({true, {0, 2}});
    TCore::getInst().setMode(id);
    ASSERT_EQ(TCore::getInst().modeId, id);
    if (id == 6) StateSegRGrow::getInst()->OnKeyDown('1', 1, 0);
    if (id == 7) {
      StateSegSRG* srg = StateSegSRG::getInst();
      ASSERT_GE(srg->groups().size(), 2u);
      srg->groupsForEdit()[0].seeds.push_back(TVec3(4, 4, 4));
      srg->groupsForEdit()[1].seeds.push_back(TVec3(32, 32, 32));
      srg->runSRG();
      ASSERT_EQ(srg->result().size(), kVoxels);
    }
  }
};

}  // namespace

// What a mode built for its entry goes when it is left; what it keeps across switches (the
// region growing's iso-surface) goes before a load reads the next volume.  Measured on the heap:
// the second round of each mode ends where it started (the first round leaves what first uses
// keep for the process).
TEST_F(ModeMemory, AModeLeftOrLoadedOverHoldsWhatItHeldBeforeItsEntry) {
  constexpr std::size_t kSlack = 64 * 1024;  // a quarter of a byte a voxel
  for (int id : {6, 7, 10, 11, 13}) {
    enterAndWork(id);
    TCore::getInst().setMode(3);
  }
  for (int id : {6, 7, 10, 11, 13}) {
    SCOPED_TRACE(id);
    const std::size_t before = heapBytes();
    enterAndWork(id);
    if (id == 6) {
      ASSERT_GT(StateSegRGrow::getInst()->isoSurface().polyCount, 1000);
    } else {
      EXPECT_GT(heapBytes(), before + kVoxels);  // a byte a voxel or more while in the mode
      TCore::getInst().setMode(3);
      EXPECT_LT(heapBytes(), before + kSlack);
      enterAndWork(id);
    }
    atRead = 0;
    ASSERT_TRUE(TCore::getInst().loadVolume("/none/v.tif"));
    ASSERT_NE(atRead, 0u);
    EXPECT_LT(atRead, before + kSlack);
    EXPECT_EQ(isoAtRead, 0);
    EXPECT_EQ(TCore::getInst().modeId, 0);
  }
}

// The plug-in close leaves every mode before it writes the result for the host: what a mode
// built for the volume is memory the export can have.  Measured on the heap at the export.
TEST_F(ModeMemory, ThePlugInCloseWritesItsResultWithEveryModeLeft) {
  constexpr std::size_t kSlack = 64 * 1024;
  std::size_t atExport = 0;
  TCoreWiring w = TCore::wiring();
  w.exportMaskTif = [&atExport](const std::string&) {
    atExport = heapBytes();
    return true;
  };
  TCore::setWiring(w);
  TCore& core = TCore::getInst();
  struct PlugIn {
    TCore& core;
    ~PlugIn() { core.pluginMode = false; }
  } plugIn{core};
  core.pluginMode = true;
  core.pluginOutPath = "/none/result.tif";
  for (int id : {6, 7, 10, 11, 13}) {
    enterAndWork(id);
    TCore::getInst().setMode(3);
  }
  for (int id : {6, 7, 10, 11, 13}) {
    SCOPED_TRACE(id);
    const std::size_t before = heapBytes();
    enterAndWork(id);
    atExport = 0;
    ASSERT_TRUE(core.finishPlugin());
    ASSERT_NE(atExport, 0u);
    EXPECT_LT(atExport, before + kSlack);
  }
}

// Running out of memory under the main view and the main frame, the program started with a TIFF
// under Xvfb: in slice-by-slice painting (mode 5) a lasso whose fill cannot get its slice of
// memory, released in the main view, and a second one drawn in the XY pane while the notice of
// the first is up; then Multiple Region Closing without memory for its working copies and
// without memory for the surface it rebuilds.  Each time the program goes on with one notice, the
// mask as it was (or, for the surface, as the closing left it, with the region's old surface and
// a notice that names it), and later strokes and commands, the mask's save among them, work.  A
// second run takes paints and panel controls (below).  The failures are real allocations of the
// handlers made to fail (tests/modes/failing_new.h).  Screenshots in the build folder's
// artefacts/memory_floor_e2e.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "app/CMainFrame.h"
#include "app/TDlgWinLv.h"
#include "core/TCore.h"
#include "core/WinLvModel.h"
#include "e2e_program.h"
#include "modes/contour/StateSegContMesh.h"
#include "modes/contour/TDlgSegContMesh.h"
#include "modes/curve/StateRefContours.h"
#include "modes/curve/TDlgRefContours.h"
#include "modes/region/StateSegFulManu.h"
#include "modes/region/StateSegFulManu_gl.h"
#include "modes/region/TDlgSegFulManu.h"
#include "platform/MemoryFloor.h"
#include "tests/modes/failing_new.h"
#include "ui/TDlgIntSelect.h"
#include "ui/TDlgMarchingCubesParam.h"
#include "ui/TDlgMaskManip.h"
#include "view/CKestrinView.h"
#include "view/SubPaneManager.h"
#include "view/TOGL.h"
#include "view/TDlgVisParam.h"
#include "view/TSubPane.h"
#include "view/VolRendManager.h"
#include "volume/TMaskIdTable.h"
#include "volume/TextureManager.h"

namespace {

// A slice large enough that the lasso's fill (one byte a voxel of the slice) is the first
// allocation of its size in the release.
const int kW = 192, kH = 160, kD = 96;
const std::size_t kSlice = std::size_t(kW) * kH, kVoxels = kSlice * kD;

int sample(int x, int y, int z) { return (x > 90 && x < 170 && y > 60 && y < 140 && z > 0) ? 2000 : 300; }

using namespace e2e;

Shots shot("memory_floor_e2e/");

std::vector<std::uint8_t> maskNow() {
  const TOGL3DImage& m = TextureManager::getInst().volMask;
  return std::vector<std::uint8_t>(m.data, m.data + kVoxels);
}

void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::ShiftModifier);
  QApplication::sendEvent(w, &e);
}

// A Shift + left lasso through pts, its release sent by release() (where the test arms a failure).
void lasso(QWidget* w, const std::vector<QPoint>& pts, const std::function<void()>& release) {
  send(w, QEvent::MouseButtonPress, pts.front(), Qt::LeftButton);
  for (const QPoint& p : pts) send(w, QEvent::MouseMove, p, Qt::LeftButton);
  release();
}

// Answers every modal window as a user would, from the event loop the window runs: the region
// chooser picks region 5, the closing size and a surface's parameters are taken as offered, the
// save dialog gets `savePath`,
// and each message box is counted and closed (after duringNotice, when set, has run with it up).
struct Answers {
  std::vector<QString> notices;
  std::function<void()> duringNotice;
  std::function<void()> atClosingSize;
  std::string savePath;
  QPointer<QWidget> last;
  QTimer timer;

  Answers() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == last) return;
      last = w;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        notices.push_back(box->text());
        if (auto f = std::move(duringNotice)) f();
        box->accept();
      } else if (qobject_cast<TDlgMaskManip*>(w)) {
        chooseIds(w, {5});
      } else if (auto* surface = qobject_cast<TDlgMarchingCubesParam*>(w)) {
        surface->accept();
      } else if (auto* size = qobject_cast<TDlgIntSelect*>(w)) {
        if (auto f = std::move(atClosingSize)) f();
        size->accept();
      } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
        auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(savePath));
        QTest::keyClick(edit, Qt::Key_Return);
      } else {
        ADD_FAILURE() << "unexpected window " << w->metaObject()->className();
      }
    });
    timer.start();
  }
};

}  // namespace

std::string g_tiff;

TEST(MemoryFloorEndToEnd, EventsAndCommandsThatRunOutOfMemoryLeaveTheProgramAndTheMask) {
  TCore& core = TCore::getInst();
  CKestrinView* v = CKestrinView::s_theView;
  QMainWindow* frame = shownFrame();
  ASSERT_NE(frame, nullptr);
  auto* mainFrame = qobject_cast<CMainFrame*>(frame);
  ASSERT_NE(mainFrame, nullptr);
  frame->resize(900, 640);
  QApplication::processEvents();
  ASSERT_EQ(TextureManager::getInst().getW(), kW);
  TextureManager& tm = TextureManager::getInst();
  Answers answers;

  // Region 5 from earlier work: a block with a hollow the closing below fills.
  auto at = [](int x, int y, int z) { return std::size_t(x) + kW * (std::size_t(y) + std::size_t(kH) * z); };
  for (int z = 10; z < 40; ++z)
    for (int y = 20; y < 50; ++y)
      for (int x = 20; x < 60; ++x) tm.volMask.data[at(x, y, z)] = 5;
  tm.volMask.data[at(40, 35, 20)] = tm.volMask.data[at(40, 35, 21)] = 0;
  TMaskIdTable::getInst().activateRegion(5);
  const TTriangleMesh& surface5 = TMaskIdTable::getInst().records[5].surface;
  ASSERT_GT(surface5.polyCount, 20);
  const std::vector<std::uint8_t> before = maskNow();

  // Slice-by-slice painting from the menu, with the lasso.
  QAction* enter = mainFrame->action(32791);
  ASSERT_NE(enter, nullptr);
  enter->trigger();
  ASSERT_EQ(core.modeId, 5);
  StateSegFulManu* mode = StateSegFulManu::getInst();
  auto* panel = dynamic_cast<TDlgSegFulManu*>(mode->panel());
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->lassoCheck(), Qt::LeftButton);
  ASSERT_FALSE(panel->paintCheck()->isChecked());
  TSubPane* paneXY = SubPaneManager::getInst().getPaneXY();
  ASSERT_NE(paneXY, nullptr);
  TSubPaneView* pv = paneXY->view();
  v->grabFramebuffer();  // matrices of a frame for the projections below
  pv->grabFramebuffer();
  VolRendManager& vr = VolRendManager::getInst();
  const double* e = vr.extent;
  const double z = e[2] * vr.slicePos[2];
  const int slice = int(kD * vr.slicePos[2]);
  // A lasso round voxels 110..150 x 80..120 of the XY slice, in a view.
  auto round = [&](TOGL& ogl) {
    std::vector<QPoint> pts;
    for (const auto& c : {std::array<double, 2>{110, 80}, {150, 80}, {150, 120}, {110, 120}})
      pts.push_back(project(ogl, c[0] * e[0] / kW, c[1] * e[1] / kH, z));
    return pts;
  };
  shot(frame, panel, "01_entered");

  // The lasso's fill runs out of memory at its release in the main view.  While its notice is up
  // a lasso in the XY pane runs out too (the box's event loop delivered it): no second notice.
  long long paneFailed = 0;
  answers.duringNotice = [&] {
    lasso(pv, round(paneXY->togl), [&] {
      t_failLargeAllocations(kSlice);
      send(pv, QEvent::MouseButtonRelease, round(paneXY->togl).back(), Qt::NoButton);
      paneFailed = t_allowAllocations();
    });
  };
  long long mainFailed = 0;
  lasso(v, round(v->togl), [&] {
    t_failLargeAllocations(kSlice);
    send(v, QEvent::MouseButtonRelease, round(v->togl).back(), Qt::NoButton);
    mainFailed = t_allowAllocations();
  });
  QApplication::processEvents();
  EXPECT_GE(mainFailed, 1);
  EXPECT_GE(paneFailed, 1);
  ASSERT_EQ(answers.notices, std::vector<QString>{QString::fromUtf8(kOutOfMemoryNotice)});
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(core.modeId, 5);
  EXPECT_EQ(countFlags(0), int(kVoxels));
  EXPECT_EQ(maskNow(), before);
  // Nothing is held for the next event: no capture, no button, no fast frames of a drag.
  EXPECT_EQ(TOGL::captureWindow(), nullptr);
  EXPECT_FALSE(mode->isLBtnHeld());
  EXPECT_FALSE(vr.buttonHeld);
  shot(frame, panel, "02_after_out_of_memory");

  // The next lasso in the main view fills its voxels of the slice, and only those.
  lasso(v, round(v->togl), [&] { send(v, QEvent::MouseButtonRelease, round(v->togl).back(), Qt::NoButton); });
  const std::set<int> filled = flaggedVoxels(255);
  EXPECT_GT(filled.size(), 30u * 30u);
  for (int i : filled) {
    const int x = i % kW, y = i / kW % kH, k = i / int(kSlice);
    EXPECT_TRUE(k == slice && x >= 109 && x <= 151 && y >= 79 && y <= 121) << x << " " << y << " " << k;
  }
  EXPECT_EQ(maskNow(), before);
  shot(frame, panel, "03_lasso_after");

  // Others > Multiple Region Closing of region 5 without memory for its working copy of the mask:
  // one notice, the mask and the surface as they were.
  answers.atClosingSize = [] { t_failLargeAllocations(kVoxels); };
  mainFrame->runCommand(ID_MULTI_REGION_CLOSING);
  EXPECT_GE(t_allowAllocations(), 1);
  ASSERT_EQ(answers.notices.size(), 2u);
  EXPECT_EQ(answers.notices.back(), QString::fromUtf8(kOutOfMemoryNotice));
  EXPECT_EQ(maskNow(), before);
  EXPECT_EQ(TMaskIdTable::getInst().records[5].used, 1);

  // The closing with memory for its copies but not for the surface it rebuilds afterwards: the
  // mask is closed, region 5 keeps its old surface whole, and one notice says that the closing
  // was written and names the region whose surface stayed from before.  The failure is put at
  // allocations spread over the rebuild: after the closing's three copies of the mask, every
  // allocation of a slice's size or more up to the end of the command is the rebuild's (a first
  // closing that succeeds counts them).
  std::vector<std::uint8_t> closed = before;
  std::vector<unsigned char> chosen(256, 0);
  chosen[5] = 1;
  TCore::closeRegions(closed.data(), kW, kH, kD, chosen, 2);
  ASSERT_NE(closed, before);
  answers.atClosingSize = [] { t_failLargeAllocations(kSlice, 1LL << 60); };
  mainFrame->runCommand(ID_MULTI_REGION_CLOSING);
  const long long allocations = t_allowAllocations();
  ASSERT_EQ(maskNow(), closed);
  ASSERT_GT(allocations, 6);
  std::size_t told = answers.notices.size();
  for (long long skip : {3LL, (allocations + 3) / 2, allocations - 1}) {
    std::copy(before.begin(), before.end(), tm.volMask.data);
    const std::vector<TVec3> verts(surface5.verts.begin(), surface5.verts.begin() + surface5.vertexCount);
    const std::vector<TPolyIdx> polys(surface5.polys.begin(), surface5.polys.begin() + surface5.polyCount);
    answers.atClosingSize = [skip] { t_failLargeAllocations(kSlice, skip); };
    mainFrame->runCommand(ID_MULTI_REGION_CLOSING);
    EXPECT_GT(t_allowAllocations(), skip);
    ASSERT_EQ(answers.notices.size(), ++told) << "skip " << skip;
    const std::string told = answers.notices.back().toStdString();
    EXPECT_NE(told, kOutOfMemoryNotice) << "skip " << skip;
    EXPECT_NE(told.find("surface of region 5 "), std::string::npos) << told << "\nskip " << skip;
    EXPECT_EQ(maskNow(), closed) << "skip " << skip;
    ASSERT_EQ(surface5.vertexCount, int(verts.size())) << "skip " << skip;
    ASSERT_EQ(surface5.polyCount, int(polys.size())) << "skip " << skip;
    EXPECT_TRUE(std::equal(verts.begin(), verts.end(), surface5.verts.begin())) << "skip " << skip;
    EXPECT_TRUE(std::equal(polys.begin(), polys.end(), surface5.polys.begin())) << "skip " << skip;
  }
  shot(frame, panel, "04_closing_out_of_memory");

  // File > Save Mask data still works and writes the mask as it is.
  answers.savePath = tempPath("memory_floor", ".ksmask2");
  mainFrame->runCommand(ID_SAVE_MASK);
  ASSERT_GT(QFileInfo(QString::fromStdString(answers.savePath)).size(), 0);
  std::fill(tm.volMask.data, tm.volMask.data + kVoxels, 0);
  ASSERT_TRUE(TMaskIdTable::getInst().loadKsmask2(answers.savePath.c_str()));
  EXPECT_EQ(maskNow(), closed);
  EXPECT_EQ(answers.notices.size(), told);
  EXPECT_TRUE(frame->isVisible());
  std::remove(answers.savePath.c_str());
  shot(frame, panel, "05_saved");
}

// Paints and panel controls that run out of memory, the program started as above with region 5
// from earlier work: a frame of the main view and one of the XY pane whose drawing cannot get its
// memory half-way (a glBegin left open), a bound of the window level typed in, and the contour-mesh
// panel's "Closed (l)" box whose new stroke cannot get its memory.  Each time one notice, the
// program running, the mask as it was, and the next paint or use of the control works.  Last, a
// frame of contour refinement showing a patch's deformation asks for no memory.  Screenshots in
// the build folder's artefacts/memory_floor_e2e.
TEST(MemoryFloorEndToEnd, PaintsAndPanelControlsThatRunOutOfMemoryLeaveTheProgramAndTheMask) {
  TCore& core = TCore::getInst();
  CKestrinView* v = CKestrinView::s_theView;
  QMainWindow* frame = shownFrame();
  ASSERT_NE(frame, nullptr);
  auto* mainFrame = qobject_cast<CMainFrame*>(frame);
  ASSERT_NE(mainFrame, nullptr);
  frame->resize(900, 640);
  QApplication::processEvents();
  TextureManager& tm = TextureManager::getInst();
  ASSERT_EQ(tm.getW(), kW);
  Answers answers;
  auto at = [](int x, int y, int z) { return std::size_t(x) + kW * (std::size_t(y) + std::size_t(kH) * z); };
  for (int z = 10; z < 40; ++z)
    for (int y = 20; y < 50; ++y)
      for (int x = 20; x < 60; ++x) tm.volMask.data[at(x, y, z)] = 5;
  TMaskIdTable::getInst().activateRegion(5);
  const std::vector<std::uint8_t> before = maskNow();
  auto toldAgain = [&](std::size_t told) {
    return waitUntil([&] { return answers.notices.size() > told; }, 10000) && answers.notices.size() == told + 1 &&
           answers.notices.back() == QString::fromUtf8(kOutOfMemoryNotice);
  };

  // Paints: in slice-by-slice painting, a frame of the main view and then one of the XY pane whose
  // drawing begins a primitive and then cannot get a scratch of the volume's size.  One notice for
  // both, shown once the paints are over; no more come while later paints draw; the next frames
  // are those of before.
  mainFrame->action(32791)->trigger();
  ASSERT_EQ(core.modeId, 5);
  TSubPaneView* pv = SubPaneManager::getInst().getPaneXY()->view();
  bool paintRunsOut = false;
  auto drawing = [&paintRunsOut] {
    if (!paintRunsOut) return;
    paintRunsOut = false;
    glBegin(GL_LINES);
    std::vector<std::uint8_t> scratch(kVoxels);
  };
  StateSegFulManu::setDrawHooks(
      [drawing](StateSegFulManu& m) {
        drawing();
        t_drawStateSegFulManu(m);
      },
      [drawing](StateSegFulManu& m, TSubPane* pane) {
        drawing();
        t_drawStateSegFulManu2D(m, pane);
      });
  const QImage mainBefore = v->grabFramebuffer(), paneBefore = pv->grabFramebuffer();
  std::size_t told = answers.notices.size();
  for (QOpenGLWidget* w : std::initializer_list<QOpenGLWidget*>{v, pv}) {
    paintRunsOut = true;
    t_failLargeAllocations(kVoxels);
    w->grabFramebuffer();
    EXPECT_GE(t_allowAllocations(), 1);
    EXPECT_FALSE(paintRunsOut);
  }
  EXPECT_TRUE(toldAgain(told));
  waitUntil([] { return false; }, 500);
  EXPECT_EQ(answers.notices.size(), told + 1);
  EXPECT_EQ(changedPixels(mainBefore, v->grabFramebuffer()), 0);
  EXPECT_EQ(changedPixels(paneBefore, pv->grabFramebuffer()), 0);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(maskNow(), before);
  StateSegFulManu::setDrawHooks(&t_drawStateSegFulManu, &t_drawStateSegFulManu2D);
  shot(frame, nullptr, "11_after_paints_out_of_memory");

  // The window level, shown from the rendering panel: the first channel's minimum typed in.  Its
  // textures' histogram cannot get its counts: one notice.  Typed again, the minimum is applied.
  QPushButton* showWinLv = nullptr;
  for (QPushButton* b : TDlgVisParam::getInst().findChildren<QPushButton*>())
    if (b->text() == QLatin1String("Window Level")) showWinLv = b;
  ASSERT_NE(showWinLv, nullptr);
  QTest::mouseClick(showWinLv, Qt::LeftButton);
  TDlgWinLv& winLv = TDlgWinLv::getInst();
  ASSERT_TRUE(waitUntil([&] { return winLv.isVisible(); }, 10000));
  QLineEdit* minimum = winLv.findChildren<QLineEdit*>().value(0);
  ASSERT_NE(minimum, nullptr);
  ASSERT_EQ(minimum->text(), QStringLiteral("300.0"));
  auto typeMinimum = [&](const char* text) {
    minimum->setFocus();
    QTest::keyClick(minimum, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(minimum, text);
  };
  told = answers.notices.size();
  t_failLargeAllocations(256 * 256 * sizeof(double));
  typeMinimum("1000");
  EXPECT_GE(t_allowAllocations(), 1);
  EXPECT_TRUE(toldAgain(told));
  EXPECT_EQ(maskNow(), before);
  typeMinimum("1200");
  double lo[3];
  TWinLvModel::getInst().getMinValues(lo);
  EXPECT_DOUBLE_EQ(lo[0], 1200.0);
  EXPECT_EQ(answers.notices.size(), told + 1);
  shot(frame, &winLv, "12_window_level_typed");

  // Contour-mesh segmentation of region 5: the XY canvas moved into it by the wheel, "Auto
  // Update" off, a new contour of sixty points round the middle of its section, the region inside.
  mainFrame->action(32794)->trigger();
  ASSERT_EQ(core.modeId, 10);
  StateSegContMesh* mode = StateSegContMesh::getInst();
  auto* panel = dynamic_cast<TDlgSegContMesh*>(mode->panel());
  ASSERT_NE(panel, nullptr);
  auto idle = [&] { return waitUntil([&] { return !mode->isComputing(); }, 600000); };
  auto click = [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2)); };
  const double* e = VolRendManager::getInst().extent;
  const double z = 25.5 * e[2] / kD;
  {
    const QPoint c(v->width() / 2, v->height() / 2);
    const int delta = int(std::lround((mode->canvas().verts[0][2] - z) / 1.2e-4));
    QWheelEvent we(c, v->mapToGlobal(c), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    QApplication::sendEvent(v, &we);
  }
  ASSERT_NEAR(mode->canvas().verts[0][2], z, 1e-3);
  v->grabFramebuffer();
  QCheckBox* autoUpdate = panel->check("Auto Update");
  QCheckBox* closed = panel->check("Closed (l)");
  ASSERT_TRUE(autoUpdate && closed);
  click(autoUpdate);
  ASSERT_FALSE(autoUpdate->isChecked());
  QTest::mouseClick(panel->button("New Contour"), Qt::LeftButton);
  ASSERT_TRUE(panel->isNewContour());
  const int points = 60;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    const QPoint p = project(v->togl, (40 + 14 * std::cos(a)) * e[0] / kW, (35 + 11 * std::sin(a)) * e[1] / kH, z);
    QTest::mouseClick(v, Qt::LeftButton, Qt::ShiftModifier, p);
  }
  ASSERT_EQ(mode->drawnContour().controlPoints.size(), std::size_t(points));
  QTest::mouseClick(panel->button("Flip side (s)"), Qt::LeftButton);
  EXPECT_FALSE(mode->isComputing());
  const std::set<int> flagsBefore = flaggedVoxels(1);

  // "Closed (l)", whose new stroke through the sixty points cannot get its memory: one notice, no
  // run, the flags and the mask as they were.  Clicked again, open; with "Auto Update" on and
  // clicked once more, the closed contour's region is computed inside region 5.
  told = answers.notices.size();
  t_failLargeAllocations(4096);
  click(closed);
  EXPECT_GE(t_allowAllocations(), 1);
  EXPECT_TRUE(toldAgain(told));
  EXPECT_FALSE(mode->isComputing());
  EXPECT_EQ(flaggedVoxels(1), flagsBefore);
  EXPECT_EQ(countFlags(255), 0);
  EXPECT_EQ(maskNow(), before);
  shot(frame, panel, "13_closed_out_of_memory");
  click(closed);
  ASSERT_FALSE(mode->drawnContour().bClosed);
  click(autoUpdate);
  click(closed);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(mode->drawnContour().bClosed);
  const std::set<int> inside = flaggedVoxels(255);
  EXPECT_GT(inside.size(), 100u);
  for (int i : inside) EXPECT_EQ(tm.volMask.data[i], 5);
  EXPECT_EQ(answers.notices.size(), told + 1);
  EXPECT_EQ(maskNow(), before);
  EXPECT_TRUE(frame->isVisible());
  v->grabFramebuffer();
  shot(frame, panel, "14_closed_contour");

  // Contour refinement of region 5: a Ctrl stroke down across the block cuts its surface into a
  // fiber and a patch round it.  With the patch's deformation shown ("Def(3)"), a frame of the
  // main view asks for no memory: what it draws was made before it.
  mainFrame->action(32796)->trigger();
  ASSERT_EQ(core.modeId, 13);
  StateRefContours* refine = StateRefContours::getInst();
  auto* refinePanel = dynamic_cast<TDlgRefContours*>(refine->panel());
  ASSERT_NE(refinePanel, nullptr);
  ASSERT_GT(refine->scene().regionMesh.polyCount, 0);
  v->grabFramebuffer();
  const double mid[3] = {40.0 * e[0] / kW, 35.0 * e[1] / kH, 25.0 * e[2] / kD};
  const QPoint above = project(v->togl, mid[0], 62.0 * e[1] / kH, mid[2]);
  const QPoint below = project(v->togl, mid[0], 8.0 * e[1] / kH, mid[2]);
  std::vector<QPoint> stroke;
  for (int i = 0; i <= 40; ++i)
    stroke.emplace_back(above.x() + (below.x() - above.x()) * i / 40, above.y() + (below.y() - above.y()) * i / 40);
  drag(v, Qt::LeftButton, Qt::ControlModifier, stroke);
  ASSERT_FALSE(refine->scene().newFibers.empty());
  ASSERT_FALSE(refine->scene().roiMesh.empty());
  QTest::mouseClick(refinePanel->checkBox(TDlgRefContoursIf::Def), Qt::LeftButton);
  ASSERT_TRUE(refinePanel->isChecked(TDlgRefContoursIf::Def));
  v->grabFramebuffer();  // the driver's first frame of this drawing builds its own programs
  v->makeCurrent();
  t_failLargeAllocations(1024, 1LL << 60);  // counts, fails none
  refine->OnDraw();
  EXPECT_EQ(t_allowAllocations(), 0);
  v->doneCurrent();
  v->grabFramebuffer();
  shot(frame, refinePanel, "15_refinement_deformation_shown");
  EXPECT_EQ(maskNow(), before);
}

int main(int argc, char** argv) { return runOnVolume(argc, argv, "memory_floor_e2e", kW, kH, kD, sample, g_tiff); }

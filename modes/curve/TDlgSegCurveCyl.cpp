/*
 * Panel for curved-cylinder segmentation, where a "New Curve" check box switches between idle and
 * editing. enableControls turns on the candidate boxes, store and delete buttons, optimise buttons
 * and width slider only while editing. Each handler first checks isEditing; out of state it prints
 * a console error and returns, otherwise it forwards to the StateSegCurveCyl singleton. The width
 * slider maps 0..1000 linearly onto m_minRadius..m_maxRadius, which updateControls stores, and
 * startStoredCurveEditing maps a radius back to a slider position. Programmatic changes go through
 * QSignalBlocker so that they do not re-enter the handlers.
 */
#include "modes/curve/TDlgSegCurveCyl.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cstdio>

#include "modes/curve/StateSegCurveCyl.h"
#include "platform/Prompt.h"
#include "ui/panel_button.h"

namespace {
StateSegCurveCyl& mode() { return *StateSegCurveCyl::getInst(); }
}  // namespace

TDlgSegCurveCyl::TDlgSegCurveCyl() : TModePanel(QStringLiteral("Curved Cylinder")) {
  setObjectName(QStringLiteral("TDlgSegCurveCyl"));
  auto* top = new QVBoxLayout(this);

  m_newCurve = new QCheckBox(QString::fromUtf8("New Curve 作成開始"), this);
  top->addWidget(m_newCurve);

  auto* group = new QGroupBox(QStringLiteral("New Curve Option"), this);
  auto* g = new QVBoxLayout(group);
  auto* row = new QHBoxLayout();
  m_store = new QPushButton(QStringLiteral("Store Curve"), group);
  m_deleteNew = new QPushButton(QStringLiteral("Delete New Curve"), group);
  row->addWidget(m_store);
  row->addWidget(m_deleteNew);
  g->addLayout(row);
  auto* cand = new QHBoxLayout();
  cand->addWidget(new QLabel(QStringLiteral("Candidate"), group));
  // Index 0 is "placed order". Boxes 1 to 3 are created first, so "placed order" appears last in
  // the row while m_candidate stays indexed by candidate number.
  const char* names[4] = {"placed order", "1", "2", "3"};
  for (int i = 1; i <= 3; ++i) {
    m_candidate[i] = new QCheckBox(QString::fromLatin1(names[i]), group);
    cand->addWidget(m_candidate[i]);
  }
  m_candidate[0] = new QCheckBox(QString::fromLatin1(names[0]), group);
  cand->addWidget(m_candidate[0]);
  g->addLayout(cand);
  auto* width = new QHBoxLayout();
  width->addWidget(new QLabel(QStringLiteral("Width"), group));
  m_slider = new QSlider(Qt::Horizontal, group);
  m_slider->setObjectName(QStringLiteral("widthSlider"));
  m_slider->setRange(0, 1000);
  width->addWidget(m_slider);
  g->addLayout(width);
  auto* opt = new QHBoxLayout();
  m_optPoints = new QPushButton(QStringLiteral("optimize inter-CPs"), group);
  m_optWidth = new QPushButton(QStringLiteral("optimize Width"), group);
  opt->addWidget(m_optPoints);
  opt->addWidget(m_optWidth);
  g->addLayout(opt);
  top->addWidget(group);

  m_deleteAll = new QPushButton(QStringLiteral("Delete All Curve"), this);
  top->addWidget(m_deleteAll);
  auto* end = new QHBoxLayout();
  m_cancel = new QPushButton(QStringLiteral("cancel"), this);
  m_finish = new QPushButton(QStringLiteral("Finish"), this);
  end->addWidget(m_cancel);
  end->addWidget(m_finish);
  top->addLayout(end);

  // The click has already toggled the box when this runs, so isEditing() is true for a fresh
  // check. enableControls then disables the box, so a click cannot uncheck it while editing.
  t_onClicked(m_newCurve, this, [this] { onGenNewCurve(); });
  t_onClicked(m_store, this, [this] { onStoreNewCurve(); });
  t_onClicked(m_deleteNew, this, [this] { onDeleteNewCurve(); });
  // Each handler captures its own i, so box i always reports candidate i.
  for (int i = 0; i < 4; ++i) t_onClicked(m_candidate[i], this, [this, i] { onCandidate(i); });
  // Fires for user moves only in practice, because every programmatic setValue below runs under a
  // signal blocker.
  t_onSignal(m_slider, &QSlider::valueChanged, this, [this](int v) { onSlider(v); });
  t_onClicked(m_optPoints, this, [] { t_info("todo"); });
  t_onClicked(m_optWidth, this, [] { t_info("todo"); });
  t_onClicked(m_deleteAll, this, [this] { onDeleteAll(); });
  t_onClicked(m_cancel, this, [] { mode().cancelSegmentation(); });
  t_onClicked(m_finish, this, [] { mode().finishSegmentation(); });

  // Starts idle with candidate 1 shown: only New Curve, Delete All, cancel and Finish are enabled.
  checkCandidate(1);
  enableControls();
}

QPushButton* TDlgSegCurveCyl::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

// The check box itself holds the editing state; no separate flag exists.
bool TDlgSegCurveCyl::isEditing() const { return m_newCurve->isChecked(); }

void TDlgSegCurveCyl::setEditing(bool on) {
  const QSignalBlocker block(m_newCurve);
  m_newCurve->setChecked(on);
}

// Leaves exactly one box checked for selected in 0..3. For any other value all four boxes end up
// unchecked.
void TDlgSegCurveCyl::checkCandidate(int selected) {
  for (int i = 0; i < 4; ++i) {
    const QSignalBlocker block(m_candidate[i]);
    m_candidate[i]->setChecked(i == selected);
  }
}

// Stores the radius range before anything maps the slider. It then moves the slider to 0 (the
// minimum radius) and returns the panel to idle.
void TDlgSegCurveCyl::updateControls(double minRadius, double maxRadius) {
  m_minRadius = minRadius;
  m_maxRadius = maxRadius;
  showPanel();
  {
    const QSignalBlocker block(m_slider);
    m_slider->setRange(0, 1000);
    m_slider->setValue(0);
  }
  setEditing(false);
  checkCandidate(1);
  enableControls();
}

// Cancel, Finish and Delete All stay enabled in both states. New Curve is enabled only while idle,
// and the editing controls only while editing.
void TDlgSegCurveCyl::enableControls() {
  const bool editing = isEditing();
  m_cancel->setEnabled(true);
  m_finish->setEnabled(true);
  m_deleteAll->setEnabled(true);
  m_newCurve->setEnabled(!editing);
  for (QCheckBox* c : m_candidate) c->setEnabled(editing);
  m_store->setEnabled(editing);
  m_deleteNew->setEnabled(editing);
  m_optPoints->setEnabled(editing);
  m_optWidth->setEnabled(editing);
  m_slider->setEnabled(editing);
}

// Refuses to start while already editing. A candidate outside 0..3 shows as 1. Example: with radii
// 1..5 and radius 2, pos = (2-1)/4*1000 = 250. A radius of 6 gives 1250, which is clamped to 1000.
// An empty or reversed range gives 0.
void TDlgSegCurveCyl::startStoredCurveEditing(double radius, int selected) {
  if (isEditing()) {
    std::fprintf(stderr, "strange error at TDlgSegCurveCyl::startStoredCurveEditing\n");
    return;
  }
  setEditing(true);
  checkCandidate(selected >= 0 && selected <= 3 ? selected : 1);
  const double span = m_maxRadius - m_minRadius;
  int pos = span > 0 ? static_cast<int>((radius - m_minRadius) / span * 1000) : 0;
  pos = pos < 0 ? 0 : pos > 1000 ? 1000 : pos;
  {
    const QSignalBlocker block(m_slider);
    m_slider->setValue(pos);
  }
  enableControls();
}

void TDlgSegCurveCyl::onGenNewCurve() {
  if (!isEditing()) {
    std::fprintf(stderr, "error OnBnClickedCheckCcylGennewcurve\n");
    return;
  }
  // Candidate 1 and slider 0 match the state's new curve, which starts at m_minRadius, the radius
  // that slider position 0 maps to.
  checkCandidate(1);
  {
    const QSignalBlocker block(m_slider);
    m_slider->setValue(0);
  }
  mode().beginNewCurve(m_minRadius);
  enableControls();
}

void TDlgSegCurveCyl::onStoreNewCurve() {
  if (!isEditing()) {
    std::fprintf(stderr, "error OnBnClickedButtonCcylStorenewcurve\n");
    return;
  }
  // The state is changed first and the panel leaves editing afterwards, so the controls are
  // disabled only once the curve has been stored.
  mode().storeNewCurve();
  setEditing(false);
  enableControls();
}

void TDlgSegCurveCyl::onDeleteNewCurve() {
  if (!isEditing()) {
    std::fprintf(stderr, "error OnBnClickedButtonCcylDelnewcurve\n");
    return;
  }
  mode().deleteNewCurve();
  setEditing(false);
  enableControls();
}

void TDlgSegCurveCyl::onCandidate(int selected) {
  // Boxes 1-3 then "placed order": the console names them 1-4.
  if (!isEditing()) {
    std::fprintf(stderr, "error OnBnClickedCheckCcylCandidate%d\n", selected == 0 ? 4 : selected);
    // Puts the boxes back to the candidate the state already holds, undoing the toggle the click
    // made.
    checkCandidate(mode().newCurve().selected);
    return;
  }
  checkCandidate(selected);
  mode().selectCandidate(selected);
}

void TDlgSegCurveCyl::onSlider(int position) {
  if (!isEditing()) return;
  // Inverse of the mapping in startStoredCurveEditing. Example: radii 1..5 and position 250 give 1
  // + 4*250*0.001 = 2.0.
  mode().setNewCurveRadius(m_minRadius + (m_maxRadius - m_minRadius) * position * 0.001);
}

void TDlgSegCurveCyl::onDeleteAll() {
  // A No answer leaves the curves and the editing state untouched.
  if (!t_askYesNo("Remove All Curved Cylinders?")) return;
  mode().deleteAllCurves();
  setEditing(false);
  enableControls();
}

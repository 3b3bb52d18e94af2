/*
 * Builds the graph-cut panel and sends each command to the mode returned by t_buildStateSegGCut. A
 * 0..10000 slider, mirrored in a read-only edit, gives the parameter that both cut buttons pass.
 * The voxel-level cut also passes a seam width of 1..3 from three radios that onSeam keeps
 * exclusive. Every button except Erase All CPs and cancel redraws all views after calling the
 * mode. resetControls restores the slider and seam width; updateControls also shows the panel and
 * checks Show All CPs.
 */
#include "modes/region/TDlgSegGCut.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "modes/region/StateSegGCut.h"
#include "ui/panel_button.h"
#include "view/redraw.h"

namespace {

StateSegGCut* mode() { return t_buildStateSegGCut(); }

// The slider position reaches runGraphCut and runGraphCutVoxelLevel as a raw integer; nothing in
// this panel scales it.
constexpr int kSliderMax = 10000;
// Every resetControls puts the slider back to this position.
constexpr int kSliderStart = 1000;

}  // namespace

TDlgSegGCut::TDlgSegGCut() : TModePanel(QStringLiteral("Graph Cut")) {
  setObjectName(QStringLiteral("TDlgSegGCut"));
  auto* top = new QVBoxLayout(this);
  for (const char* help : {"Ctrl   + L-drag    : cut surface", "Shift +L/R-drag : add CP (fore/back)",
                           "Alt    + L-drag    : erase CPs"})
    top->addWidget(new QLabel(QString::fromUtf8(help), this));

  auto* param = new QGroupBox(QStringLiteral("parameter (E = E1 + a * E2)"), this);
  auto* prow = new QHBoxLayout(param);
  m_slider = new QSlider(Qt::Horizontal, param);
  m_slider->setObjectName(QStringLiteral("sliderParameter"));
  m_slider->setRange(0, kSliderMax);
  m_value = new QLineEdit(param);
  m_value->setObjectName(QStringLiteral("editParameter"));
  m_value->setReadOnly(true);
  m_value->setFixedWidth(70);
  prow->addWidget(m_slider, 1);
  prow->addWidget(m_value);
  top->addWidget(param);
  // Keeps the edit in step with every slider change, including changes made by setValue.
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) { m_value->setText(QString::number(v)); });

  auto* cut = new QPushButton(QStringLiteral("Graph Cut"), this);
  top->addWidget(cut);
  auto* voxel = new QGroupBox(this);
  auto* vrow = new QHBoxLayout(voxel);
  auto* voxelCut = new QPushButton(QStringLiteral("Graph Cut Voxel Level"), voxel);
  vrow->addWidget(voxelCut);
  for (int w = 1; w <= 3; ++w) {
    m_seam[w - 1] = new QRadioButton(QStringLiteral("seam width %1").arg(w), voxel);
    // Each radio checks itself and unchecks the other two.
    m_seam[w - 1]->setAutoExclusive(false);
    vrow->addWidget(m_seam[w - 1]);
    // w is captured by value, so each radio passes its own width of 1, 2 or 3.
    t_onClicked(m_seam[w - 1], this, [this, w] { onSeam(w); });
  }
  top->addWidget(voxel);

  auto* morph = new QHBoxLayout();
  auto* erode = new QPushButton(QStringLiteral("Erode Region"), this);
  auto* dilate = new QPushButton(QStringLiteral("Dilate Region"), this);
  morph->addWidget(erode);
  morph->addWidget(dilate);
  top->addLayout(morph);

  auto* cps = new QHBoxLayout();
  auto* eraseAll = new QPushButton(QStringLiteral("Erase All CPs"), this);
  m_showAll = new QCheckBox(QStringLiteral("Show All CPs"), this);
  cps->addWidget(eraseAll);
  cps->addWidget(m_showAll);
  top->addLayout(cps);

  auto* end = new QHBoxLayout();
  auto* finish = new QPushButton(QStringLiteral("Finish"), this);
  auto* cancel = new QPushButton(QStringLiteral("cancel"), this);
  end->addWidget(finish);
  end->addWidget(cancel);
  top->addLayout(end);

  // No button becomes the dialog's default that Return would click.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  t_onClicked(cut, this, [this] {
    mode()->runGraphCut(sliderPosition());
    t_redrawAll();
  });
  t_onClicked(voxelCut, this, [this] {
    mode()->runGraphCutVoxelLevel(sliderPosition(), seamWidth());
    t_redrawAll();
  });
  t_onClicked(erode, this, [] {
    mode()->erodeRegion();
    t_redrawAll();
  });
  t_onClicked(dilate, this, [] {
    mode()->dilateRegion();
    t_redrawAll();
  });
  t_onClicked(eraseAll, this, [] { mode()->eraseAllCtrlPoints(); });
  // Clicking only repaints; the box's state is read through isShowAllChecked.
  t_onClicked(m_showAll, this, [] { t_redrawAll(); });
  t_onClicked(finish, this, [] { mode()->finish(); });
  t_onClicked(cancel, this, [] { mode()->cancelSegmentation(); });

  // This sets the start values without showing the panel and leaves Show All CPs unchecked until
  // updateControls runs.
  resetControls();
}

void TDlgSegGCut::resetControls() {
  m_slider->setValue(kSliderStart);
  // Written directly because setValue emits no valueChanged when the slider already stands at
  // 1000, which would otherwise leave the edit empty or stale.
  m_value->setText(QString::number(m_slider->value()));
  onSeam(1);
}

void TDlgSegGCut::updateControls() {
  showPanel();
  resetControls();
  m_showAll->setChecked(true);
}

// Checks exactly one radio. For example, width 2 checks the middle radio and unchecks the first
// and third. A click on an already checked radio toggles it off, and this call checks it again.
void TDlgSegGCut::onSeam(int width) {
  for (int w = 1; w <= 3; ++w) m_seam[w - 1]->setChecked(w == width);
}

int TDlgSegGCut::sliderPosition() const { return m_slider->value(); }

// The first checked radio wins. If none is checked, the result falls back to 3.
int TDlgSegGCut::seamWidth() const {
  if (m_seam[0]->isChecked()) return 1;
  if (m_seam[1]->isChecked()) return 2;
  return 3;
}

bool TDlgSegGCut::isShowAllChecked() const { return m_showAll->isChecked(); }

// Returns the first push button whose text matches the caption exactly, or null if none does.
QPushButton* TDlgSegGCut::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

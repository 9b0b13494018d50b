#include "views/measurement_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "base/language.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "jobs/measurement_cycle.h"
#include "link/link_connection.h"
#include "logging/csv_log.h"
#include "views/diagram_window.h"
#include "views/window_style.h"

namespace korvex {

namespace {

// One kind of slot gadget: its y in row 0 and row 1 and its height; all are 135 wide.
struct SlotPlace {
  int y[2];
  int height;
};
constexpr SlotPlace kSelectorPlace{{25, 195}, 25};
constexpr SlotPlace kValueTextPlace{{60, 230}, 35};
constexpr SlotPlace kRawTextPlace{{100, 270}, 20};
constexpr SlotPlace kValueBarPlace{{130, 300}, 20};
constexpr int kSlotWidth = 135;
// With 135 wide gadgets this leaves gaps of 20. At factor 1 the last column runs from 485 to 620,
// clear of the status area at 650.
constexpr int kColumnPitch = 155;
constexpr int kFirstColumnX = 20;  // not scaled
constexpr int kColumns = 4;
// The bar's range until a record brings its own limits.
constexpr int kDefaultBarMax = 10000;

struct Box {
  int x, y, width, height;
};
constexpr Box kStatusLabelBox{650, 27, 130, 20};
constexpr Box kStatusTextBox{650, 60, 130, 205};
constexpr Box kEcuInfoLabelBox{20, 340, 220, 20};
constexpr Box kEcuInfoTextBox{20, 370, 220, 105};
constexpr int kDonateX = 384, kDonateY = 370;
constexpr int kDonateWidth = 92, kDonateHeight = 26;  // not scaled
// Between the status box's border and its lines, in base units.
constexpr int kStatusPadding = 3;
// The status font shrinks at most to this share of the window's font; past it lines wrap.
constexpr double kSmallestStatusFontShare = 0.75;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// LargeFont: the largest bold "Arial" size whose line fits in 24 x windowFactor pixels.
QFont FitLargeFont(float windowFactor) {
  const double limit = 24.0 * windowFactor;
  // Sizes are tried upwards and the one before the first that is too tall is taken: if 20 no
  // longer fits, the result is 19. If 16 is already too tall the result is 15, without a check
  // that 15 fits.
  int size = 16;
  for (; size < 200; ++size) {
    QFont font(QStringLiteral("Arial"), size, QFont::Bold);
    if (QFontMetrics(font).height() > limit) break;
  }
  return QFont(QStringLiteral("Arial"), size - 1, QFont::Bold);
}

QPixmap DonatePicture() {
  QPixmap picture(kDonateWidth, kDonateHeight);
  // A new pixmap has undefined contents; the transparent fill also lets the button show through at
  // the rounded corners.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(190, 140, 0));
  painter.setBrush(QColor(255, 196, 57));
  // The outline is centred on its path, so the half pixel inset keeps it whole inside the picture,
  // from 0.5 to 91.5 across.
  painter.drawRoundedRect(QRectF(0.5, 0.5, kDonateWidth - 1, kDonateHeight - 1), 12, 12);
  // A heart in the middle.
  QPainterPath heart;
  const double cx = kDonateWidth / 2.0, top = 8.0;
  heart.moveTo(cx, top + 3);
  // Two mirrored curves form the heart, from the notch at (46, 11) down to the tip at (46, 22) and
  // back.
  heart.cubicTo(cx - 9, top - 6, cx - 15, top + 6, cx, top + 14);
  heart.cubicTo(cx + 15, top + 6, cx + 9, top - 6, cx, top + 3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(200, 30, 40));
  painter.drawPath(heart);
  return picture;
}

QLabel* MakeBoxedLabel(QWidget* area, bool white) {
  auto* label = new QLabel(area);
  label->setFrameShape(QFrame::Box);
  if (white) SetBackground(label, Qt::white);
  return label;
}

bool LinkUp() {
  return TheLink().LinkState() == 1;
}

bool ModelHasStatusArea() {
  return ModelHas(TheCurrentModel().modelIndex, kAbilityStatusArea);
}

// Every line a driver can put into the status box in the current language: the text of one
// status bit each; the engine mode line carries a number of up to five digits after its name.
QStringList StatusLinesOfLanguage() {
  QStringList lines;
  for (const std::string& text : TextsOfKeysStartingWith("Status_")) lines << Q(text);
  lines << Q(Text("Status_13") + ": 65535");
  return lines;
}

// Whether every line stays one line in a box `width` wide: laid out as the label lays out
// wrapped text, which measures finer than whole pixels.
bool LinesFit(const QFont& font, const QStringList& lines, int width) {
  const QFontMetrics metrics(font);
  constexpr int kUnbounded = 0x10000;
  for (const QString& line : lines) {
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, kUnbounded),
                                               Qt::AlignLeft | Qt::TextWordWrap, line);
    const QRect oneLine =
        metrics.boundingRect(QRect(0, 0, kUnbounded, kUnbounded), Qt::AlignLeft, line);
    if (wrapped.width() > width || wrapped.height() > oneLine.height()) return false;
  }
  return true;
}

// `base`, or a smaller size of it in which every line fits `width`. Lines that do not fit even
// the smallest size wrap.
QFont FitLinesFont(const QFont& base, const QStringList& lines, int width) {
  QFont font = base;
  const int largest = base.pointSize();
  if (largest <= 0) return font;  // a font sized in pixels is left as it is
  const int smallest = static_cast<int>(std::ceil(largest * kSmallestStatusFontShare));
  for (int size = largest; size >= smallest; --size) {
    font.setPointSize(size);
    if (LinesFit(font, lines, width)) return font;
  }
  return font;
}

// The closed box keeps its width; its list opens as wide as the longest name, the scroll bar
// beside it. The list is a window of its own that gets the box's font only when it opens, so
// the names are measured in the box's font.
void WidenListToLongestEntry(QComboBox* box) {
  const QFontMetrics metrics = box->fontMetrics();
  int widest = 0;
  for (int row = 0; row < box->count(); ++row)
    widest = std::max(widest, metrics.horizontalAdvance(box->itemText(row)));
  QAbstractItemView* list = box->view();
  const QStyle* style = list->style();
  const int textMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  QWidget* popup = list->window();
  const auto* popupFrame = qobject_cast<const QFrame*>(popup);
  const int frames = 2 * list->frameWidth() + (popupFrame ? 2 * popupFrame->frameWidth() : 0);
  popup->setMinimumWidth(widest + textMargins + scrollBar + frames);
}

// A name cut by the closed box is there in full when the mouse rests on it.
void ShowNameAsToolTip(QComboBox* box) {
  box->setToolTip(box->currentText());
}

void ResetBar(QProgressBar* bar) {
  // QProgressBar ignores a value outside its range. For a range such as 50 to 150 setting 0 would
  // leave the old bar standing, so it is reset instead.
  if (bar->minimum() <= 0 && bar->maximum() >= 0) {
    bar->setValue(0);
  } else {
    bar->reset();
  }
}

}  // namespace

MeasurementView::MeasurementView(QWidget* area, float windowFactor)
    : QObject(area), windowFactor_(windowFactor) {
  // -1 means that no choice is waiting; 0 cannot serve, since it is a valid item index.
  pendingItem_.fill(-1);
  for (int slot = 0; slot < kValueSlots; ++slot) BuildSlot(area, slot);
  BuildSideGadgets(area);
  // The gadgets must exist by now, because setting the font and filling the selectors both reach
  // into them.
  SetLargeFont(FitLargeFont(windowFactor));
  RefillSelectors();
}

MeasurementView::~MeasurementView() {
  // The worker writes the row records and posts to the shell; neither may outlive the view's
  // last chance to take the cycle.
  WaitForMeasurementThread();
}

int MeasurementView::Scaled(int base) const {
  return static_cast<int>(std::lround(base * windowFactor_));
}

void MeasurementView::BuildSlot(QWidget* area, int slot) {
  // Slots fill the upper row first: slot 5 is column 1 of row 1, with x = 155 + 20 = 175 at factor
  // 1.
  const int column = slot % kColumns;
  const int row = slot / kColumns;
  const int x = Scaled(kColumnPitch * column) + kFirstColumnX;
  const auto place = [&](QWidget* gadget, const SlotPlace& p) {
    gadget->setGeometry(x, Scaled(p.y[row]), Scaled(kSlotWidth), Scaled(p.height));
  };
  Slot& s = slots_[slot];

  s.selector = new QComboBox(area);
  place(s.selector, kSelectorPlace);
  // Focus by click or Tab only: a wheel that gave focus would let the next typed letter (or the
  // letter of a menu shortcut) pick another measurement.
  s.selector->setFocusPolicy(Qt::StrongFocus);
  // The filter swallows wheel events, see eventFilter; the focus policy alone would not stop the
  // wheel from changing the item.
  s.selector->installEventFilter(this);
  // The signal carries only the item index, so the lambda adds the slot it belongs to.
  connect(s.selector, &QComboBox::currentIndexChanged, this,
          [this, slot](int item) { OnSelectionChanged(slot, item); });

  s.valueText = MakeBoxedLabel(area, true);
  s.valueText->setAlignment(Qt::AlignCenter);
  place(s.valueText, kValueTextPlace);

  s.rawText = new QLabel(area);
  s.rawText->setAlignment(Qt::AlignCenter);
  SetBackground(s.rawText, Qt::white);
  place(s.rawText, kRawTextPlace);

  s.valueBar = new QProgressBar(area);
  s.valueBar->setRange(0, kDefaultBarMax);
  s.valueBar->setValue(0);
  s.valueBar->setTextVisible(false);
  s.valueBar->setStyleSheet(
      QStringLiteral("QProgressBar { border: 1px solid grey; background: white; }"
                     "QProgressBar::chunk { background-color: rgb(0, 192, 0); }"));
  place(s.valueBar, kValueBarPlace);
  // Shown only once a record with hasBar arrives in ShowRecords.
  s.valueBar->hide();
}

void MeasurementView::BuildSideGadgets(QWidget* area) {
  const auto place = [&](QWidget* gadget, const Box& b) {
    gadget->setGeometry(Scaled(b.x), Scaled(b.y), Scaled(b.width), Scaled(b.height));
  };
  statusLabel_ = MakeBoxedLabel(area, true);
  statusLabel_->setAlignment(Qt::AlignCenter);
  place(statusLabel_, kStatusLabelBox);
  statusText_ = MakeBoxedLabel(area, false);
  statusText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The label's own margin: a frame keeps the widget's contents margins for itself. It replaces
  // the indent a framed label makes by itself, which the fit below would not know of.
  statusText_->setMargin(Scaled(kStatusPadding));
  statusText_->setIndent(0);
  statusText_->setWordWrap(true);
  place(statusText_, kStatusTextBox);

  ecuInfoLabel_ = MakeBoxedLabel(area, true);
  ecuInfoLabel_->setAlignment(Qt::AlignCenter);
  place(ecuInfoLabel_, kEcuInfoLabelBox);
  ecuInfoText_ = new QPlainTextEdit(area);
  ecuInfoText_->setReadOnly(true);
  place(ecuInfoText_, kEcuInfoTextBox);

  donateButton_ = new QPushButton(area);
  donateButton_->setGeometry(Scaled(kDonateX), Scaled(kDonateY), kDonateWidth, kDonateHeight);
  donateButton_->setFlat(true);
  donateButton_->setIcon(DonatePicture());
  donateButton_->setIconSize(QSize(kDonateWidth, kDonateHeight));
  donateButton_->setCursor(Qt::PointingHandCursor);
  donateButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
  connect(donateButton_, &QPushButton::clicked, this, &MeasurementView::donateClicked);
}

void MeasurementView::SetLargeFont(const QFont& font) {
  for (Slot& s : slots_) s.valueText->setFont(font);
  ecuInfoText_->setFont(font);
}

void MeasurementView::ApplyLanguage() {
  statusLabel_->setText(Q(Text("Value_13")));
  ecuInfoLabel_->setText(Q(Text("View_11")));
  donateButton_->setToolTip(Q(Text("Tip_1")));
  FitStatusFont();
}

void MeasurementView::FitStatusFont() {
  // From the window's font each time: the size fitted for the language before is no start.
  const int width = statusText_->contentsRect().width() - 2 * statusText_->margin();
  statusText_->setFont(
      FitLinesFont(statusText_->parentWidget()->font(), StatusLinesOfLanguage(), width));
}

bool MeasurementView::SlotHasName(int slot) const {
  return !slots_[slot].selector->currentText().isEmpty();
}

void MeasurementView::RefillSelectors() {
  const ValueSelectors& selectors = TheValueSelectors();
  const RowRecords& records = TheRowRecords();
  for (int slot = 0; slot < kValueSlots; ++slot) {
    Slot& s = slots_[slot];
    const korvex::ValueSelector& selector = selectors[slot];
    {
      const QSignalBlocker blocker(s.selector);
      s.selector->clear();
      for (const ValueSelectorItem& item : selector.items)
        s.selector->addItem(Q(item.name), item.id);
      s.selector->setCurrentIndex(selector.selected);
    }
    WidenListToLongestEntry(s.selector);
    ShowNameAsToolTip(s.selector);
    pendingItem_[slot] = -1;
    const bool chosen =
        records[slot].id > 0 || (selector.items.empty() && !TheSettings().valueNames[slot].empty());
    s.valueText->setText(chosen ? QString::fromLatin1(kNoValueText) : QString());
    s.rawText->clear();
    if (!chosen) s.valueBar->hide();
  }
}

bool MeasurementView::eventFilter(QObject* watched, QEvent* event) {
  // A wheel turned over a selector while scrolling or pointing must not change the slot.
  if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) return true;
  return QObject::eventFilter(watched, event);
}

void MeasurementView::OnSelectionChanged(int slot, int item) {
  if (item < 0) return;
  // The running cycle reads the slot's id; the choice takes effect once it has ended.
  if (MeasurementCyclePending()) {
    pendingItem_[slot] = item;
  } else {
    SelectValueItem(slot, item);
  }
  Slot& s = slots_[slot];
  ShowNameAsToolTip(s.selector);
  if (s.selector->itemData(item).toInt() == 0) {
    s.valueBar->hide();
    s.valueText->clear();
    s.rawText->clear();
  } else if (!LinkUp()) {
    s.valueText->setText(QString::fromLatin1(kNoValueText));
  }
  s.selector->clearFocus();
}

// Must run only when no cycle is pending, since the worker reads the ids; both callers have taken
// or waited for the cycle first. The returned flags mark slots whose record still belongs to the
// earlier choice.
MeasurementView::SlotFlags MeasurementView::ApplyPendingSelections() {
  SlotFlags changed{};
  for (int slot = 0; slot < kValueSlots; ++slot) {
    if (pendingItem_[slot] < 0) continue;
    SelectValueItem(slot, pendingItem_[slot]);
    pendingItem_[slot] = -1;
    changed[slot] = true;
  }
  return changed;
}

bool MeasurementView::StartMeasurementThread() {
  // The qualification is needed: the plain name would find this member and call itself without
  // end.
  return ::korvex::StartMeasurementThread();
}

bool MeasurementView::CycleRunning() const {
  // True also for a cycle that has ended but has not been taken.
  return MeasurementCyclePending();
}

std::array<QString, kValueSlots> MeasurementView::SlotNames() const {
  std::array<QString, kValueSlots> names;
  for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = slots_[slot].selector->currentText();
  return names;
}

void MeasurementView::ShowRecords(const RowRecords& records, const SlotFlags& changed) {
  const bool debug = TheSettings().debug != 0;
  for (int slot = 0; slot < kValueSlots; ++slot) {
    const MeasurementRecord& record = records[slot];
    // Skipping an empty slot keeps its gadgets as OnSelectionChanged cleared them.
    if (record.id == 0) continue;
    Slot& s = slots_[slot];
    if (changed[slot]) {
      // The record still holds the measurement chosen before; the next cycle reads the new one.
      s.valueText->setText(QString::fromLatin1(kNoValueText));
      s.rawText->clear();
      continue;
    }
    s.valueText->setText(Q(record.valueText + record.unitText));
    if (debug) s.rawText->setText(Q(FormatRawText(record.raw)));
    if (record.hasBar) {
      // The limits may come in either order, and std::clamp needs low <= high. Limits 100 and 0
      // become 0 to 100, and a barValue of 130 is then shown as 100.
      const int low = std::min(record.barMin, record.barMax);
      const int high = std::max(record.barMin, record.barMax);
      // The range goes first, because setValue checks against the range in force.
      s.valueBar->setRange(low, high);
      s.valueBar->setValue(std::clamp(record.barValue, low, high));
      s.valueBar->show();
    } else {
      s.valueBar->hide();
    }
  }
  // Without ReadStatus the cycle does not fill the status record, so the text is left alone.
  if (TheDriverTable().ReadStatus) statusText_->setText(Q(records[kStatusRecord].valueText));
}

void MeasurementView::OnMeasurementsDone() {
  if (!TakeFinishedMeasurementCycle()) return;
  const SlotFlags changed = ApplyPendingSelections();
  if (TheLink().StopRequested() || CurrentView().load() != ViewMeasurements) return;
  RowRecords& records = TheRowRecords();
  ShowRecords(records, changed);
  if (diagram_) diagram_->AddDiagramCycle(records, SlotNames());
  AddCsvRow(records);
  // A link that went away during the cycle leaves values that are no longer true.
  if (!StartMeasurementThread() && !LinkUp()) ShowNoValues();
}

void MeasurementView::ShowNoValues() {
  for (int slot = 0; slot < kValueSlots; ++slot) {
    // A slot without a selected name stays blank instead of getting the placeholder.
    if (!SlotHasName(slot)) continue;
    Slot& s = slots_[slot];
    s.valueText->setText(QString::fromLatin1(kNoValueText));
    s.rawText->clear();
    ResetBar(s.valueBar);
  }
  if (!statusText_->text().isEmpty()) statusText_->clear();
}

void MeasurementView::ClearValues() {
  ShowNoValues();
  for (Slot& s : slots_) {
    s.valueBar->hide();
    s.valueBar->setRange(0, kDefaultBarMax);
    s.valueBar->setValue(0);
  }
}

void MeasurementView::Show() {
  shown_ = true;
  const bool debug = TheSettings().debug != 0;
  // The bars are not shown here, since only the next record tells whether its slot has one.
  for (Slot& s : slots_) {
    s.selector->show();
    s.valueText->show();
    s.rawText->setVisible(debug);
  }
  const bool status = ModelHasStatusArea();
  statusLabel_->setVisible(status);
  statusText_->setVisible(status);
  UpdateEcuInfoVisibility();
  if (!LinkUp()) ShowNoValues();
}

void MeasurementView::Hide() {
  // The wait must come first, because applying the choices changes what the worker reads. It is
  // short only if the current view or stopRequested was changed before; otherwise the cycle runs
  // to its end.
  WaitForMeasurementThread();
  ApplyPendingSelections();
  shown_ = false;
  for (Slot& s : slots_) {
    s.selector->hide();
    s.valueText->hide();
    s.rawText->hide();
    s.valueBar->hide();
  }
  statusLabel_->hide();
  statusText_->hide();
  UpdateEcuInfoVisibility();
}

void MeasurementView::SetEcuInfoText(const QString& text) {
  ecuInfoText_->setPlainText(text);
}

void MeasurementView::SetEcuInfoVisible(bool visible) {
  // Remembered even while the view is hidden, so the next Show applies it.
  ecuInfoWanted_ = visible;
  UpdateEcuInfoVisibility();
}

void MeasurementView::UpdateEcuInfoVisibility() {
  // The donate button follows the same condition as the ECU information.
  const bool visible = shown_ && ecuInfoWanted_;
  ecuInfoLabel_->setVisible(visible);
  ecuInfoText_->setVisible(visible);
  donateButton_->setVisible(visible);
}

}  // namespace korvex

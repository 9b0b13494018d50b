#include "views/report_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QMetaObject>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cmath>

#include "base/local_time.h"
#include "base/paths.h"
#include "base/shell.h"
#include "views/window_style.h"

namespace korvex {

namespace {

struct Box {
  int x, y, width, height;
};
constexpr Box kListBox{35, 35, 650, 300};
constexpr Box kReadButtonBox{35, 380, 100, 30};
constexpr Box kSaveButtonBox{155, 380, 100, 30};
constexpr int kColumnWidths[] = {150, 250, 100, 50};  // scaled like the list and its font
constexpr int kColumns = 4;
constexpr int kRowTypeRole = Qt::UserRole;
// A cancelled report still reads the status and the faults; with an ECU that does not answer
// that is a few seconds.
constexpr int kReportEndTimeoutMs = 30000;

constexpr int kValueColumn = 2, kUnitColumn = 3;

// Identification, heading, status and fault rows leave columns 2 and 3 empty. Such a row spans
// the list, and its column-1 text runs on to the right edge instead of being cut at the fixed
// width of column 1 (fault texts are long). Likewise a measurement without a unit, whose value
// may be a state ("Otevřená smyčka"), runs on into the unit column.
class RunOnDelegate final : public QStyledItemDelegate {
 public:
  // The list is the parent because setItemDelegate does not take ownership of the delegate.
  explicit RunOnDelegate(QTreeWidget* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!list_->isFirstColumnSpanned(index.row(), index.parent())) {
      PaintColumn(painter, option, index);
      return;
    }
    const int split = list_->columnViewportPosition(1);
    QRect first = option.rect;
    first.setRight(split - 1);
    QRect rest = option.rect;
    rest.setLeft(split);
    PaintPart(painter, option, index, first);
    PaintPart(painter, option, index.siblingAtColumn(1), rest);
  }

 private:
  void PaintColumn(QPainter* painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const {
    const bool noUnit = index.siblingAtColumn(kUnitColumn).data().toString().isEmpty();
    if (!noUnit || index.column() < kValueColumn) {
      QStyledItemDelegate::paint(painter, option, index);
    } else if (index.column() == kUnitColumn) {
      // The value column was left out; both are painted here, the value across them.
      QRect both = option.rect;
      both.setLeft(list_->columnViewportPosition(kValueColumn));
      PaintPart(painter, option, index.siblingAtColumn(kValueColumn), both);
    }
  }

  // Takes the option by value, so each part gets its own text and rectangle from the same
  // original.
  void PaintPart(QPainter* painter, QStyleOptionViewItem option, const QModelIndex& index,
                 const QRect& rect) const {
    initStyleOption(&option, index);
    option.rect = rect;
    // Otherwise a focused row could show a focus frame around each of its two parts.
    option.state &= ~QStyle::State_HasFocus;
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
  }

  QTreeWidget* list_;
};

}  // namespace

ReportView::ReportView(QWidget* area, float windowFactor)
    : QObject(area), windowFactor_(windowFactor) {
  const auto scaled = [this](int base) {
    return static_cast<int>(std::lround(base * windowFactor_));
  };
  const auto place = [&scaled](QWidget* gadget, const Box& b) {
    gadget->setGeometry(scaled(b.x), scaled(b.y), scaled(b.width), scaled(b.height));
    gadget->hide();
  };
  list_ = new QTreeWidget(area);
  list_->setColumnCount(kColumns);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->header()->setStretchLastSection(false);
  list_->setItemDelegate(new RunOnDelegate(list_));
  for (int column = 0; column < kColumns; ++column)
    list_->setColumnWidth(column, scaled(kColumnWidths[column]));
  place(list_, kListBox);

  readButton_ = new QPushButton(area);
  place(readButton_, kReadButtonBox);
  connect(readButton_, &QPushButton::clicked, this, &ReportView::ReadOrCancel);
  saveButton_ = new QPushButton(area);
  place(saveButton_, kSaveButtonBox);
  saveButton_->setEnabled(false);
  connect(saveButton_, &QPushButton::clicked, this, &ReportView::Save);
}

ReportView::~ReportView() {
  thread_.Cancel();
  thread_.Wait(kReportEndTimeoutMs);
}

void ReportView::SetListFont(const QFont& font) {
  list_->setFont(font);
}

void ReportView::ApplyLanguage() {
  // Depends on reading_, so a language change during a report keeps the button's current meaning.
  readButton_->setText(TextQ(reading_ ? "Report_5" : "Report_2"));
  saveButton_->setText(TextQ("Report_3"));
}

void ReportView::Show() {
  shown_ = true;
  list_->show();
  readButton_->show();
  saveButton_->show();
}

void ReportView::Hide() {
  if (reading_) {
    thread_.Cancel();
    // Finishes at once instead of waiting for ReportDone. After the cancel Complete() is false, so
    // the list is emptied; a ReportDone that arrives later finds reading_ false and is ignored.
    Finish();
  }
  shown_ = false;
  list_->hide();
  readButton_->hide();
  saveButton_->hide();
}

void ReportView::ReadOrCancel() {
  if (reading_) {
    // Only requests the end; the list and button change when OnReportDone calls Finish.
    thread_.Cancel();
  } else {
    StartReport();
  }
}

void ReportView::StartReport() {
  EmptyList();
  saveButton_->setEnabled(false);
  const ReportSource source = CurrentReportSource(ecuInfo_ ? ecuInfo_() : std::string());
  const bool started = thread_.Start(source, [this] {
    // The callback runs on the worker, and widgets may be touched only on the GUI thread, hence
    // the queued call.
    QMetaObject::invokeMethod(this, &ReportView::TakeChanges, Qt::QueuedConnection);
  });
  if (!started) return;
  // Setting this after Start loses no rows: the queued TakeChanges, which needs reading_, can't
  // run before control returns to the event loop.
  SetReading(true);
  list_->setFocus();
}

void ReportView::SetReading(bool reading) {
  reading_ = reading;
  readButton_->setText(TextQ(reading ? "Report_5" : "Report_2"));
}

void ReportView::TakeChanges() {
  if (!reading_) return;  // a report that was finished took its rows already
  for (const ReportChange& change : thread_.TakeChanges()) {
    if (change.added) {
      AddRow(change.row);
      continue;
    }
    if (change.index >= rows_.size()) continue;
    rows_[change.index] = change.row;
    QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(change.index));
    // Columns 0 and 1 were set by AddRow; a value only fills columns 2 and 3. The queue keeps the
    // order, so a row is added before its value arrives.
    for (int column = 2; column < kColumns; ++column)
      item->setText(column, Qs(change.row.columns[column]));
  }
}

void ReportView::AddRow(const ReportRow& row) {
  rows_.push_back(row);
  auto* item = new QTreeWidgetItem(list_);
  for (int column = 0; column < kColumns; ++column) item->setText(column, Qs(row.columns[column]));
  item->setData(0, kRowTypeRole, row.type);
  // Takes effect only for an item already in a tree; the constructor above has appended it to the
  // list.
  item->setFirstColumnSpanned(row.type != kReportMeasurement);
  // The list scrolls with the progress through the measurements.
  if (row.type == kReportMeasurement) {
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
  }
}

void ReportView::OnReportDone() {
  if (reading_) Finish();
}

void ReportView::Finish() {
  const bool ended = thread_.Wait(kReportEndTimeoutMs);
  TakeChanges();
  if (ended && thread_.Complete()) {
    saveButton_->setEnabled(true);
    SelectFirstRow();
  } else {
    EmptyList();
  }
  list_->setFocus();
  SetReading(false);
}

void ReportView::EmptyList() {
  list_->clear();
  rows_.clear();
}

void ReportView::SelectFirstRow() {
  if (list_->topLevelItemCount() == 0) return;
  list_->setCurrentItem(list_->topLevelItem(0));
  list_->scrollToTop();
}

void ReportView::Save() {
  const std::tm now = LocalNow();
  const std::string path = ReportFileName(ThePaths().dataFolder, now);
  // A name anyone can foresee: what lies under it is replaced, never written through.
  const bool saved = SaveReport(rows_, path, now, nullptr, LinkRule::kReplace);
  if (saved) savedPath_ = path;
  TheShell().ShowMessage(Text(saved ? "Report_61" : "Report_62"));
  SelectFirstRow();
  list_->setFocus();
}

}  // namespace korvex

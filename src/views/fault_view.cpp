/*
 * Runs reading and clearing of faults as one background action at a time and shows the outcome in
 * two lists. Start hands the action to reading_ and sets busy_; the completion comes back as a
 * queued call to OnActionDone, and WaitForAction then collects the result. Show, Hide and the
 * destructor also go through WaitForAction, so they can block until the action ends or the timeout
 * passes. What is visible or enabled is worked out in UpdateGadgets alone, from the state flags,
 * so each change of a flag is followed by a call to it.
 */
#include "views/fault_view.h"

#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <cmath>

#include "drivers/fault_list.h"
#include "drivers/registry.h"
#include "views/window_style.h"

namespace korvex {

namespace {

struct Box {
  int x, y, width, height;
};
constexpr Box kCurrentLabelBox{60, 30, 120, 20};
constexpr Box kCurrentListBox{200, 30, 400, 150};
constexpr Box kStoredLabelBox{60, 200, 120, 20};
constexpr Box kStoredListBox{200, 200, 400, 150};
constexpr Box kReadButtonBox{250, 400, 100, 40};
constexpr Box kClearButtonBox{450, 400, 100, 40};

// Longer than any driver's read or clear takes with an ECU that does not answer.
constexpr int kActionEndTimeoutMs = 30000;

void Fill(QListWidget* list, const std::vector<std::string>& lines) {
  list->clear();
  for (const std::string& line : lines) list->addItem(Qs(line));
}

bool ModelClearsFaults() {
  // An empty ClearFaults entry in the driver table marks a model that cannot clear. The table is
  // asked afresh on each update, so nothing has to be reset here when the driver changes.
  return static_cast<bool>(TheDriverTable().ClearFaults);
}

}  // namespace

FaultView::FaultView(QWidget* area, float windowFactor)
    : QObject(area), windowFactor_(windowFactor) {
  const auto place = [this](QWidget* gadget, const Box& b) {
    const auto scaled = [this](int base) {
      // Position and size are scaled separately and rounded to the nearest pixel: at factor 1.5
      // the box 200, 30, 400, 150 becomes 300, 45, 600, 225.
      return static_cast<int>(std::lround(base * windowFactor_));
    };
    gadget->setGeometry(scaled(b.x), scaled(b.y), scaled(b.width), scaled(b.height));
    gadget->hide();
  };
  const auto label = [&](const Box& b) {
    auto* l = new QLabel(area);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    SetBackground(l, Qt::white);
    place(l, b);
    return l;
  };
  const auto list = [&](const Box& b) {
    auto* l = new QListWidget(area);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    place(l, b);
    return l;
  };
  currentLabel_ = label(kCurrentLabelBox);
  currentList_ = list(kCurrentListBox);
  storedLabel_ = label(kStoredLabelBox);
  storedList_ = list(kStoredListBox);

  readButton_ = new QPushButton(area);
  place(readButton_, kReadButtonBox);
  connect(readButton_, &QPushButton::clicked, this, &FaultView::Read);
  clearButton_ = new QPushButton(area);
  place(clearButton_, kClearButtonBox);
  connect(clearButton_, &QPushButton::clicked, this, &FaultView::Clear);
  UpdateGadgets();
}

FaultView::~FaultView() {
  // The completion callback captures this, and reading_ is a member, so a running action is waited
  // for before either goes away.
  WaitForAction();
}

void FaultView::ApplyLanguage() {
  currentLabel_->setText(TextQ("View_21"));
  storedLabel_->setText(TextQ("View_22"));
  readButton_->setText(TextQ("View_23"));
  clearButton_->setText(TextQ("View_24"));
}

void FaultView::Show() {
  // The wait comes first because the worker may still be writing the fault lists, and because it
  // fills the widgets with the old result, which the lines below then empty.
  WaitForAction();
  shown_ = true;
  TheFaultLists().Clear();
  currentList_->clear();
  storedList_->clear();
  UpdateGadgets();
}

void FaultView::Hide() {
  WaitForAction();
  shown_ = false;
  UpdateGadgets();
}

void FaultView::SetOnline(bool online) {
  online_ = online;
  UpdateGadgets();
}

void FaultView::SetButtonsVisible(bool visible) {
  buttonsWanted_ = visible;
  UpdateGadgets();
}

void FaultView::UpdateGadgets() {
  // The stored half needs both an open view and a model that can clear; the clear button follows
  // the same condition.
  const bool stored = shown_ && ModelClearsFaults();
  currentLabel_->setVisible(shown_);
  currentList_->setVisible(shown_);
  storedLabel_->setVisible(stored);
  storedList_->setVisible(stored);
  readButton_->setVisible(shown_ && buttonsWanted_);
  clearButton_->setVisible(stored && buttonsWanted_);
  const bool enabled = online_ && !busy_;
  readButton_->setEnabled(enabled);
  clearButton_->setEnabled(enabled);
}

void FaultView::Read() {
  Start(FaultAction::Read);
}

void FaultView::Clear() {
  Start(FaultAction::Clear);
}

void FaultView::Start(FaultAction kind) {
  if (busy_ || !online_) return;
  if (kind == FaultAction::Read) {
    // The driver fills the lists afresh; what they showed must not look like its answer.
    currentList_->clear();
    storedList_->clear();
  }
  // Each action gets its own number, captured by value. If Show takes action 1 by waiting and the
  // user starts action 2, the late completion of 1 no longer matches actions_ and is dropped.
  const int action = ++actions_;
  const bool started = reading_.Start(kind, [this, action] {
    // The queued call moves the completion to this object's thread, where widgets may be touched.
    // It also cannot run before Start has returned, so busy_ is already set when it arrives.
    QMetaObject::invokeMethod(
        this, [this, action] { OnActionDone(action); }, Qt::QueuedConnection);
  });
  if (!started) return;
  busy_ = true;
  UpdateGadgets();
}

void FaultView::OnActionDone(int action) {
  // A wait (Show, Hide) may have taken this action already, and a new one may run.
  if (!busy_ || action != actions_) return;
  WaitForAction();
}

// The worker writes the fault lists until it ends; only then may they be shown.
void FaultView::WaitForAction() {
  if (!busy_) return;
  // This blocks the calling thread. After a timeout the lists are not shown, as the worker could
  // still be writing them.
  const bool ended = reading_.Wait(kActionEndTimeoutMs);
  busy_ = false;
  if (ended) ShowLists();
  UpdateGadgets();
}

void FaultView::ShowLists() {
  const FaultLists& lists = TheFaultLists();
  Fill(currentList_, lists.current);
  Fill(storedList_, lists.stored);
}

}  // namespace korvex

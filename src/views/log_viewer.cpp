/*
 * Draws a recorded log and turns mouse, wheel and key input into changes of one PlotView. LogChart
 * holds that view and a reference to the log owned by LogViewer; each change goes through SetView,
 * which repaints and emits viewChanged, and LogViewer answers by refreshing the values at the
 * cursor. The check boxes work the same way: they copy the view, alter it and set it again.
 * OpenLog replaces the log in place, so it has to rebuild the channel rows and then set a fresh
 * view before anything relies on the old ones.
 */
#include "views/log_viewer.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/ini_file.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "plot/channel_colours.h"
#include "views/window_style.h"

namespace korvex {

namespace {

constexpr int kBaseWidth = 960;
constexpr int kBaseHeight = 620;
// A press that moves less than this is a click: it sets the cursor.
constexpr int kClickSlop = 4;
constexpr size_t kIssuesShown = 6;
constexpr QRgb kSelection = qRgb(0, 127, 255);
constexpr QRgb kProblemText = qRgb(160, 0, 0);

// Turns base units into pixels, rounded to the nearest: 620 at factor 1.25 gives 775.
int Scaled(int base, float factor) {
  return static_cast<int>(std::lround(base * factor));
}

// Buttons and boxes take no focus from a click, so the keys keep working on the chart.
template <typename Button>
Button* MakeButton(QWidget* parent) {
  auto* button = new Button(parent);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

}  // namespace

LogChart::LogChart(const ValueLog& log, float windowFactor, QWidget* parent)
    : QWidget(parent), log_(log), windowFactor_(windowFactor) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setMinimumSize(Scaled(300, windowFactor), Scaled(200, windowFactor));
  // Qt no longer erases the background before a paint, which avoids flicker but leaves it to
  // PaintPlot to cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The only place that assigns view_. Going round it would leave the picture and the values at the
// side out of step.
void LogChart::SetView(const PlotView& view) {
  view_ = view;
  update();
  emit viewChanged();
}

PlotStyle LogChart::Style() const {
  PlotStyle style;
  style.font = font();
  style.lineWidth = 1.5 * windowFactor_;
  return style;
}

// Uses the same log, view, size and style as paintEvent, so a pixel turned into a time by TimeAt
// matches what is on the screen.
PlotLayout LogChart::Layout() const {
  return LayOutPlot(log_, view_, size(), Style());
}

QImage LogChart::Picture() const {
  // Drawn afresh and not grabbed from the widget, so a selection band, which only paintEvent adds,
  // does not get into a saved picture.
  return DrawPlot(log_, view_, size(), Style());
}

void LogChart::ZoomBy(double factor) {
  // Keys and buttons have no pointer position to zoom around, so the middle of the visible span is
  // used.
  SetView(Zoomed(log_, view_, factor, (view_.fromMs + view_.toMs) / 2));
}

void LogChart::PanBy(double fractionOfSpan) {
  // The step follows the zoom: with 20 s visible, a fraction of 0.1 moves by 2000 ms, and a
  // negative one moves towards earlier times.
  const auto by = std::llround(static_cast<double>(view_.toMs - view_.fromMs) * fractionOfSpan);
  SetView(Panned(log_, view_, by));
}

void LogChart::ShowAllTime() {
  const PlotView all = FitAll(log_);
  // Only the two ends are taken from FitAll. The current view goes into Ranged as the base, not
  // the fresh one.
  SetView(Ranged(log_, view_, all.fromMs, all.toMs));
}

void LogChart::PutCursorAt(int64_t ms) {
  PlotView view = view_;
  // An empty log has no nearest row, so the cursor is removed instead.
  view.cursorRow = log_.Rows() > 0 ? std::optional<size_t>(NearestRow(log_, ms)) : std::nullopt;
  SetView(view);
}

void LogChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PlotStyle style = Style();
  const PlotLayout layout = LayOutPlot(log_, view_, size(), style);
  PaintPlot(painter, log_, view_, layout, style);
  if (drag_ == Drag::Select) {
    // The drag may go either way, hence the ordering. The added 1 keeps the band one pixel wide at
    // the moment of the press, when both ends are equal.
    const int left = std::min(pressAt_.x(), dragX_);
    const int right = std::max(pressAt_.x(), dragX_);
    QColor band(kSelection);
    band.setAlpha(60);
    painter.fillRect(QRect(left, layout.plot.top(), right - left + 1,
                           layout.timeAxis.bottom() - layout.plot.top()),
                     band);
  }
}

void LogChart::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 for one notch of a usual wheel, and finer devices send fractions of it. The
  // power makes these add up: two notches zoom by 1.25 * 1.25 = 1.5625, and one notch back undoes
  // one forward.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const PlotLayout layout = Layout();
  const double x = event->position().x();
  // The time under the pointer is the centre of the zoom; beside the plot there is no such time,
  // so the middle of the view serves.
  const int64_t around = layout.plot.left() <= x && x <= layout.plot.right()
                             ? layout.TimeAt(x)
                             : (view_.fromMs + view_.toMs) / 2;
  SetView(Zoomed(log_, view_, std::pow(kWheelZoomPerStep, steps), around));
  event->accept();
}

void LogChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const PlotLayout layout = Layout();
  pressAt_ = event->position().toPoint();
  dragX_ = pressAt_.x();
  // The view at the press stays the base of the whole drag; see mouseMoveEvent.
  pressView_ = view_;
  drag_ = layout.timeAxis.contains(pressAt_) ? Drag::Select : Drag::Pan;
}

void LogChart::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == Drag::None) return;
  dragX_ = event->position().toPoint().x();
  if (drag_ == Drag::Select) {
    update();
    return;
  }
  const PlotLayout layout = Layout();
  // With 10000 ms over 500 pixels, one pixel is 20 ms, so dragging 50 pixels to the right moves
  // the view by -1000 ms and the picture follows the hand. The lower bound of 1 prevents a
  // division by zero in a very narrow window.
  const double spanPerPixel =
      static_cast<double>(pressView_.toMs - pressView_.fromMs) / std::max(layout.plot.width(), 1);
  const auto by = std::llround((pressAt_.x() - dragX_) * spanPerPixel);
  // Each move is reckoned from the press and not from the last move, so rounding errors do not
  // pile up and returning to the start restores the view. The cursor row comes from the current
  // view, so the old base does not bring back an earlier one.
  PlotView view = Panned(log_, pressView_, by);
  view.cursorRow = view_.cursorRow;
  SetView(view);
}

void LogChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
  const Drag drag = drag_;
  // Reset before any SetView below, so the repaint that follows no longer draws the band.
  drag_ = Drag::None;
  const QPoint at = event->position().toPoint();
  const PlotLayout layout = Layout();
  // The distance is the sum of both directions: a move by 2 and 1 pixels is still a click, one by
  // 2 and 2 is a drag. This holds on the time axis too, where a plain click sets the cursor.
  if ((at - pressAt_).manhattanLength() < kClickSlop) {
    PutCursorAt(layout.TimeAt(at.x()));
    return;
  }
  if (drag == Drag::Select) {
    // A drag to the left passes the later time first. A pan needs nothing here, as the moves have
    // already shifted the view.
    SetView(Ranged(log_, view_, layout.TimeAt(pressAt_.x()), layout.TimeAt(at.x())));
  }
}

void LogChart::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares a key with the equals sign, so it works without Shift.
    case Qt::Key_Equal:
      ZoomBy(kKeyZoom);
      break;
    case Qt::Key_Minus:
      ZoomBy(1.0 / kKeyZoom);
      break;
    case Qt::Key_Left:
      PanBy(-kKeyPan);
      break;
    case Qt::Key_Right:
      PanBy(kKeyPan);
      break;
    case Qt::Key_Home:
      ShowAllTime();
      break;
    default:
      // Keys not used here go to the base class, which leaves them unaccepted for the parent; the
      // return skips the accept below.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

LogViewer::LogViewer(float windowFactor, QWidget* owner)
    : QWidget(owner, Qt::Window), windowFactor_(windowFactor) {
  // Closing the window destroys the object, so a pointer kept elsewhere dangles unless it tracks
  // the deletion.
  setAttribute(Qt::WA_DeleteOnClose);
  SetBackground(this, kBackgroundColour);
  resize(Scaled(kBaseWidth, windowFactor), Scaled(kBaseHeight, windowFactor));

  open_ = MakeButton<QPushButton>(this);
  fitAll_ = MakeButton<QPushButton>(this);
  zoomOut_ = MakeButton<QPushButton>(this);
  zoomIn_ = MakeButton<QPushButton>(this);
  zoomOut_->setText(QStringLiteral("-"));
  zoomIn_->setText(QStringLiteral("+"));
  overlaid_ = MakeButton<QCheckBox>(this);
  save_ = MakeButton<QPushButton>(this);
  QPalette light = overlaid_->palette();
  light.setColor(QPalette::WindowText, Qt::white);
  overlaid_->setPalette(light);

  auto* buttons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{open_, fitAll_, zoomOut_, zoomIn_, overlaid_}) {
    buttons->addWidget(w);
  }
  buttons->addStretch(1);
  buttons->addWidget(save_);

  // The chart keeps a reference to log_, so OpenLog has to assign to this member and never swap in
  // another object.
  chart_ = new LogChart(log_, windowFactor, this);
  side_ = new QWidget(this);
  SetBackground(side_, Qt::white);
  side_->setMinimumWidth(Scaled(200, windowFactor));
  auto* sideLayout = new QGridLayout(side_);
  cursorTime_ = new QLabel(side_);
  // The time takes row 0 across both columns; the channel rows start at 1.
  sideLayout->addWidget(cursorTime_, 0, 0, 1, 2);

  auto* middle = new QHBoxLayout;
  middle->addWidget(chart_, 1);
  middle->addWidget(side_);

  hint_ = new QLabel(this);
  hint_->setPalette(light);
  problems_ = new QLabel(this);
  problems_->setWordWrap(true);
  problems_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetBackground(problems_, Qt::white);
  QPalette red = problems_->palette();
  red.setColor(QPalette::WindowText, QColor(kProblemText));
  problems_->setPalette(red);
  problems_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(middle, 1);
  layout->addWidget(problems_);
  layout->addWidget(hint_);

  connect(open_, &QPushButton::clicked, this, &LogViewer::OpenAnother);
  connect(fitAll_, &QPushButton::clicked, chart_, &LogChart::ShowAllTime);
  connect(zoomIn_, &QPushButton::clicked, chart_, [this] { chart_->ZoomBy(LogChart::kKeyZoom); });
  connect(zoomOut_, &QPushButton::clicked, chart_,
          [this] { chart_->ZoomBy(1.0 / LogChart::kKeyZoom); });
  connect(overlaid_, &QCheckBox::toggled, chart_, [this](bool on) {
    PlotView view = chart_->View();
    view.overlaid = on;
    chart_->SetView(view);
  });
  connect(save_, &QPushButton::clicked, this, &LogViewer::SavePicture);
  connect(chart_, &LogChart::viewChanged, this, &LogViewer::ShowReadout);
  ApplyLanguage();
  chart_->setFocus();
}

// Besides the fixed labels, the title, the problem line and the readout are built again, since
// they mix translated text with data. OpenLog relies on this for the new file name.
void LogViewer::ApplyLanguage() {
  open_->setText(TextQ("LogView_1"));
  fitAll_->setText(TextQ("LogView_2"));
  overlaid_->setText(TextQ("LogView_3"));
  save_->setText(TextQ("LogView_4"));
  hint_->setText(TextQ("LogView_21"));
  const QString name = path_.isEmpty() ? QString() : QFileInfo(path_).fileName() + " - ";
  setWindowTitle(name + TextQ("Menu_14") + " - " + QString::fromLatin1(kWindowTitle));
  ShowProblems();
  ShowReadout();
}

void LogViewer::OpenLog(const QString& path) {
  const std::optional<IniFile> settings = IniFile::Load(ThePaths().settingsFile);
  // Without a readable settings file a null pointer is passed in place of the settings, and the
  // log is still read.
  log_ = ReadValueLog(path.toStdString(), TimeColumnNames(settings ? &*settings : nullptr));
  path_ = path;
  // Must come before SetView: its signal runs ShowReadout, which uses the number of value labels
  // to index the channels of the new log.
  BuildChannelRows();
  // A new view drops the cursor and the hidden channels of the previous log, which matches the
  // freshly checked boxes. Only the overlaid choice is carried over.
  PlotView view = FitAll(log_);
  view.overlaid = overlaid_->isChecked();
  chart_->SetView(view);
  ApplyLanguage();
}

void LogViewer::BuildChannelRows() {
  for (QCheckBox* box : boxes_) delete box;
  for (QLabel* value : values_) delete value;
  boxes_.clear();
  values_.clear();
  auto* layout = static_cast<QGridLayout*>(side_->layout());
  if (QLayoutItem* stretch = layout->itemAt(layout->count() - 1);
      stretch && stretch->spacerItem()) {
    layout->removeItem(stretch);
    delete stretch;
  }
  for (size_t c = 0; c < log_.channels.size(); ++c) {
    const LogChannel& channel = log_.channels[c];
    auto* box = MakeButton<QCheckBox>(side_);
    box->setText(Qs(channel.name));
    // Set before toggled is connected, so building the rows does not change the view.
    box->setChecked(true);
    QPalette palette = box->palette();
    // The colour goes by channel.column, whereas boxes_, values_ and view.shown all go by the
    // index c.
    palette.setColor(QPalette::WindowText, TraceTextColour(channel.column));
    box->setPalette(palette);
    auto* value = new QLabel(side_);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(Scaled(60, windowFactor_));
    const int gridRow = static_cast<int>(c) + 1;
    layout->addWidget(box, gridRow, 0);
    layout->addWidget(value, gridRow, 1);
    connect(box, &QCheckBox::toggled, chart_, [this, c](bool on) {
      PlotView view = chart_->View();
      // The list may be shorter than the number of channels; the entries added count as shown, so
      // only the toggled channel changes.
      view.shown.resize(log_.channels.size(), true);
      view.shown[c] = on;
      chart_->SetView(view);
    });
    boxes_.push_back(box);
    values_.push_back(value);
  }
  // Rows keep their height; what is left stays below them.
  for (int r = 0; r < layout->rowCount(); ++r) layout->setRowStretch(r, 0);
  // With n channels in rows 1 to n, row n + 1 takes the spare height. A grid layout keeps rows it
  // once had, so after a log with eight channels row 9 would go on stretching if the loop above
  // did not reset it.
  layout->setRowStretch(static_cast<int>(log_.channels.size()) + 1, 1);
}

void LogViewer::ShowReadout() {
  const std::optional<size_t> row = chart_->View().cursorRow;
  QString time = TextQ("LogView_5") + QStringLiteral(":");
  // Times are held in milliseconds and shown in seconds: 12345 becomes 12.345. Without a cursor
  // the label ends after the colon and the channel values are blank.
  if (row && *row < log_.Rows()) {
    time += QStringLiteral(" ") +
            Qs(NumberText(static_cast<double>(log_.timesMs[*row]) / 1000.0, 3)) +
            QStringLiteral(" s");
  }
  cursorTime_->setText(time);
  for (size_t c = 0; c < values_.size(); ++c) {
    values_[c]->setText(row ? Qs(ValueText(log_.channels[c], *row)) : QString());
  }
}

void LogViewer::ShowProblems() {
  if (log_.issues.empty()) {
    problems_->hide();
    return;
  }
  // The line names at most six issues so that it does not crowd out the chart; the tooltip goes up
  // to kMaxLogIssues.
  problems_->setText(QFileInfo(path_).fileName() + QStringLiteral(": ") +
                     Qs(IssuesText(log_, kIssuesShown)));
  problems_->setToolTip(Qs(IssuesText(log_, kMaxLogIssues)));
  problems_->show();
}

QString LogViewer::AskFileName(bool save) {
  if (askFileName_) return askFileName_(save);
  if (save) {
    const QFileInfo info(path_);
    // completeBaseName cuts only the last suffix, so "run.a.csv" is proposed as "run.a.png" in the
    // log's own folder.
    const QString proposal = info.absolutePath() + "/" + info.completeBaseName() + ".png";
    return QFileDialog::getSaveFileName(this, TextQ("LogView_4"), proposal,
                                        TextQ("LogView_9") + QStringLiteral(" (*.png)"));
  }
  // The dialog opens beside the current log, or in the logging directory when none has been opened
  // yet.
  const QString folder =
      path_.isEmpty() ? Qs(TheSettings().loggingDirectory) : QFileInfo(path_).absolutePath();
  return QFileDialog::getOpenFileName(this, TextQ("Menu_14"), folder,
                                      TextQ("LogView_8") + QStringLiteral(" (*.csv *.CSV)"));
}

void LogViewer::OpenAnother() {
  const QString name = AskFileName(false);
  if (!name.isEmpty()) OpenLog(name);
}

QString LogViewer::SavePictureAs(const QString& name) const {
  // Case does not matter here, so "a.PNG" is kept. The name returned on success is never empty,
  // which leaves the empty string free to mean failure.
  const QString file = name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
                           ? name
                           : name + QStringLiteral(".png");
  return chart_->Picture().save(file, "PNG") ? file : QString();
}

void LogViewer::SavePicture() {
  const QString name = AskFileName(true);
  // A cancelled dialog and a successful save both end here without a message.
  if (name.isEmpty() || !SavePictureAs(name).isEmpty()) return;
  const QString message = TextQ("View_103") + QStringLiteral(": ") + name;
  if (tellUser_) {
    tellUser_(message);
  } else {
    QMessageBox::warning(this, QString::fromLatin1(kWindowTitle), message);
  }
}

}  // namespace korvex

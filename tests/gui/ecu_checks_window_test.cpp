// The window's cable check (ECU menu), the message after a wake-up nobody answered with its
// cable check button, and the settings dialog's Detect button, against the virtual ECU.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>

#include "app/gui/detect_dialog.h"
#include "app/gui/message_box.h"
#include "base/ini_file.h"
#include "sim_window.h"

namespace korvex {
namespace {

class EcuChecksInTheWindow : public testing::SimWindowTest {
 protected:
  void TearDown() override {
    // The action hook can refer to locals of the test that set it, so it is cleared before the
    // base class takes the window down.
    SetActionHook({});
    SimWindowTest::TearDown();
  }

  // Whether the dialog has gone, once its deletion came round.
  static bool Gone(SettingsDialog* dialog) {
    // Qt holds back the deletion asked for by deleteLater until control returns to a suitable
    // event loop. Sending those events by hand makes the detection dialog, a child of the given
    // settings dialog, really disappear.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog->findChild<DetectDialog*>() == nullptr;
  }

  // Compares only the start, because some messages end in a value that changes from run to run,
  // such as the round trip time.
  bool MessageStartsWith(const QString& start) const {
    for (const testing::Message& m : messages) {
      if (m.text.startsWith(start)) return true;
    }
    return false;
  }
  // Gives the position of the first match, or -1 when there is none. Callers that compare
  // positions should first make sure that the message exists.
  int IndexStartingWith(const QString& start) const {
    for (int i = 0; i < static_cast<int>(messages.size()); ++i) {
      if (messages[i].text.startsWith(start)) return i;
    }
    return -1;
  }

  void SilenceEcu() {
    // Starts from default knobs, so earlier settings of the ECU are replaced along with the
    // silence.
    sim::EcuKnobs silent;
    silent.silent = true;
    ecu->SetKnobs(silent);
  }
};

TEST_F(EcuChecksInTheWindow, TheEcuMenuChecksTheCableOfThePort) {
  Bind("MIUG3");
  QAction* item = window->CableCheckItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Check cable");
  EXPECT_TRUE(window->Title(2)->actions().contains(item)) << "in the ECU menu";
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  // The check has finished by the time trigger() returns, so its result is expected without a
  // wait.
  EXPECT_TRUE(MessageStartsWith("Echo ok: the cable works and the K-line has power. Round trip: "));

  Connect();
  EXPECT_FALSE(item->isEnabled()) << "the port belongs to the connection";
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return item->isEnabled(); }, 10000));
}

// Two separate reasons disable the item: an open settings dialog, which lifts again on closing,
// and an empty port name, which counts once the menu states are updated.
TEST_F(EcuChecksInTheWindow, NoCableCheckWithoutPortOrWhileThePortIsBeingChosen) {
  Bind("MIUG3");
  window->OpenSettings();
  EXPECT_FALSE(window->CableCheckItem()->isEnabled()) << "the settings dialog is open";
  window->SettingsWindow()->close();
  EXPECT_TRUE(window->CableCheckItem()->isEnabled());
  TheSettings().port.clear();
  window->UpdateMenuStates(true);
  EXPECT_FALSE(window->CableCheckItem()->isEnabled());
}

struct SilentCase {
  const char* key;
  int timeoutMs;  // the older sync wake-up waits ten seconds for the ECU
};

// GoogleTest finds this function by its argument type and prints the model key in place of the raw
// bytes of the struct.
void PrintTo(const SilentCase& c, std::ostream* os) {
  *os << c.key;
}

class SilentEcuInTheWindow : public EcuChecksInTheWindow,
                             public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentEcuInTheWindow, TellsWhatToCheckAfterIgnitionOffAndChecksTheCable) {
  Bind(GetParam().key);
  SilenceEcu();
  std::vector<QString> offered;
  // Returning true presses the offered button. Only the hint about the silent ECU is accepted, and
  // `offered` records every button so that an extra one would show up.
  SetActionHook([&](const QString& text, const QString& action) {
    offered.push_back(action);
    return text.startsWith("The ECU did not answer.");
  });
  window->Item(CmdConnect)->trigger();
  const QString hint =
      "The ECU did not answer.\nPlease check the model chosen in the settings, the cable "
      "(plugged into the computer and the bike) and the ignition (on, kill switch at run).";
  // "Echo ok" comes last in the chain of failed wake-up, Ignition off, hint and cable check. Once
  // it is there, the earlier messages can be checked without further waiting.
  ASSERT_TRUE(WaitFor([&] { return MessageStartsWith("Echo ok"); }, GetParam().timeoutMs));
  EXPECT_EQ(offered, std::vector<QString>{"Check cable"});
  EXPECT_EQ(CountMessages(hint), 1);
  EXPECT_LT(IndexOf("Ignition off"), IndexOf(hint)) << "Ignition off stays, and comes first";
  EXPECT_LT(IndexOf(hint), IndexStartingWith("Echo ok"));
  EXPECT_FALSE(window->Online());
  EXPECT_EQ(window->StatusField(1)->text(), "Disconnected");
}

INSTANTIATE_TEST_SUITE_P(Wakeups, SilentEcuInTheWindow,
                         ::testing::Values(SilentCase{"MIUG3", 20000},
                                           SilentCase{"16M PF09", 40000}),
                         [](const ::testing::TestParamInfo<SilentCase>& p) {
                           // Test names can't contain the blanks found in model keys, so the first
                           // letter selects a name: "MIUG3" gives FastInit and "16M PF09" gives
                           // SyncByte.
                           return std::string(p.param.key[0] == 'M' ? "FastInit" : "SyncByte");
                         });

// A normal connect and disconnect must not bring up the hint. processEvents delivers anything
// still queued before the check.
TEST_F(EcuChecksInTheWindow, AnEcuThatAnswersGetsNoHint) {
  Bind("MIUG3");
  SetActionHook([](const QString&, const QString&) { return false; });
  Connect();
  window->Item(CmdConnect)->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(MessageStartsWith("The ECU did not answer."));
}

TEST_F(EcuChecksInTheWindow, TheDetectButtonFillsInTheModel) {
  Bind("5AM PF3C");  // the simulator plays the saved model
  window->OpenSettings();
  SettingsDialog* dialog = window->SettingsWindow();
  ASSERT_NE(dialog, nullptr);
  // Selects a different model than the simulated one, so "5AM PF3C" can return to the list only
  // through the detection.
  dialog->ModelList()->setCurrentText("P7 PF09");
  QPushButton* detect = dialog->DetectButton();
  ASSERT_NE(detect, nullptr);
  EXPECT_EQ(detect->text(), "Detect");
  const QRect list = dialog->ModelList()->geometry();
  EXPECT_EQ(detect->geometry().center().y(), list.center().y()) << "beside the model list";
  EXPECT_GT(detect->geometry().left(), list.right());
  // The button must also end inside its tab page, or part of it would be cut off.
  EXPECT_LE(detect->geometry().right(), dialog->Tabs()->widget(0)->width());

  detect->click();
  EXPECT_EQ(CountMessages("Please switch on ignition.\nThen press Ok."), 1);
  auto* progress = dialog->findChild<DetectDialog*>();
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(detect->isEnabled()) << "one detection at a time";
  ASSERT_TRUE(WaitFor([&] { return !progress->Running(); }, 30000));
  EXPECT_EQ(dialog->ModelList()->currentText(), "5AM PF3C");
  EXPECT_EQ(TheCurrentModel().modelKey, "5AM PF3C");
  EXPECT_TRUE(progress->Lines()->toPlainText().contains("Found: 5AM PF3C"));
  EXPECT_TRUE(progress->Lines()->toPlainText().contains("KWP2000 fast init: answered"));
  progress->Buttons()->button(QDialogButtonBox::Ok)->click();
  // Ok only requests the deletion of the progress dialog, so the test waits until it has gone
  // before it expects Detect to be enabled again.
  ASSERT_TRUE(WaitFor([&] { return Gone(dialog); }));
  EXPECT_TRUE(detect->isEnabled());
  dialog->close();
}

TEST_F(EcuChecksInTheWindow, CancelEndsTheDetectionAndKeepsTheModel) {
  Bind("16M PF09");  // the older models come last: time to cancel
  window->OpenSettings();
  SettingsDialog* dialog = window->SettingsWindow();
  dialog->DetectButton()->click();
  auto* progress = dialog->findChild<DetectDialog*>();
  ASSERT_NE(progress, nullptr);
  // Cancels only once the detection is using the link, so the test covers stopping a running
  // attempt and not one that hasn't begun.
  ASSERT_TRUE(WaitFor([&] { return TheLink().Running(); }));
  progress->Buttons()->button(QDialogButtonBox::Cancel)->click();
  ASSERT_TRUE(WaitFor([&] { return Gone(dialog); }, 20000));
  EXPECT_FALSE(TheLink().Running());
  // A cancelled detection must leave the list on the model it showed before.
  EXPECT_EQ(dialog->ModelList()->currentText(), "16M PF09");
  dialog->close();
}

// The new texts in their boxes in the long-worded languages, at the larger window factor.
class EcuChecksTexts : public testing::ShellTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(EcuChecksTexts, TheDetectButtonsTextFitsAtOneAndAHalf) {
  LoadDefaultSettings(GetParam());
  TheSettings().port = "Simulator";
  auto window = std::make_unique<MainWindow>(1.5f);
  window->ApplyLanguage();
  window->OpenSettings();
  QPushButton* detect = window->SettingsWindow()->DetectButton();
  QStyleOptionButton option;
  option.initFrom(detect);
  // Asks the style how wide a button with this font and text has to be, borders included, and
  // compares that with the width it was given. Measuring the text alone would miss the frame.
  const QSize needed = detect->style()->sizeFromContents(
      QStyle::CT_PushButton, &option,
      QFontMetrics(detect->font()).size(Qt::TextShowMnemonic, detect->text()), detect);
  EXPECT_LE(needed.width(), detect->width()) << detect->text().toStdString();
  EXPECT_FALSE(window->CableCheckItem()->text().isEmpty());
  window->SettingsWindow()->close();
}

INSTANTIATE_TEST_SUITE_P(Languages, EcuChecksTexts, ::testing::Values("Deutsch", "Česky"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           // Only ASCII letters, digits and underscores are allowed in test names,
                           // so "Česky" is spelled without its accent. The first byte is enough to
                           // tell the two languages apart.
                           return std::string(p.param[0] == 'D' ? "Deutsch" : "Cesky");
                         });

}  // namespace
}  // namespace korvex

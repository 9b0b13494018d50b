/*
 * Runs a program to its end while a local event loop keeps the windows alive. The result tells
 * only whether the program started; its exit code is not passed on.
 */
#include "app/gui/tool_runner.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>

namespace korvex {

bool RunToolAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder) {
  QStringList args;
  for (const std::string& a : arguments) args << QString::fromStdString(a);
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  process.setArguments(args);
  process.setWorkingDirectory(QString::fromStdString(folder));
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);

  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // Quits only if the process is no longer running, since some errors, such as a failed write,
  // leave it alive.
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop, &process] {
    if (process.state() == QProcess::NotRunning) loop.quit();
  });
  process.start();
  if (!process.waitForStarted()) return false;
  // A short program may have ended during waitForStarted(). Its finished signal then came before
  // the loop ran, and entering the loop now would wait forever.
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return true;
}

}  // namespace korvex

// What the window tests share: a driver object created as a host creates it, talking to a
// virtual register, with every request recorded as decoded on the wire; and a way to answer
// the modal windows a click opens.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dispatch.h"
#include "emulator/test_register.h"
#include "fiscal/driver.h"
#include "support/scripted_manager.h"

namespace korund::test {

// The tests run without a desktop; this must happen before the application exists.
inline void UseOffscreenPlatform() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Real time, but the register's pauses between retries return at once.
class TNoSleepClock : public TSystemClock {
 public:
  void Sleep(std::chrono::milliseconds) override {}
};

struct TWireRequest {
  std::string Command;
  std::vector<std::string> Fields;
  std::string Field(size_t i) const { return i < Fields.size() ? Fields[i] : std::string(); }
};

// A driver object and the register it talks to.
class TDriverOnRegister {
 public:
  TDriverOnRegister();
  ~TDriverOnRegister();

  TDriver& Driver() const;
  TDevice& Device() const { return Driver().Device(); }
  TTestRegister& Register() { return *FRegister; }
  IDispatchObj& Object() const { return *FDriver.get(); }

  // The register's setting table value, as it holds it.
  std::string Table(int table, int index);
  void SetTable(int table, int index, const std::string& value);

  // Requests since the last call; the writes of one table among them as index -> value.
  std::vector<TWireRequest> TakeWire();
  static std::vector<std::pair<int, std::string>> TableWrites(const std::vector<TWireRequest>& wire,
                                                              int table);
  static int CountOf(const std::vector<TWireRequest>& wire, const std::string& command);

 private:
  TNoSleepClock FClock;
  std::unique_ptr<TScopedClock> FScopedClock;
  std::unique_ptr<TTestRegister> FRegister;
  TScriptedManager FManager;
  TDispatchPtr FDriver;
  std::vector<TWireRequest> FWire;
};

// Records a protocol object's requests (for a window opened on a TDevice of its own).
void TraceRequests(TDevice& device, std::vector<TWireRequest>& wire);

// What a message box showed.
struct TBoxSeen {
  bool Shown = false;
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Once a modal window of type W is on top (other than the one already there), hands it to
// `handler`. The check runs from the event loop of the modal window itself, so a test arms it
// before the click that opens the window. Gives up after `deadlineMs`.
void WhenModal(std::function<bool(QWidget*)> handler, int deadlineMs = 10000);

template <class W>
void WhenModalOf(std::function<void(W*)> handler, int deadlineMs = 10000) {
  WhenModal(
      [handler](QWidget* w) {
        auto* typed = dynamic_cast<W*>(w);
        if (typed == nullptr) return false;
        handler(typed);
        return true;
      },
      deadlineMs);
}

// Drops every armed watcher (a test's end).
void StopModalWatchers();

// Records the next message box into `seen` and presses the button with this text.
void AnswerMessageBox(TBoxSeen& seen, const QString& button = "OK");

}  // namespace korund::test

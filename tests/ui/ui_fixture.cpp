/*
 * Builds a driver object the way a host does, wired to a virtual register, and records each
 * request the device sends, decoded, into FWire for the tests to drain with TakeWire. The
 * constructor makes the no-sleep clock scope, then the register, points the manager's folders at
 * the register, and calls Init and Open by name before tracing starts and the port is set. The
 * destructor disables the driver and releases it before the register. WhenModal polls every 5 ms
 * from a timer owned by the application, so it keeps running inside a modal window's own event
 * loop.
 */
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QPointer>

#include "core/late_call.h"
#include "host/driver_class.h"
#include "protocol/frame.h"

namespace korund::test {

// The clock scope is made first, so the register and driver are created while it is in place.
TDriverOnRegister::TDriverOnRegister() {
  FScopedClock = std::make_unique<TScopedClock>(FClock);
  FRegister = std::make_unique<TTestRegister>();
  FManager.Properties["DevicesFolder"] = (FRegister->Folder() / "host").string();
  FManager.Properties["ModelsFolder"] = (FRegister->Folder() / "models").string();
  FManager.Properties["Language"] = "ru";
  // Init and Open go through CallByName, as a host calls them; description is filled by reference
  // but not checked here.
  FDriver = TDispatchPtr(NewDriverObject());
  std::string description;
  CallByName(FDriver.get(), "Init",
             {Variant(static_cast<IDispatchObj*>(&FManager)), Variant::RefString(&description)});
  CallByName(FDriver.get(), "Open", {Variant("1"), Variant::RefString(&description)});
  // Tracing begins only after Init and Open, so FWire holds just what the tests trigger
  // afterwards.
  TraceRequests(Device(), FWire);
  Driver().SetSettingValue("PortNumber", Variant(FRegister->PortNumber()));
}

// Disables the device while the register still answers, then drops the driver and explicitly
// resets the register before the remaining members go.
TDriverOnRegister::~TDriverOnRegister() {
  Driver().Disable();
  FDriver = TDispatchPtr();
  FRegister.reset();
}

// The reference form of dynamic_cast throws std::bad_cast if the object is not a TDriver.
TDriver& TDriverOnRegister::Driver() const {
  return dynamic_cast<TDriver&>(*FDriver.get());
}

// at() throws std::out_of_range for a table or index the register does not hold.
std::string TDriverOnRegister::Table(int table, int index) {
  return FRegister->WithRegister(
      [&](TVirtualRegister& r) { return r.State().Tables.at(table).at(index); });
}

void TDriverOnRegister::SetTable(int table, int index, const std::string& value) {
  FRegister->WithRegister(
      [&](TVirtualRegister& r) { r.MutableState().Tables.at(table).at(index) = value; });
}

// Hands back the recorded requests and leaves FWire empty, so each call sees only what came since
// the previous one.
std::vector<TWireRequest> TDriverOnRegister::TakeWire() {
  return std::exchange(FWire, {});
}

// Keeps requests with command "12" whose first field is the table; e.g. fields {"3","7","abc"}
// with table 3 give (7, "abc"). std::stoi throws std::invalid_argument on a missing field, since
// Field returns an empty string.
std::vector<std::pair<int, std::string>> TDriverOnRegister::TableWrites(
    const std::vector<TWireRequest>& wire, int table) {
  std::vector<std::pair<int, std::string>> writes;
  for (const TWireRequest& r : wire)
    if (r.Command == "12" && std::stoi(r.Field(0)) == table)
      writes.emplace_back(std::stoi(r.Field(1)), r.Field(2));
  return writes;
}

int TDriverOnRegister::CountOf(const std::vector<TWireRequest>& wire, const std::string& command) {
  int n = 0;
  for (const TWireRequest& r : wire) n += r.Command == command ? 1 : 0;
  return n;
}

// Only sent bytes that decode as a request are kept; answers and frames that fail to decode are
// dropped. The hook captures wire by reference, so the vector must outlive the device's use of the
// hook.
void TraceRequests(TDevice& device, std::vector<TWireRequest>& wire) {
  device.SetTraceHook([&wire](bool sent, std::string_view bytes) {
    TRequestFrame request;
    if (!sent || DecodeRequest(bytes, request) != fsOk) return;
    TWireRequest r{request.Command, {}};
    for (const auto& f : request.Fields) r.Fields.push_back(FromDeviceText(f));
    wire.push_back(std::move(r));
  });
}

// before is the modal window on top when armed, held by QPointer so it reads null once destroyed;
// only a different visible modal window reaches the handler, and false from the handler keeps
// watching. Each tick adds 5 to waited, so with 10000 the watcher gives up after tick 2001, when
// waited reaches 10005.
void WhenModal(std::function<bool(QWidget*)> handler, int deadlineMs) {
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto* timer = new QTimer(qApp);
  timer->setObjectName("modalWatcher");
  auto waited = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* top = QApplication::activeModalWidget();
    *waited += 5;
    bool done = false;
    if (top != nullptr && top != before.data() && top->isVisible()) done = handler(top);
    if (done || *waited > deadlineMs) {
      if (!done) qWarning("WhenModal: no modal window came");
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Deletes every watcher still parented to the application under that object name, whether or not
// its deadline has passed.
void StopModalWatchers() {
  for (QTimer* t : qApp->findChildren<QTimer*>("modalWatcher", Qt::FindDirectChildrenOnly))
    delete t;
}

// seen is captured by reference and must outlive the box; when no button carries that text the box
// is rejected instead.
void AnswerMessageBox(TBoxSeen& seen, const QString& button) {
  WhenModalOf<QMessageBox>([&seen, button](QMessageBox* box) {
    seen.Shown = true;
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == button) {
        b->click();
        return;
      }
    box->reject();
  });
}

}  // namespace korund::test

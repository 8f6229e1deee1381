/*
 * Runs a demo shift against an emulated register served from a temporary folder. The driver
 * session connects to the register's port number, and a fixed list of steps runs in order,
 * printing each result. After the server stops, the register's tape file is printed. Receipt
 * builds PrintReceipt's input from an item table, one payment row and a common-data vector. The
 * exit code is 1 if any step failed and 2 on an exception.
 */
#include "cli/demo.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/console_manager.h"
#include "cli/driver_session.h"
#include "cli/json_values.h"
#include "core/exception.h"
#include "core/text.h"
#include "emulator/register_server.h"

namespace korund {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A temporary folder removed when the demo ends.
struct TTempFolder {
  // mkdtemp replaces XXXXXX in the buffer itself, so the pattern then holds the created folder's
  // name.
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korund-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Exception("Не удалось создать временную папку");
    Path = pattern;
  }
  // Errors go into ec, so removal never throws from the destructor.
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

Variant Money(double amount) {
  return Variant(TCurrency::FromDouble(amount));
}

// One position per row: name, price, quantity, discount.
struct TDemoItem {
  const char* Name;
  double Price, Quantity, Discount;
};

Variant Receipt(std::initializer_list<TDemoItem> items, double paid, int32_t paymentType) {
  TSafeArray table = TSafeArray::Table(11, static_cast<int32_t>(items.size()));
  int32_t row = 0;
  for (const TDemoItem& item : items) {
    const double amount = item.Price * item.Quantity - item.Discount;
    table.At(0, row) = Variant(item.Name);
    table.At(3, row) = Variant(1);
    table.At(4, row) = Money(item.Price);
    table.At(5, row) = Variant(item.Quantity);
    table.At(7, row) = Money(item.Discount);
    table.At(8, row) = Money(amount);
    table.At(9, row) = Money(amount);
    table.At(10, row) = Variant(1);
    ++row;
  }
  TSafeArray payments = TSafeArray::Table(4, 1);
  payments.At(0, 0) = Variant(paymentType);
  payments.At(1, 0) = Money(paid);
  // Type 0 is labelled as cash and any other type as card.
  payments.At(3, 0) = Variant(paymentType == 0 ? "Наличные" : "Карта");
  TSafeArray common = TSafeArray::Vector(21);
  common.At(0) = Variant(0);
  common.At(1) = Variant(true);
  common.At(3) = Money(0);
  common.At(4) = Money(0);
  common.At(12) = Variant("Администратор");
  return MakeArray({Variant(table), Variant(payments), Variant(common)});
}

}  // namespace

int RunDemo(std::FILE* out, std::FILE* err) {
  try {
    TTempFolder folder;
    TServerOptions options;
    options.DataDir = folder.Path / "register";
    options.DevicesDir = folder.Path / "devices";
    options.SyncState = false;
    TRegisterServer server(options);
    server.Start();
    // The driver finds COMn through this device-name folder.
    setenv("KORUND_DEVICES", options.DevicesDir.c_str(), 1);
    std::fprintf(out, "Виртуальный регистратор: COM%d -> %s\n\n", server.PortNumber(),
                 server.DevicePath().c_str());

    TDispatchPtr manager(TConsoleManager::Create(DefaultDataFolder(), err));
    TDriverSession session(manager.get());
    // Only the port number is set, and the rest stays at the driver's values.
    session.ApplySettings(json{{"PortNumber", server.PortNumber()}});

    struct TStep {
      const char* Title;
      const char* Method;
      Variant InData;
    };
    const TStep steps[] = {
        {"Подключение", "Enable", Variant()},
        {"Открытие смены", "OpenDay", MakeArray({Variant("1"), Variant("Администратор")})},
        {"Чек продажи", "PrintReceipt",
         Receipt({{"Хлеб пшеничный", 45.50, 2, 0}, {"Молоко 3,2%", 89.90, 1, 9.90}}, 200, 0)},
        {"Чек продажи по карте", "PrintReceipt", Receipt({{"Кофе зерновой", 650, 1, 0}}, 650, 1)},
        {"Внесение наличных", "Encash", MakeArray({Variant(1), Money(1000)})},
        {"X-отчёт", "PrintXReport", MakeArray({Variant(), Variant("Администратор")})},
        {"Z-отчёт", "PrintZReport", MakeArray({Variant(), Variant("Администратор")})},
        {"Отключение", "Disable", Variant()},
    };
    int exitCode = 0;
    for (const TStep& step : steps) {
      const std::string title = step.Title;
      // Padding counts UTF-8 characters, not bytes, so Cyrillic titles line up. "X-отчёт" has 7
      // characters and gets 15 spaces, and titles over 22 characters get none.
      std::fprintf(out, "%s%s %-14s ... ", title.c_str(),
                   std::string(22 - std::min<size_t>(22, Utf8Length(title)), ' ').c_str(),
                   step.Method);
      std::fflush(out);
      const TTaskResult r = session.CallTask(step.Method, step.InData);
      if (r.Ok) {
        std::fprintf(out, "готово %s\n", VariantToJson(r.OutData).dump().c_str());
      } else {
        std::fprintf(out, "ошибка %d: %s\n", r.Code(), r.Description().c_str());
        exitCode = 1;
        // Only a failed Enable stops the demo; other failures set exit code 1 and the steps go on.
        if (std::string(step.Method) == "Enable") break;
      }
    }
    server.Stop();

    // The tape is read only after the server has stopped.
    std::ifstream tape(server.TapePath());
    std::stringstream text;
    text << tape.rdbuf();
    std::fprintf(out, "\nЛента регистратора:\n%s\n", text.str().c_str());
    return exitCode;
  } catch (const std::exception& e) {
    std::fprintf(err, "korund demo: %s\n", e.what());
    return 2;
  }
}

}  // namespace korund

/*
 * Reads the body of a call request in stages: the size before parsing, the nesting depth while
 * parsing, then the object's shape and table sizes, then the conversion of "in" to a Variant. Each
 * stage refuses by throwing `EProblem`. A number out of range is located by a second parse with a
 * SAX reader that builds nothing. It also renders a problem as JSON and checks idempotency keys
 * taken from a header.
 */
#include "serve/call_request.h"

#include <nlohmann/json.hpp>

#include "cli/json_values.h"
#include "serve/problem.h"

namespace korund {
namespace {

using json = nlohmann::json;

// Thrown from the parser's callback when the nesting goes too deep.
struct TTooDeep {};

// Every refusal here is a 400 with the same title; only the type and detail differ.
[[noreturn]] void BadRequest(const std::string& type, const std::string& detail) {
  throw EProblem(400, type, "Неверный запрос", detail);
}

// Reads the text once more without building anything, for the position of the error; the
// library's range error (a number too large) does not carry it.
class TErrorPosition : public nlohmann::json_sax<json> {
 public:
  // The parse result is ignored; the position is what `parse_error` recorded, and stays 0 when no
  // error is met.
  static size_t Of(const std::string& text) {
    TErrorPosition sax;
    json::sax_parse(text, &sax);
    return sax.FPosition;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false stops the parse at the first error, so the position is that error's.
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    FPosition = position;
    return false;
  }

 private:
  size_t FPosition = 0;
};

// The callback is told each container's depth as it opens. Throwing from it aborts the parse at
// the first container opening at depth kMaxJsonDepth or deeper, before anything deeper is built.
json ParseLimited(const std::string& body) {
  try {
    return json::parse(body, [](int depth, json::parse_event_t event, json&) {
      if ((event == json::parse_event_t::object_start ||
           event == json::parse_event_t::array_start) &&
          depth >= kMaxJsonDepth)
        throw TTooDeep{};
      return true;
    });
  } catch (const json::parse_error& e) {
    BadRequest("malformed-json",
               "Неверный JSON в позиции " + std::to_string(e.byte) + ": " + e.what());
  } catch (const json::out_of_range&) {
    BadRequest("malformed-json", "Неверный JSON в позиции " +
                                     std::to_string(TErrorPosition::Of(body)) +
                                     ": число вне допустимого диапазона");
  } catch (const TTooDeep&) {
    BadRequest("too-deep", "Вложенность JSON больше " + std::to_string(kMaxJsonDepth));
  }
}

// A table of many empty rows and one long row costs rows x columns values: bounded here,
// before any value is made.
void CheckTables(const json& j) {
  if (j.is_array()) {
    for (const json& item : j) CheckTables(item);
  } else if (j.is_object()) {
    const auto rows = j.find("rows");
    if (rows != j.end() && rows->is_array()) {
      size_t columns = 0;
      for (const json& row : *rows)
        if (row.is_array()) columns = std::max(columns, row.size());
      if (columns != 0 && rows->size() > kMaxTableCells / columns)
        BadRequest("table-too-large",
                   "Таблица больше " + std::to_string(kMaxTableCells) + " значений");
    }
    for (const auto& [key, value] : j.items()) CheckTables(value);
  }
}

// From 1 to 64 characters, each a letter, digit or underscore as `std::isalnum` judges it.
bool IsIdentifier(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

// Fields come out in insertion order: type, title, status, detail. Invalid UTF-8 in the detail is
// replaced instead of making the dump throw.
std::string EProblem::Body() const {
  nlohmann::ordered_json j;
  j["type"] = TypeUri();
  j["title"] = FTitle;
  j["status"] = FStatus;
  j["detail"] = what();
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

TCallRequest ReadCallRequest(const std::string& body) {
  if (body.size() > kMaxBodyBytes)
    throw EProblem(413, "body-too-large", "Слишком большой запрос",
                   "Тело запроса больше " + std::to_string(kMaxBodyBytes) + " байт");
  const json request = ParseLimited(body);
  if (!request.is_object()) BadRequest("wrong-shape", "Ожидается объект {\"method\", \"in\"}");
  for (const auto& [key, value] : request.items())
    if (key != "method" && key != "in")
      BadRequest("wrong-shape", "Неизвестное поле \"" + key + "\"");
  const auto method = request.find("method");
  if (method == request.end() || !method->is_string())
    BadRequest("wrong-shape", "Поле \"method\" должно быть строкой");
  TCallRequest call;
  call.Method = method->get<std::string>();
  if (!IsIdentifier(call.Method)) BadRequest("wrong-shape", "\"method\" должно быть именем метода");
  // A missing "in" becomes JSON null, which is checked and converted like any other value.
  const json in = request.contains("in") ? request["in"] : json();
  CheckTables(in);
  try {
    call.InData = JsonToVariant(in);
  } catch (const std::exception& e) {
    BadRequest("wrong-shape", std::string("\"in\": ") + e.what());
  }
  // nlohmann::json keeps object keys sorted, so two bodies that differ only in key order give the
  // same text.
  call.InText = in.dump(-1, ' ', false, json::error_handler_t::replace);
  return call;
}

// One pair of surrounding quotes is removed, so "\"abc\"" gives abc and a bare pair of quotes
// leaves an empty key, which is refused. Only letters, digits and -_.~: are kept, up to 128
// characters.
std::string ReadIdempotencyKey(const std::string& header) {
  std::string key = header;
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"')
    key = key.substr(1, key.size() - 2);
  const bool fits = !key.empty() && key.size() <= 128;
  bool plain = fits;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' &&
        c != '~' && c != ':')
      plain = false;
  if (!plain)
    BadRequest("bad-idempotency-key",
               "Idempotency-Key: от 1 до 128 символов из латинских букв, цифр и -_.~:");
  return key;
}

}  // namespace korund

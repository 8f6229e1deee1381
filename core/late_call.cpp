/*
 * Looks a method's identifier up by name, reverses the arguments into the callee's order and
 * invokes it, turning every failure into an EOleException that carries the call's HRESULT.
 */
#include "core/late_call.h"

#include <cstdio>

namespace korund {

Variant CallByName(IDispatchObj* object, const std::string& name, std::vector<Variant> args) {
  if (!object) throw EOleException("Объект автоматизации недоступен", kE_POINTER);

  DISPID id = -1;
  HRESULT hr = object->GetIDsOfNames(&name, 1, &id);
  if (hr != kS_OK) throw EOleException("Объект не поддерживает метод \"" + name + "\"", hr);

  // The arguments are reversed because the callee expects the last written argument first; an
  // empty list passes a null pointer.
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  TDispParams params{reversed.empty() ? nullptr : reversed.data(),
                     static_cast<uint32_t>(reversed.size())};
  Variant result;
  TExcepInfo info;
  hr = object->Invoke(id, kDISPATCH_METHOD, params, &result, &info);
  if (hr == kS_OK) return result;
  if (hr == kDISP_E_EXCEPTION && !info.Description.empty())
    throw EOleException(info.Description, hr);
  // With no text from the callee, the message shows the HRESULT as eight hex digits.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  throw EOleException("Ошибка вызова метода \"" + name + "\" (код " + code + ")", hr);
}

}  // namespace korund

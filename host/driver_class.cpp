#include "host/driver_class.h"

namespace korund {
namespace {

// Stands behind the factory until the fiscal driver class is built: it answers the settings
// exchange and one plain method that hands values back through its arguments.
class TStandInDriver : public TBaseObject {
 public:
  void Initialize() override {
    TBaseObject::Initialize();
    AddPrivateMethod("Exchange", [](TSafeArray& p) {
      // Hands back one value of each kind through the first five arguments.
      const Variant answers[] = {Variant("42"), Variant(1), Variant(3.5), Variant(12),
                                 Variant("changed")};
      for (int32_t k = 0; k < 5 && k < static_cast<int32_t>(p.ElementCount()); ++k)
        p.At(k) = answers[k];
      return Variant(true);
    });
    AddPublicMethod("GetSettings", false, [this](Variant&, Variant& out, int32_t, std::string&) {
      out = Settings().ToExchangeForm();
      return 0;
    });
    AddPublicMethod("SetSettings", false, [this](Variant& in, Variant&, int32_t, std::string&) {
      return Settings().ApplyExchangeForm(in);
    });
    AddSetting("DefaultTimeOut", dtNumber, Variant(120), false, "Таймаут по умолчанию", "");
  }
};

}  // namespace

TBaseObject* NewDriverObject() {
  auto* object = new TStandInDriver;
  object->Initialize();
  return object;
}

}  // namespace korund

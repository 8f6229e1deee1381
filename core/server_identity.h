// The identity under which the driver's one creatable class is registered.
#pragma once

namespace korund {

inline constexpr const char* kServerName = "tarnEq";
inline constexpr const char* kClassName = "KorundONLINE";
inline constexpr const char* kProgID = "tarnEq.KorundONLINE";
inline constexpr const char* kClassID = "{5E3A9C12-7B41-4D0F-9E26-A18C4F7B2D90}";
inline constexpr const char* kClassDescription = "8.2 Equipment Driver 2.0";
inline constexpr const char* kThreadingModel = "Apartment";

}  // namespace korund

#pragma once
// The few JSON pieces stl_probe writes. Singles go out as the 8 hex digits of their IEEE bits so
// NaN payloads and signed zeros survive.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

std::string JsonBits(float value);
std::string JsonBitsList(const std::vector<float>& values);
// Non-ASCII UTF-16 units are written as \uXXXX, so a name cut inside a surrogate pair still
// shows exactly what the system holds.
std::string JsonString(const QString& text);
std::string JsonNumber(double value);

// Text forms of the sheet's numbers, exact to the last digit and locale-free.
#pragma once

#include <cstdint>
#include <string>

std::string FormatUnsigned(std::uint32_t value);
std::string FormatDouble(double value);
bool ScanUnsigned(const char* text, std::uint32_t& value);
bool ScanDouble(const char* text, double& value);

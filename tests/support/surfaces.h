// Checks on what views show: surfaces compared pixel by pixel, and PNG files read back with
// libpng, as any image viewer would, to check what the program wrote.
#ifndef VYN_TESTS_SUPPORT_SURFACES_H_
#define VYN_TESTS_SUPPORT_SURFACES_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/native_view.h"

namespace vyn::testing {

// Success when the two are the same size with the same pixels; else the sizes, or how many
// pixels differ and the first of them.
::testing::AssertionResult sameSurface(const Surface& actual, const Surface& expected);

// The file's pixels as eight-bit RGBA, whatever form it was stored in; nothing (with `error`
// set) when it is no readable PNG.
std::optional<Surface> readPng(const std::string& path, std::string* error);

}  // namespace vyn::testing

#endif  // VYN_TESTS_SUPPORT_SURFACES_H_

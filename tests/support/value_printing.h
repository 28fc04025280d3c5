// Readable test-failure output for codec values and player operations: kinds are shown, so an
// int32 800 and an int64 800 read differently. GoogleTest finds `PrintTo` by argument lookup.
#ifndef VYN_TESTS_SUPPORT_VALUE_PRINTING_H_
#define VYN_TESTS_SUPPORT_VALUE_PRINTING_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/value.h"
#include "players/doubles/recording_player.h"

namespace vyn {

std::string describe(const Value& v);
std::string describe(const ValueMap& m);
std::string describe(const std::vector<ValueMap>& maps);

void PrintTo(const Value& v, std::ostream* os);
void PrintTo(const ValueMap& m, std::ostream* os);
void PrintTo(const PlayerOp& op, std::ostream* os);

}  // namespace vyn

#endif  // VYN_TESTS_SUPPORT_VALUE_PRINTING_H_

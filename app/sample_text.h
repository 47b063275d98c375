// The text both round trips write, and how it is written.
#pragma once

#include <string_view>

#include "platform/com.h"

inline constexpr std::string_view kGreeting = "Hello there!\n";
inline constexpr std::string_view kIntroduction =
    "This is the second string. I will repeat the following string a few times to get data size "
    "up.\n";
inline constexpr std::string_view kRepeated =
    "And another string here. Must create much longer text testing otherwise compression has to "
    "little data to work with.\n";
inline constexpr int kRepeatCount = 25;

inline constexpr int kSampleTextSize = 3033;
static_assert(kGreeting.size() + kIntroduction.size() + kRepeatCount * kRepeated.size() ==
              kSampleTextSize);

// Writes the greeting, the introduction and the repeated line kRepeatCount times, one Write each;
// results are not examined.
void WriteSampleText(ISequentialStream* stream);

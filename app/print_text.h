// Prints what a stream delivers to standard output.
#pragma once

#include "platform/com.h"

// Reads 31 bytes at a time and prints each piece exactly as delivered, stopping after a Read that
// fails, reports the end (S_FALSE) or delivers nothing.
void PrintText(ISequentialStream* stream);

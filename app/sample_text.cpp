/*
 * Sends the sample text to a stream in 27 Write calls: one greeting, one introduction and 25
 * repeats.
 */
#include "app/sample_text.h"

namespace {

void WritePiece(ISequentialStream* stream, std::string_view piece) {
  ULONG written = 0;
  stream->Write(piece.data(), static_cast<ULONG>(piece.size()), &written);
}

}  // namespace

void WriteSampleText(ISequentialStream* stream) {
  WritePiece(stream, kGreeting);
  WritePiece(stream, kIntroduction);
  for (int i = 0; i < kRepeatCount; ++i) WritePiece(stream, kRepeated);
}

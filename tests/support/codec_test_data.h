// Data for codec tests and benchmarks: text that compresses like prose, bytes that do not compress,
// and the same zlib stream made by calling zlib directly.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace morvanite::testing {

using Bytes = std::vector<std::uint8_t>;

// Words drawn with a skewed choice, with punctuation and line breaks, as prose has them.
inline Bytes TextLikeData(std::size_t size, std::uint32_t seed) {
  static constexpr std::array<std::string_view, 32> kWords = {
      "the",     "stream",  "of",     "and",    "compressed", "a",      "to",    "buffer",
      "is",      "written", "reader", "in",     "data",       "block",  "with",  "storage",
      "file",    "bytes",   "each",   "length", "header",     "sector", "table", "entry",
      "another", "string",  "here",   "must",   "create",     "longer", "text",  "testing"};
  std::mt19937 random(seed);
  std::geometric_distribution<std::size_t> word(0.15);
  std::uniform_int_distribution<int> mark(0, 99);
  Bytes data;
  data.reserve(size + 16);
  while (data.size() < size) {
    const std::string_view w = kWords[word(random) % kWords.size()];
    data.insert(data.end(), w.begin(), w.end());
    const int m = mark(random);
    if (m < 6) data.push_back('.');
    if (m < 2) data.push_back('%');
    data.push_back(m < 4 ? '\n' : ' ');
  }
  data.resize(size);
  return data;
}

inline Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random() >> 24);
  return data;
}

// zlib's deflate at the codec's parameters: default level, 15-bit window, memory level 8, default
// strategy.
inline void ZlibInit(z_stream& zs) {
  zs = z_stream{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
}

// The zlib stream of `writes` made by zlib itself with all the output room it needs: a sync flush
// after each write, then the finish. Writes must not be empty (zlib refuses a repeated flush
// without input).
inline Bytes ZlibDeflate(std::span<const std::span<const std::uint8_t>> writes,
                         bool finish = true) {
  z_stream zs;
  ZlibInit(zs);
  std::size_t total = 0;
  for (const auto& w : writes) total += w.size();
  Bytes out(deflateBound(&zs, total) + 6 * writes.size() + 64);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  for (const auto& w : writes) {
    zs.next_in = const_cast<Bytef*>(w.data());
    zs.avail_in = static_cast<uInt>(w.size());
    deflate(&zs, Z_SYNC_FLUSH);
  }
  if (finish) deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// zlib driven straight into one output buffer of `unit` bytes that `sink` empties whenever it is
// full, with a sync flush for each write until its input is taken, then the finish. A buffer that
// a write leaves exactly full is emptied by the next call; compressed bytes still held by zlib
// then come out with that call. This is the calling pattern, and the output, of a writer with a
// staging buffer of that size.
template <typename Sink>
void ZlibDeflateInUnits(std::span<const std::span<const std::uint8_t>> writes, Bytef* unit,
                        uInt unit_size, Sink&& sink) {
  z_stream zs;
  ZlibInit(zs);
  uInt used = 0;
  const auto empty = [&] {
    sink(unit, used);
    used = 0;
  };
  const auto room = [&] {
    zs.next_out = unit + used;
    zs.avail_out = unit_size - used;
  };
  for (const auto& w : writes) {
    zs.next_in = const_cast<Bytef*>(w.data());
    zs.avail_in = static_cast<uInt>(w.size());
    if (used == unit_size) empty();
    room();
    while (deflate(&zs, Z_SYNC_FLUSH) == Z_OK && zs.avail_in != 0) {
      used = unit_size;
      empty();
      room();
    }
    used = static_cast<uInt>(zs.next_out - unit);
  }
  if (used == unit_size) empty();
  room();
  while (deflate(&zs, Z_FINISH) == Z_OK) {
    used = unit_size;
    empty();
    room();
  }
  used = static_cast<uInt>(zs.next_out - unit);
  if (used > 0) empty();
  deflateEnd(&zs);
}

// The same, collected: the bytes a writer with a 16384-byte staging buffer produces.
inline Bytes ZlibDeflateInUnits(std::span<const std::span<const std::uint8_t>> writes) {
  Bytes out;
  std::vector<Bytef> unit(16384);
  ZlibDeflateInUnits(
      writes, unit.data(), static_cast<uInt>(unit.size()),
      [&out](const Bytef* bytes, uInt size) { out.insert(out.end(), bytes, bytes + size); });
  return out;
}

}  // namespace morvanite::testing

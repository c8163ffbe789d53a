/*
 * Copies a decoded definition into storage the caller owns, releases it, builds the byte string
 * that decides whether two definitions are one font, and folds checksums. A definition kept by
 * KeepFontDefinition is released by FreeFontDefinition, and FontIdentity reads its name bytes in
 * between.
 */
#include "fontdef.h"

#include <cstdlib>
#include <cstring>

namespace dvitk {

bool KeepFontDefinition(const FontDef& d, FontDefinition& kept) {
  const int length = d.areaLength + d.nameLength;
  // The name stays null until the allocation below succeeds, so a failed keep leaves nothing for
  // FreeFontDefinition to release.
  kept = {d.kind, d.checksum, d.scale, d.designSize, d.areaLength, d.nameLength, nullptr};
  // At least one byte, so that an empty name never looks like a failure.
  kept.name = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (kept.name == nullptr) return false;
  if (length > 0) std::memcpy(kept.name, d.name, static_cast<size_t>(length));
  return true;
}

void FreeFontDefinition(FontDefinition& d) {
  std::free(d.name);
  d.name = nullptr;
}

std::string FontIdentity(const FontDefinition& d) {
  std::string id;
  id.reserve(11 + static_cast<size_t>(d.areaLength + d.nameLength));
  id.push_back(static_cast<char>(d.kind));
  for (int32_t v : {d.scale, d.designSize})
    for (int shift = 24; shift >= 0; shift -= 8)
      id.push_back(static_cast<char>((static_cast<uint32_t>(v) >> shift) & 0xFF));
  id.push_back(static_cast<char>(d.areaLength));
  // A fnt_def's l fits one byte; a native count is written as four bytes, high first, so 300 gives
  // 00 00 01 2C.
  for (int shift = d.kind == FK_FNTDEF ? 0 : 24; shift >= 0; shift -= 8)
    id.push_back(static_cast<char>((static_cast<uint32_t>(d.nameLength) >> shift) & 0xFF));
  id.append(reinterpret_cast<const char*>(d.name), static_cast<size_t>(d.areaLength + d.nameLength));
  return id;
}

bool MergeChecksum(uint32_t* kept, uint32_t other) {
  if (*kept == 0) {
    *kept = other;
    return true;
  }
  return other == 0 || other == *kept;
}

}  // namespace dvitk

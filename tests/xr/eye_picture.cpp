/*
 * Decodes a narrow kind of PNG into plain RGBA bytes that tests can count pixels in. The chunks
 * are walked once, the IDAT parts joined and unpacked together, and the rows copied without their
 * filter bytes. A refusal returns early with the error set, so look at that before the pixels.
 */
#include "tests/xr/eye_picture.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

uint32_t EyePicture::count(const std::function<bool(const uint8_t* pixel)>& match) const {
  uint32_t n = 0;
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) n += match(&rgba[i]) ? 1 : 0;
  return n;
}

EyePicture readEyePicture(const std::string& path) {
  EyePicture picture;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
    picture.error = path + ": not a PNG file";
    return picture;
  }
  std::vector<uint8_t> packed;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = big32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* data = &file[at + 8];
    // A chunk that claims more than the file holds ends the walk; what was gathered by then still
    // has to pass the size check below.
    if (at + 12 + length > file.size()) break;
    if (type == "IHDR") {
      picture.width = big32(data);
      picture.height = big32(data + 4);
      if (data[8] != 8 || data[9] != 6 || data[12] != 0) {
        picture.error = path + ": not 8-bit non-interlaced RGBA";
        return picture;
      }
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    }
    at += 12 + length;
  }
  // Each row has one filter byte ahead of its pixels: 48 pixels make 193 bytes.
  const size_t rowBytes = size_t{picture.width} * 4 + 1;
  std::vector<uint8_t> raw(rowBytes * picture.height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  // rawSize goes in as the room and comes back as the bytes written, so image data that unpacks
  // too short is caught by the second comparison.
  if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size()) {
    picture.error = path + ": image data does not unpack to its size";
    return picture;
  }
  for (uint32_t y = 0; y < picture.height; ++y) {
    if (raw[y * rowBytes] != 0) {
      picture.error = path + ": row filters are not read here";
      return picture;
    }
    picture.rgba.insert(picture.rgba.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + 1),
                        raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
  }
  return picture;
}

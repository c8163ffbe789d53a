// Byte streams and the DVI integer readers and writers, driven by a script
// against a plain model: the input is a file (memfd) whose bytes the model
// hands out one at a time, a missing byte counting as -1 as the readers
// document; the output, once closed, must hold exactly what the model wrote.
// Files up to a few hundred kilobytes make reads, skips and copies cross the
// stream's buffer.
//
// Input: a size byte, the script's length and the script, then the payload
// (the file is the payload repeated).
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "dviint.h"
#include "fuzz_input.h"
#include "stream.h"

namespace {

using namespace dvitk;

int MemoryFile(const std::string& bytes) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(w > 0, "write");
    done += static_cast<size_t>(w);
  }
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0, "lseek");
  return fd;
}

std::string Contents(int fd) {
  std::string s;
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0, "lseek");
  char buf[65536];
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(r));
  return s;
}

struct Model {
  const std::string& file;
  size_t pos = 0;
  bool eof = false;
  std::string out;

  int Get() {
    if (pos < file.size()) return static_cast<unsigned char>(file[pos++]);
    eof = true;
    return -1;
  }
  // The readers' arithmetic as documented, missing bytes entering it as -1:
  // a 16-bit value is reduced to its width, a 24-bit one is that times 256
  // plus the third byte, and the signed forms wrap to their width.
  int64_t U16() {
    int b1 = Get(), b2 = Get();
    return (b1 * 256 + b2) & 0xFFFF;
  }
  int64_t S16() {
    int s1 = Get();
    if (s1 >= 128) s1 -= 256;
    int b2 = Get();
    return static_cast<int16_t>(static_cast<uint16_t>(s1 * 256 + b2));
  }
  int64_t Read(int width, bool isSigned) {
    switch (width) {
      case 1: {
        int b = Get();
        return isSigned && b >= 128 ? b - 256 : b;
      }
      case 2: return isSigned ? S16() : U16();
      case 3: {
        int64_t w = U16();
        return w * 256 + Get();
      }
      default: {
        int64_t h = S16();
        int64_t w = U16();
        return static_cast<int32_t>(static_cast<uint32_t>(h * 65536 + w));
      }
    }
  }
  int64_t Take(int64_t n) {  // skipped or copied bytes
    if (n <= 0) return 0;
    size_t left = file.size() - pos;
    size_t got = static_cast<uint64_t>(n) < left ? static_cast<size_t>(n) : left;
    if (static_cast<uint64_t>(n) > left) eof = true;
    pos += got;
    return static_cast<int64_t>(got);
  }
  void Put(uint32_t v, int width) {
    for (int k = width - 1; k >= 0; --k) out += static_cast<char>(v >> (8 * k));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  uint8_t sizeByte = in.Byte();
  std::string script = in.Bytes(in.Byte());
  std::string payload = in.Rest();
  size_t repeats = 1 + (sizeByte >= 0xC0 ? (sizeByte & 0x3F) * 16u : 0);
  std::string file;
  for (size_t k = 0; k < repeats; ++k) file += payload;

  int inFd = MemoryFile(file);
  int outFd = MemoryFile("");
  ByteStream* s = StreamFromDescriptor(inFd, false, true);
  ByteStream* o = StreamFromDescriptor(outFd, true, false);
  FUZZ_CHECK(s != nullptr && o != nullptr, "stream");
  Model m{file, 0, false, {}};

  fuzz::Input ops(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  while (!ops.Empty()) {
    uint8_t op = ops.Byte();
    const std::string where = "op " + std::to_string(op) + " at " + std::to_string(m.pos);
    switch (op % 12) {
      case 0: FUZZ_CHECK(ReadU8(s) == m.Read(1, false), where); break;
      case 1: FUZZ_CHECK(ReadS8(s) == m.Read(1, true), where); break;
      case 2: FUZZ_CHECK(ReadU16(s) == m.Read(2, false), where); break;
      case 3: FUZZ_CHECK(ReadS16(s) == m.Read(2, true), where); break;
      case 4: FUZZ_CHECK(ReadU24(s) == m.Read(3, false), where); break;
      case 5: FUZZ_CHECK(ReadS32(s) == m.Read(4, true), where); break;
      case 6: {
        int kind = ops.Byte() % 9;
        int32_t value = 12345;
        bool read = ReadArgument(s, kind, value);
        static const int kWidth[9] = {0, 0, 0, 0, 4, 1, 2, 3, 0};
        FUZZ_CHECK(read == (kWidth[kind] != 0), where);
        if (read)
          FUZZ_CHECK(value == m.Read(kWidth[kind], kind == AK_S4), where);
        else
          FUZZ_CHECK(value == 12345, where);
        break;
      }
      case 7:
      case 8: {
        int64_t n = static_cast<int32_t>(ops.U32()) >> 8;  // about +-8 MB
        if (op & 0x80) n = op & 0x40 ? INT64_MAX : INT64_MIN;
        size_t outBefore = m.out.size();
        size_t posBefore = m.pos;
        int64_t expected = m.Take(n);
        if (op % 12 == 7) {
          FUZZ_CHECK(SkipBytes(s, n) == expected, where);
        } else {
          FUZZ_CHECK(CopyBytes(s, o, n) == expected, where);
          m.out.append(file, posBefore, static_cast<size_t>(expected));
        }
        (void)outBefore;
        break;
      }
      case 9: {  // writers
        uint32_t v = ops.U32();
        switch (op / 12 % 4) {
          case 0: PutByte(o, static_cast<int>(v)); m.Put(v, 1); break;
          case 1: WriteU16(o, static_cast<int32_t>(v)); m.Put(v, 2); break;
          case 2: WriteU24(o, static_cast<int32_t>(v)); m.Put(v, 3); break;
          default: WriteS32(o, static_cast<int32_t>(v)); m.Put(v, 4); break;
        }
        break;
      }
      case 10: {  // a block, sometimes larger than the buffer
        size_t n = ops.Byte();
        if (op & 0x80) n = n * 4096 + 1;
        std::string block(n, static_cast<char>(op));
        PutBytes(o, block.data(), n);
        m.out += block;
        break;
      }
      default:
        FUZZ_CHECK(FlushStream(o) == 0, where);
        break;
    }
    FUZZ_CHECK(StreamAtEnd(s) == m.eof, where);
    FUZZ_CHECK(!StreamHasError(s) && !StreamHasError(o), where);
  }
  FUZZ_CHECK(CloseStream(s) == 0, "close input");
  FUZZ_CHECK(CloseStream(o) == 0, "close output");
  FUZZ_CHECK(Contents(outFd) == m.out, "output differs");
  ::close(outFd);
  return 0;
}

// Feeds any bytes to the parsers of the resource files: the first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "title/files/resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::files;
  if (size == 0) return 0;
  rex::ByteView file(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      ResourceTables tables;
      ParseResourceDefinitions(file, &tables);
      break;
    }
    case 1: {
      BankRegistry registry;
      ParseBankDefinitions(file, &registry);
      break;
    }
    case 2: {
      std::vector<uint8_t> image(file.data(), file.data() + file.size());
      RelocateBankImage(rex::MutableByteView(image.data(), image.size()), 0x40000000u);
      break;
    }
    default:
      ParseRecordFile(file);
      break;
  }
  return 0;
}

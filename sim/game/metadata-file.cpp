#include "metadata-file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "configuration.hpp"
#include "il2cpp-functions/file-image.hpp"
#include "il2cpp-records.hpp"
#include "memory-utils.hpp"

namespace emberline::sim {

bool writeGlobalMetadata(const std::string& runtimePath, const std::string& outputPath, std::string& error) {
    binding::FileImage image = binding::FileImage::read(runtimePath);
    std::optional<uint64_t> variable = image.ok() ? image.symbolOffset("s_GlobalMetadata") : std::nullopt;
    if (!variable) {
        error = "cannot find s_GlobalMetadata in " + runtimePath + (image.ok() ? "" : ": " + image.error());
        return false;
    }
    // The loaded library's base: where the memory map shows its first segment.
    uint64_t base = baseAddr(runtimePath.c_str());
    if (base == 0) {
        error = "the runtime " + runtimePath + " is not loaded";
        return false;
    }
    const auto* block = *reinterpret_cast<const uint8_t* const*>(static_cast<uintptr_t>(base + *variable));
    if (block == nullptr) {
        error = "the runtime has not loaded its metadata";
        return false;
    }

    // The block ends with the last of the sections its header lists.
    Il2CppGlobalMetadataHeader header;
    std::memcpy(&header, block, sizeof header);
    size_t size = sizeof header;
    for (const Il2CppGlobalMetadataSection& section : kIl2CppGlobalMetadataSections) {
        int32_t offset, length;
        std::memcpy(&offset, reinterpret_cast<const uint8_t*>(&header) + section.offsetField, sizeof offset);
        std::memcpy(&length, reinterpret_cast<const uint8_t*>(&header) + section.sizeField, sizeof length);
        size = std::max(size, static_cast<size_t>(offset) + static_cast<size_t>(length));
    }
    // Written as the settings file is: a failed write leaves the old file whole.
    if (!replacefile(outputPath.c_str(), std::string_view(reinterpret_cast<const char*>(block), size))) {
        error = "cannot write the metadata file '" + outputPath + "'";
        return false;
    }
    return true;
}

} // namespace emberline::sim

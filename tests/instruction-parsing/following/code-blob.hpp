#pragma once
// The assembled test functions, read into memory on a 4 KiB boundary as code
// would be mapped, so that ADRP pages computed from the words' addresses hold.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "following-functions.hpp"
#include "formatted-text.hpp"

namespace emberline::testing {

class CodeBlob {
public:
    // The blob of following-functions.s; read once per process.
    static const CodeBlob& followingFunctions();

    explicit CodeBlob(const char* path);

    bool loaded() const { return size_ != 0; }
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(words_.get()); }
    size_t size() const { return size_; }
    // The word at a byte offset (a label of the generated header).
    const int32_t* at(size_t offset) const { return reinterpret_cast<const int32_t*>(base() + offset); }
    // `index` words after a label.
    const int32_t* at(size_t label, long index) const { return at(label) + index; }

private:
    struct FreeDeleter {
        void operator()(void* memory) const;
    };
    std::unique_ptr<int32_t, FreeDeleter> words_;
    size_t size_ = 0;
};

// The decoder's own log lines for the word at `address`: what it writes when
// a search or the analysis decodes that word. Clears the log before and after.
std::vector<std::string> decoderLines(const int32_t* address);

// Tests over the assembled functions. The runtime base is set to the blob's
// start, so every offset in a log line is an offset in the blob.
class FollowingFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static const CodeBlob& blob() { return CodeBlob::followingFunctions(); }
    static const int32_t* code(size_t label, long index = 0) { return blob().at(label, index); }
    static unsigned long long offsetOf(const void* address) {
        return reinterpret_cast<uintptr_t>(address) - blob().base();
    }
};

// Whether `text` is the failure line of a CHECK_OR_RETURN of `expression` in
// `file` (any line number).
bool isCheckFailure(const std::string& text, const std::string& expression, const std::string& file);

} // namespace emberline::testing

#include "code-blob.hpp"

#include <cstdio>
#include <cstdlib>

#include "instruction-parsing.hpp"
#include "log-capture.hpp"
#include "memory-utils.hpp"

namespace emberline::testing {

namespace {
constexpr size_t kPageSize = 4096;
}

void CodeBlob::FreeDeleter::operator()(void* memory) const { std::free(memory); }

const CodeBlob& CodeBlob::followingFunctions() {
    static const CodeBlob blob(following_functions::kBlobPath);
    return blob;
}

CodeBlob::CodeBlob(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return;
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (length > 0) {
        size_t capacity = (static_cast<size_t>(length) + kPageSize - 1) / kPageSize * kPageSize;
        words_.reset(static_cast<int32_t*>(std::aligned_alloc(kPageSize, capacity)));
        if (words_ &&
            std::fread(words_.get(), 1, static_cast<size_t>(length), file) == static_cast<size_t>(length))
            size_ = static_cast<size_t>(length);
    }
    std::fclose(file);
}

std::vector<std::string> decoderLines(const int32_t* address) {
    clearLog();
    Instruction decoded(address);
    auto lines = logTexts();
    clearLog();
    return lines;
}

void FollowingFunctionsTest::SetUp() {
    ASSERT_TRUE(blob().loaded()) << "cannot read " << following_functions::kBlobPath;
    location = blob().base();
    setLogDiscard(false);
    clearLog();
}

void FollowingFunctionsTest::TearDown() { setLogDiscard(false); }

bool isCheckFailure(const std::string& text, const std::string& expression, const std::string& file) {
    std::string head = expression + " (at " + file + ":";
    std::string tail = ") returned false!";
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace emberline::testing

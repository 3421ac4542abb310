#include "capstone-handle.hpp"

#include <cstdio>

namespace emberline::testing {

CapstoneHandle::CapstoneHandle(bool detail) {
    ok_ = cs_open(CS_ARCH_ARM64, CS_MODE_LITTLE_ENDIAN, &handle_) == CS_ERR_OK;
    if (ok_ && detail) ok_ = cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON) == CS_ERR_OK;
}

CapstoneHandle::~CapstoneHandle() {
    if (handle_ != 0) cs_close(&handle_);
}

GeneralRegister generalRegister(arm64_reg reg) {
    // X29 and X30 come first in Capstone's register list, apart from the others.
    if (reg >= ARM64_REG_X0 && reg <= ARM64_REG_X28)
        return {true, static_cast<int8_t>(reg - ARM64_REG_X0), false, true};
    if (reg >= ARM64_REG_W0 && reg <= ARM64_REG_W30)
        return {true, static_cast<int8_t>(reg - ARM64_REG_W0), false, false};
    switch (reg) {
    case ARM64_REG_X29:
        return {true, 29, false, true};
    case ARM64_REG_X30:
        return {true, 30, false, true};
    case ARM64_REG_SP:
        return {true, 31, true, true};
    case ARM64_REG_WSP:
        return {true, 31, true, false};
    case ARM64_REG_XZR:
        return {true, 31, false, true};
    case ARM64_REG_WZR:
        return {true, 31, false, false};
    default:
        return {};
    }
}

const char* capstoneVersionText() {
    static char text[32];
    int major = 0, minor = 0;
    cs_version(&major, &minor);
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    return text;
}

} // namespace emberline::testing

// emberline-doctor LIBIL2CPP [GLOBAL_METADATA]: will the mod work with this
// game build? See doctor.hpp.

#include <string>
#include <vector>

#include "doctor.hpp"

int main(int argc, char** argv) {
    return emberline::doctor::run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
